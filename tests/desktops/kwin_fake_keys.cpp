// Keys (and the pointer) for the end-to-end tests under KWin, through its fake-input protocol
// (org_kde_kwin_fake_input, version 4, which KWin grants a client when its permission
// checks are off): carries out its arguments in order, each followed by a round trip to
// the compositor, so that it has taken them when the next comes:
//   press:CODE    presses the key of evdev code CODE
//   release:CODE  releases it
//   pointer:X,Y   moves the pointer to X, Y in the desktop's logical coordinates
//   sleep:MS      waits MS milliseconds
//   line          waits for a line on standard input (a benchmark's trigger)
// Exits 0 when everything was sent, 1 with a line on standard error otherwise.
#include "fake-input-client-protocol.h"
#include "wayland/steps.h"

#include <wayland-client.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* Program = "kwin_fake_keys";

org_kde_kwin_fake_input* fakeInput = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
const wl_registry_listener RegistryListener = {Global, [](void*, wl_registry*, std::uint32_t) {}};

int Fail(const std::string& why) { return steps::Fail(Program, why); }

// Carries out one of the fake input's own steps.
steps::Outcome Step(std::string_view arg, std::string_view value, std::string& why) {
    if (arg.starts_with("press:") || arg.starts_with("release:")) {
        // The state is that of wl_keyboard: 1 pressed, 0 released.
        org_kde_kwin_fake_input_keyboard_key(
            fakeInput, static_cast<std::uint32_t>(std::stoul(std::string(value))),
            arg.starts_with("press:") ? 1 : 0);
        return steps::Outcome::Done;
    }
    if (arg.starts_with("pointer:")) {
        const std::size_t comma = value.find(',');
        if (comma == std::string_view::npos) {
            why = "no X,Y in " + std::string(arg);
            return steps::Outcome::Failed;
        }
        org_kde_kwin_fake_input_pointer_motion_absolute(
            fakeInput, wl_fixed_from_int(std::stoi(std::string(value.substr(0, comma)))),
            wl_fixed_from_int(std::stoi(std::string(value.substr(comma + 1)))));
        return steps::Outcome::Done;
    }
    return steps::Outcome::Unknown;
}

} // namespace

int main(int argc, char** argv) {
    wl_registry* registry = nullptr;
    wl_display* display = steps::Connect(Program, RegistryListener, registry);
    if (display == nullptr) return 1;
    if (fakeInput == nullptr) return Fail("the compositor offers no fake input of version 4");
    org_kde_kwin_fake_input_authenticate(fakeInput, "fontdemo tests", "keys for the demo");
    if (steps::Run(display, argc, argv, Program, Step) != 0) return 1;
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
