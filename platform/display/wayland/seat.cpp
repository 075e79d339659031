#include "seat.h"

#include "driver.h"
#include "platform/diagnostics.h"
#include "platform/xkbkeys.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace wayland {
namespace {

// A seat: its keyboard with the keymap that the compositor last sent for it, and its
// pointer, whose image is hidden.
struct Seat {
    std::uint32_t name = 0; // the registry's name of the global
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_keymap* keymap = nullptr; // nullptr until a usable keymap came
    xkb_state* state = nullptr;
    // The last modifiers event, kept for a keymap that comes after it.
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
};

// Every seat, and the keymaps' context.
struct Seats {
    std::vector<Seat*> list;
    xkb_context* keymaps = nullptr;
    xkb_keymap* defaultKeymap = nullptr; // for a keyboard without a keymap of its own
    bool focusNoted = false;             // the keyboard's first enter has been noted
};
Seats seats;

void XkbMessage(xkb_context*, xkb_log_level, const char* format, va_list args) {
    NoteLibraryMessage("xkbcommon", format, args);
}

// Makes the context at first use; later calls change nothing. The log function is set before any
// keymap is compiled, so that the compiler's complaints reach the notes too.
void StartKeymaps() {
    if (seats.keymaps != nullptr) return;
    seats.keymaps = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (seats.keymaps != nullptr) xkb_context_set_log_fn(seats.keymaps, XkbMessage);
}

// Compiles the default keymap once and keeps it until CloseSeats. After a failure the pointer
// stays nullptr and the next call tries again.
xkb_keymap* DefaultKeymap() {
    if (seats.defaultKeymap == nullptr && seats.keymaps != nullptr)
        seats.defaultKeymap =
            xkb_keymap_new_from_names(seats.keymaps, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    return seats.defaultKeymap;
}

// A fresh state for the seat's keymap (or the default one), with the last modifiers.
void ResetState(Seat& s) {
    if (s.state != nullptr) xkb_state_unref(s.state);
    s.state = nullptr;
    xkb_keymap* keymap = s.keymap != nullptr ? s.keymap : DefaultKeymap();
    if (keymap == nullptr) return;
    s.state = xkb_state_new(keymap);
    // A new state has no modifiers: without this, a Caps Lock already on would be ignored until
    // the next modifiers event. The group goes in as the locked layout.
    if (s.state != nullptr)
        xkb_state_update_mask(s.state, s.depressed, s.latched, s.locked, 0, 0, s.group);
}

// The saved modifier masks stay, so the next ResetState can apply them to another keymap.
void DropKeymap(Seat& s) {
    if (s.state != nullptr) xkb_state_unref(s.state);
    if (s.keymap != nullptr) xkb_keymap_unref(s.keymap);
    s.state = nullptr;
    s.keymap = nullptr;
}

// A new keymap replaces the old one; one that cannot be read, or none (no_keymap), leaves
// the default keymap in its place.
void KeyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    Seat& s = *static_cast<Seat*>(data);
    DropKeymap(s);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        StartKeymaps();
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED && seats.keymaps != nullptr) {
            const char* chars = static_cast<const char*>(text);
            // The length ends at the text's NUL, or at `size` when there is none, so parsing stays
            // inside the mapping.
            s.keymap =
                xkb_keymap_new_from_buffer(seats.keymaps, chars, strnlen(chars, size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
        }
        if (text != MAP_FAILED) munmap(text, size);
    }
    // The descriptor belongs to the client whatever the format; left open, one would leak with
    // each keymap event.
    close(fd);
    if (s.keymap != nullptr) ResetState(s); // else made from the default keymap at a key
}

void KeyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    Seat& s = *static_cast<Seat*>(data);
    s.depressed = depressed;
    s.latched = latched;
    s.locked = locked;
    s.group = group;
    // The compositor's masks replace the state's. Presses are not fed into the state as well,
    // which would count modifiers twice.
    if (s.state != nullptr) xkb_state_update_mask(s.state, depressed, latched, locked, 0, 0, group);
}

