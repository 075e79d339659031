// Inside the platform: the screen shown full-screen on a Wayland compositor, as a client of
// its own (libwayland-client, xdg-shell, libxkbcommon for keymaps), drawn by the CPU into
// shared memory (wl_shm, opaque XRGB) in the device pixels of the output the compositor
// puts the window on: one buffer pixel per device pixel through wp_viewporter at the
// preferred scale of wp_fractional_scale_v1; without it, through wp_viewporter, a buffer
// of the output's mode (sharp also where a fractional scale is announced rounded up);
// with neither, at the output's whole-number buffer scale. Nothing but one black pixel is
// shown until the compositor has said where the window is (its output, and its preferred
// scale where it sends one); the picture is drawn again when the window moves to another
// output or a scale changes. One thread; no GL, no pointer shown. Keys of
// every keyboard of every seat go to the console's keyboard buffer (xkbkeys.h);
// Ctrl+Pause requests Ctrl-Break; closing the window counts as a key (Alt+F4). A
// compositor that goes away ends the program with exit code 1.
#pragma once

#include "platform/screen.h"
#include "platform/waiting.h"

#include <span>
#include <string>
#include <string_view>

namespace wayland {

// Connects to the compositor of WAYLAND_DISPLAY and opens a full-screen window titled
// `caption`, unmapped, waiting for its first configuration. Returns false, with nothing left
// behind, when that cannot be had; `why` then says why.
bool Open(std::string_view caption, std::string& why);

// The window as first configured, for the note at opening; how frames are drawn (the
// output, the size, the scale) has a note of its own once it is known.
std::string Describe();

// Maps the window opened by Open with a placeholder, so that the compositor places it on an
// output; the picture is drawn once it has (Show).
void Reveal();

// Shows the screen at the largest whole-number scale that fits the window's device
// pixels, centred on black, nearest-neighbour; kept and drawn again on any change of size
// or scale.
void Show(const screen::Pixels& pixels);

// Closes the window and the connection; safe to call when nothing is open.
void Close();

// Handles the compositor's events until a key, a Ctrl-Break or a close request arrives or
// one of `handles` is ready. Blocks without waking up otherwise.
void WaitInput(std::span<const waiting::Handle> handles);

} // namespace wayland
