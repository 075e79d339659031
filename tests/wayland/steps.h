// The start and the step list of the tests' small Wayland clients (the virtual keyboard,
// KWin's fake keys): the connection with the registry's globals, then their arguments
// carried out in order, each followed by a round trip to the compositor, so that it has
// taken a step when the next comes. The steps every client has are here ("sleep:MS",
// "line"); a client's own steps and the globals it binds are its functions'.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace steps {

// Writes "PROGRAM: WHY" on standard error; 1, the exit status of a client that failed.
inline int Fail(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return 1;
}

// Connects to the compositor (WAYLAND_DISPLAY) and, with one round trip, hands its globals
// to `listener`; the display, or nullptr after Fail's line. `registry` is the registry.
inline wl_display* Connect(const char* program, const wl_registry_listener& listener,
                           wl_registry*& registry) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        Fail(program, "cannot connect to the compositor");
        return nullptr;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    if (wl_display_roundtrip(display) < 0) {
        Fail(program, "the compositor does not answer");
        return nullptr;
    }
    return display;
}

// What one of a client's own steps came to.
enum class Outcome { Done, Failed, Unknown };

// Carries out argv[1] to argv[argc - 1]: "sleep:MS" waits MS milliseconds, "line" waits for
// a line on standard input (a benchmark's trigger), any other step goes to
// `own(arg, value, why)` (`value` is what follows the first ':'), which says what it came
// to, `why` set when it failed. 0 when every step was carried out, else Fail's 1.
template <typename Own>
int Run(wl_display* display, int argc, char** argv, const char* program, Own own) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const std::string_view value = arg.substr(arg.find(':') + 1);
        if (arg.starts_with("sleep:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(std::string(value))));
        } else if (arg == "line") {
            int c = 0;
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
        } else {
            std::string why;
            switch (own(arg, value, why)) {
            case Outcome::Done: break;
            case Outcome::Failed: return Fail(program, why);
            case Outcome::Unknown: return Fail(program, "unknown step " + std::string(arg));
            }
        }
        if (wl_display_roundtrip(display) < 0)
            return Fail(program, "the compositor refused " + std::string(arg));
    }
    return 0;
}

} // namespace steps
