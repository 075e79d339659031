// A virtual keyboard for the end-to-end tests (zwp_virtual_keyboard_v1, as sway offers it):
// attaches a new keyboard to the seat and carries out its arguments in order, each
// followed by a round trip to the compositor, so that it has taken them when the next
// comes:
//   keymap:LAYOUT[:VARIANT]  sends the keymap of that XKB layout (evdev rules, pc105)
//   mods:MASK                sends the modifier state: MASK depressed (1 Shift, 4 Control)
//   key:CODE                 presses and releases the key of evdev code CODE
//   sleep:MS                 waits MS milliseconds
//   line                     waits for a line on standard input (a benchmark's trigger)
//   hold                     writes "held" and a line end on standard output, then keeps
//                            the keyboard attached until the program is ended
// Exits 0 when everything was sent, 1 with a line on standard error otherwise.
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wayland/steps.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr const char* Program = "virtual_keyboard";

wl_seat* seat = nullptr;
zwp_virtual_keyboard_manager_v1* manager = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}
const wl_registry_listener RegistryListener = {Global, [](void*, wl_registry*, std::uint32_t) {}};

int Fail(const std::string& why) { return steps::Fail(Program, why); }

// Sends the keymap of `layout` (e.g. "us", "fr", "de:neo"); false when it cannot be made.
bool SendKeymap(zwp_virtual_keyboard_v1* keyboard, std::string_view layout) {
    const std::size_t colon = layout.find(':');
    const std::string name(layout.substr(0, colon));
    const std::string variant(colon == std::string_view::npos ? "" : layout.substr(colon + 1));
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return false;
    const xkb_rule_names names = {"evdev", "pc105", name.c_str(), variant.c_str(), ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    bool sent = false;
    if (text != nullptr) {
        const std::size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("virtual-keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
            zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                           static_cast<std::uint32_t>(size));
            sent = true;
        }
        if (fd >= 0) close(fd);
        std::free(text);
    }
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return sent;
}

std::uint32_t Now() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Carries out one of the virtual keyboard's own steps.
steps::Outcome Step(zwp_virtual_keyboard_v1* keyboard, std::string_view arg, std::string_view value,
                    std::string& why) {
    if (arg.starts_with("keymap:")) {
        if (SendKeymap(keyboard, value)) return steps::Outcome::Done;
        why = "no keymap for " + std::string(value);
        return steps::Outcome::Failed;
    }
    if (arg.starts_with("mods:")) {
        zwp_virtual_keyboard_v1_modifiers(keyboard, std::stoul(std::string(value)), 0, 0, 0);
        return steps::Outcome::Done;
    }
    if (arg.starts_with("key:")) {
        const auto code = static_cast<std::uint32_t>(std::stoul(std::string(value)));
        zwp_virtual_keyboard_v1_key(keyboard, Now(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, Now(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
        return steps::Outcome::Done;
    }
    if (arg == "hold") {
        std::fputs("held\n", stdout);
        std::fflush(stdout);
        for (;;)
            pause();
    }
    return steps::Outcome::Unknown;
}

} // namespace

int main(int argc, char** argv) {
    wl_registry* registry = nullptr;
    wl_display* display = steps::Connect(Program, RegistryListener, registry);
    if (display == nullptr) return 1;
    if (seat == nullptr || manager == nullptr)
        return Fail("the compositor offers no seat or no virtual keyboards");
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    if (wl_display_roundtrip(display) < 0) return Fail("no virtual keyboard");
    const int ran = steps::Run(display, argc, argv, Program,
                               [&](std::string_view arg, std::string_view value, std::string& why) {
                                   return Step(keyboard, arg, value, why);
                               });
    if (ran != 0) return ran;
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
