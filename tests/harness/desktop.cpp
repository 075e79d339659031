/*
 * Maps a Compositor value to its program name and to the start function that brings it up, handing
 * `outputs` and `why` through unchanged.
 */
#include "harness/desktop.h"

namespace harness {

const char* NameOf(Compositor compositor) {
    switch (compositor) {
    case Compositor::Sway: return "sway";
    case Compositor::Weston: return "weston";
    case Compositor::Mutter: return "mutter";
    case Compositor::Kwin: return "kwin_wayland";
    }
    return "?";
}

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<Desktop> StartDesktop(Compositor compositor,
                                      const std::vector<DesktopOutput>& outputs, std::string& why) {
    switch (compositor) {
    case Compositor::Sway: return StartSwayDesktop(outputs, why);
    case Compositor::Weston: return StartWestonDesktop(outputs, why);
    case Compositor::Mutter: return StartMutterDesktop(outputs, why);
    case Compositor::Kwin: return StartKwinDesktop(outputs, why);
    }
    // Reached only by a value that is none of the enumerators, since each case above returns;
    // NameOf then gives "?", which begins the message.
    why = std::string(NameOf(compositor)) + " has no harness in this build";
    return nullptr;
}

} // namespace harness
