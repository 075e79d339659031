// Inside the platform: the screen shown full-screen on a Wayland compositor, as a client of
// its own (libwayland-client, xdg-shell, libxkbcommon for keymaps), drawn by the CPU into
// shared memory (wl_shm, opaque XRGB) in the device pixels of the output the compositor
// puts the window on: one buffer pixel per device pixel through wp_viewporter at the
// preferred scale of wp_fractional_scale_v1; without it, through wp_viewporter, a buffer
// of the output's mode (sharp also where a fractional scale is announced rounded up);
// with neither, at the output's whole-number buffer scale. Nothing but one black pixel is
// shown until the compositor has said where the window is (its output, and its preferred
// scale where it sends one); the picture is drawn again when the window moves to another
// output or a scale changes. One thread; no GL, no pointer shown. The keys of every
// keyboard of every seat, a close request and a compositor gone are reported to the seam
// (driver.h), which also places and copies the picture into the buffers made here.
#pragma once

#include "driver.h"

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
// output; the picture is drawn once it has.
void Reveal();

// The buffer for the next picture, in the device pixels of the window's output
// (display::Driver::target); none until the window is placed.
bool Target(display::Target& target, bool newPicture);

// Hands the buffer of the last Target to the compositor.
void Present(const display::Target& target, screen::Placement at);

// Closes the window and the connection; safe to call when nothing is open.
void Close();

// The steps of the seam's wait (display::Driver): the time for being placed, the
// connection made ready to read and flushed, what the wait found read and dispatched. A
// compositor that goes away is display::Lost.
void Pending();
void Handles(display::Wait& wait);
void DispatchFound(const display::Wait& wait);

} // namespace wayland