void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                 std::uint32_t pressed) {
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    Seat& s = *static_cast<Seat*>(data);
    if (s.state == nullptr) {
        StartKeymaps();
        ResetState(s);
    }
    std::uint32_t keysym = XKB_KEY_NoSymbol;
    bool ctrl = false, shift = false;
    if (s.state != nullptr) {
        const xkb_keycode_t code = key + 8; // evdev codes are 8 below XKB's
        xkb_keymap* keymap = xkb_state_get_keymap(s.state);
        const xkb_layout_index_t layout = xkb_state_key_get_layout(s.state, code);
        std::uint32_t levels[2] = {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol};
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, level, &syms) > 0)
                levels[level] = syms[0];
        }
        keysym = xkbkeys::KeysymOf(key, levels[0], levels[1]);
        ctrl =
            xkb_state_mod_name_is_active(s.state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
        shift =
            xkb_state_mod_name_is_active(s.state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    }
    display::KeyPressed(xkbkeys::PressedOf(keysym), ctrl, shift);
}

// Keys held as the window takes the keyboard count only when pressed again; the first
// enter is noted, since a key pressed before it cannot reach the window.
void KeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    if (seats.focusNoted) return;
    seats.focusNoted = true;
    diagnostics::Note("display wayland: the window has the keyboard");
}

const wl_keyboard_listener KeyboardListener = {
    KeyboardKeymap,
    KeyboardEnter,
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    KeyboardKey,
    KeyboardModifiers,
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}, // repeat: one press, one key
};

// The pointer is there but not shown over the window.
void PointerEnter(void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t,
                  wl_fixed_t) {
    // The compositor accepts a cursor only with the serial of the latest enter, so hiding is
    // repeated at every enter.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
}

// Covers the pointer events up to seat version 5, the highest that AddSeat binds.
const wl_pointer_listener PointerListener = {
    PointerEnter,
    [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    [](void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

void ReleaseKeyboard(Seat& s) {
    if (s.keyboard == nullptr) return;
    // The release request exists only from a certain version on; for older ones just the client's
    // proxy is destroyed.
    if (wl_keyboard_get_version(s.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(s.keyboard);
    } else {
        wl_keyboard_destroy(s.keyboard);
    }
    s.keyboard = nullptr;
    DropKeymap(s);
}

void ReleasePointer(Seat& s) {
    if (s.pointer == nullptr) return;
    if (wl_pointer_get_version(s.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(s.pointer);
    } else {
        wl_pointer_destroy(s.pointer);
    }
    s.pointer = nullptr;
}

// The event carries the full set, not a change, so it is compared with the devices held. With
// pointer 1 and keyboard 2, going from 3 to 1 releases the keyboard and leaves the pointer alone.
void SeatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    Seat& s = *static_cast<Seat*>(data);
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (keyboard && s.keyboard == nullptr) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &KeyboardListener, &s);
    } else if (!keyboard) {
        ReleaseKeyboard(s);
    }
    if (pointer && s.pointer == nullptr) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &PointerListener, &s);
    } else if (!pointer) {
        ReleasePointer(s);
    }
}

const wl_seat_listener SeatListener = {SeatCapabilities, [](void*, wl_seat*, const char*) {}};

// Devices go before their seat, and the Seat last, since the listeners point to it. The list is
// left to the caller.
void FreeSeat(Seat* s) {
    ReleaseKeyboard(*s);
    ReleasePointer(*s);
    if (wl_seat_get_version(s->seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(s->seat);
    } else {
        wl_seat_destroy(s->seat);
    }
    delete s;
}

} // namespace

void AddSeat(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
    Seat* s = new Seat;
    s->name = name;
    // An offer of 9 is bound as 5, an offer of 2 as 2; a higher version could send events the
    // listeners have no handler for.
    s->seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(s->seat, &SeatListener, s);
    seats.list.push_back(s);
}

bool RemoveSeat(std::uint32_t name) {
    for (auto s = seats.list.begin(); s != seats.list.end(); ++s) {
        if ((*s)->name == name) {
            FreeSeat(*s);
            // Erasing invalidates the iterator, so the search ends here.
            seats.list.erase(s);
            return true;
        }
    }
    return false;
}

void CloseSeats() {
    for (Seat* s : seats.list)
        FreeSeat(s);
    if (seats.defaultKeymap != nullptr) xkb_keymap_unref(seats.defaultKeymap);
    if (seats.keymaps != nullptr) xkb_context_unref(seats.keymaps);
    // Also clears the pressed flag and the freed pointers, so a second call finds nothing to
    // release and AddSeat can start afresh.
    seats = Seats{};
}

// What the libraries would write on standard error (the terminal) goes into the notes.
void NoteLibraryMessage(const char* library, const char* format, va_list args) {
    if (!diagnostics::On()) return;
    char text[512];
    // Longer messages are cut to 511 characters.
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = std::string("display wayland: ") + library + ": " + text;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    diagnostics::Note(line);
}

} // namespace wayland
