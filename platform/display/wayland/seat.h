// Inside the Wayland display: its seats. Each seat's keyboard is read through the keymap
// that the compositor last sent for it (libxkbcommon; a default keymap until one comes), and
// its key presses are reported to the seam by their keysyms (xkbkeys.h); each seat's
// pointer is hidden over the window. What libxkbcommon and libwayland would write on
// standard error goes into the notes. The window, the outputs and the wait are wayland.cpp's.
#pragma once

#include <wayland-client.h>

#include <cstdarg>
#include <cstdint>

namespace wayland {

// Binds the seat that the registry offers as global `name` at `version`.
void AddSeat(wl_registry* registry, std::uint32_t name, std::uint32_t version);

// Releases the seat that was global `name`; false when `name` was no seat.
bool RemoveSeat(std::uint32_t name);

// Releases every seat, keyboard, pointer and keymap.
void CloseSeats();

// Writes what a library would have written on standard error as a note.
void NoteLibraryMessage(const char* library, const char* format, va_list args);

} // namespace wayland
