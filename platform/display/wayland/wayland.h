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
//
// This header is the display's inside, shared by its files: the window, its connection and
// outputs (wayland.cpp), how a frame is drawn and its buffers (frame.cpp), the seats
// (seat.h).
#pragma once

#include "driver.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wayland {

// An output the compositor offers.
struct Output {
    std::uint32_t name = 0;
    wl_output* output = nullptr;
    std::string label;         // its name (wl_output 4), else its make and model
    int scale = 1;             // the whole-number scale it announces
    int width = 0, height = 0; // the current mode, in device pixels, before its turn
    bool turned = false;       // a quarter turn: the mode's width is the picture's height
    long enteredAt = 0;        // when the window entered it (a count), 0 while not on it
};

// How a frame is drawn: its buffer in device pixels, and how the compositor is to show it.
struct Frame {
    int width = 0, height = 0; // the buffer
    int bufferScale = 1;       // wl_surface.set_buffer_scale
    bool viewport = false;     // the viewport's destination is the window's logical size
    const Output* output = nullptr;
    bool operator==(const Frame&) const = default;
};

// A shared-memory buffer that the compositor may still be reading (busy).
struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool busy = false;
    bool black = false; // opaque black all over: filled, nothing drawn since
};

// The window and its connection: all the display's state but its seats (seat.cpp), reset
// as a whole by Close.
struct Window {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    std::uint32_t compositorVersion = 0;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalManager = nullptr;
    std::vector<Output*> outputs;

    wl_surface* surface = nullptr;
    xdg_surface* shellSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractionalScale = nullptr;
    Buffer buffers[2];
    Buffer placeholder; // one black pixel that maps the window until it is placed

    bool configured = false; // the compositor configured the window at least once
    long enters = 0;         // the count behind Output::enteredAt
    // Until the compositor has said where the window is (an output entered, and the
    // preferred scale where it sends one), only the placeholder is shown; after this time
    // the picture is drawn with what is known.
    std::chrono::steady_clock::time_point placeBy{};
    bool placeWaitOver = false;
    int pendingWidth = 0;      // the size of the configure in progress, logical pixels
    int pendingHeight = 0;     //
    int width = 0, height = 0; // the window's size in logical pixels
    int scale120 = 0;          // the preferred fractional scale in 120ths, 0 when none came
    // What the last frame was drawn at: a frame that would be the same is not drawn again.
    Frame drawn;
    int drawnLogicalWidth = 0, drawnLogicalHeight = 0;
    Buffer* drawing = nullptr;     // the buffer handed to the seam for the picture
    bool configurePending = false; // a configuration was acknowledged and awaits a commit
    std::string failure;           // why the connection failed, empty while it holds
};

// Black with the top byte set: XRGB leaves that byte unused, but some compositors' captures
// read it as alpha.
constexpr std::uint32_t OpaqueBlack = 0xFF000000u;
static_assert(OpaqueBlack == screen::PaletteXrgb[0]); // a buffer filled with it is all colour 0

extern Window win;

// The window's steps (wayland.cpp).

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

// Closes the window and the connection; safe to call when nothing is open.
void Close();

// The steps of the seam's wait (display::Driver): the time for being placed, the
// connection made ready to read and flushed, what the wait found read and dispatched. A
// compositor that goes away is display::Lost.
void Pending();
void Handles(display::Wait& wait);
void DispatchFound(const display::Wait& wait);

// Dispatches what has come, waiting for the compositor for at most `timeoutMs` (-1: no
// limit); false, with `failure`, when the connection failed.
bool Dispatch(int timeoutMs);

// The frames (frame.cpp).

// The output the compositor last put the window on, while it is still there; else the
// first output (nullptr when there is none).
const Output* CurrentOutput();

// True once the compositor has said where the window is: configured, and then its
// preferred fractional scale where it offers that protocol (the scale fixes the buffer's
// size, and comes before the output is entered: KWin enters it about 100 ms later), else an
// output entered, or the only output there is, where a full-screen window can only go; or
// when it has not said so in time.
bool Placed();

// The output's mode as the window sees it: the mode turned with the output.
void ModeAsShown(const Output& o, int& w, int& h);

// How the next frame is drawn: its buffer's size and scale, and the viewport.
Frame Layout();

// Frees `b` and leaves it empty.
void FreeBuffer(Buffer& b);

// A buffer of `w` x `h` pixels that the compositor does not hold; nullptr when both are
// held (the picture is then drawn when one comes back) or memory cannot be had.
Buffer* FreeBufferOfSize(int w, int h);

// Maps the window with one black pixel, answering the configuration in progress.
void ShowPlaceholder();

// The buffer for the next picture, in the device pixels of the window's output
// (display::Driver::target); none until the window is placed.
bool Target(display::Target& target, bool newPicture);

// Hands the buffer of the last Target to the compositor.
void Present(const display::Target& target, screen::Placement at);

} // namespace wayland
