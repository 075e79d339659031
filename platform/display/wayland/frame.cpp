// Inside the Wayland display: how a frame is drawn (the output the window is on, the
// buffer's size and scale, the viewport), its shared-memory buffers, the placeholder that
// maps the window until the compositor has placed it, and the buffer that the seam draws
// the picture into. The connection, the outputs' and the window's events are wayland.cpp's.
#include "wayland.h"

#include "viewporter-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace wayland {
namespace {

void BufferReleased(void*, wl_buffer* released) {
    for (Buffer& b : win.buffers) {
        if (b.buffer == released) b.busy = false;
    }
    display::Redraw(); // a picture that found no free buffer is drawn now
}
const wl_buffer_listener BufferListener = {BufferReleased};

// Makes `b` a new shared-memory buffer of `w` x `h` XRGB pixels; false when memory
// cannot be had.
bool NewBuffer(Buffer& b, int w, int h) {
    const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
    const int fd = memfd_create("fontdemo-screen", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(win.shm, fd, static_cast<std::int32_t>(bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b.buffer, &BufferListener, nullptr);
    b.pixels = static_cast<std::uint32_t*>(memory);
    b.bytes = bytes;
    b.width = w;
    b.height = h;
    return true;
}

// True when the window covers output `o` whose mode is `mw` x `mh` device pixels at a
// scale between its announced whole number minus one (excluded) and that number: a
// full-screen window at the fractional scale that the output rounds up.
bool CoversOutput(const Output& o, int mw, int mh) {
    const long w = win.width, h = win.height;
    const bool sameShape = std::labs(w * mh - h * mw) <= mw + mh;
    return sameShape && w * o.scale >= mw && w * (o.scale - 1) < mw && h * o.scale >= mh &&
           h * (o.scale - 1) < mh;
}

// What the notes say of frame `f`: the output, its size and the scale used.
std::string DescribeFrame(const Frame& f) {
    std::string text = "on output ";
    text += f.output == nullptr
                ? std::string("(none known)")
                : (f.output->label.empty() ? std::to_string(f.output->name) : f.output->label);
    text += ", " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels, ";
    if (f.viewport && win.scale120 > 0) {
        text += "fractional scale " + std::to_string(win.scale120) + "/120";
    } else if (f.viewport) {
        text += "the output's mode (it announces scale " +
                std::to_string(f.output != nullptr ? f.output->scale : 1) + ")";
    } else {
        text += "buffer scale " + std::to_string(f.bufferScale);
    }
    if (f.viewport)
        text += " through a viewport to " + std::to_string(win.width) + " x " +
                std::to_string(win.height);
    return text;
}

// Attaches `b`, all of it damaged, and commits.
void AttachAndCommit(Buffer& b) {
    wl_surface_attach(win.surface, b.buffer, 0, 0);
    if (win.compositorVersion >= 4) {
        wl_surface_damage_buffer(win.surface, 0, 0, b.width, b.height);
    } else {
        wl_surface_damage(win.surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(win.surface);
    b.busy = true;
    wl_display_flush(win.display);
}

} // namespace

// The output the compositor last put the window on, while it is still there; else the
// first output (nullptr when there is none).
const Output* CurrentOutput() {
    const Output* current = nullptr;
    for (const Output* o : win.outputs) {
        if (o->enteredAt > 0 && (current == nullptr || o->enteredAt > current->enteredAt))
            current = o;
    }
    if (current == nullptr && !win.outputs.empty()) current = win.outputs.front();
    return current;
}

// True once the compositor has said where the window is: configured, and then its
// preferred fractional scale where it offers that protocol (the scale fixes the buffer's
// size, and comes before the output is entered: KWin enters it about 100 ms later), else an
// output entered, or the only output there is, where a full-screen window can only go; or
// when it has not said so in time.
bool Placed() {
    if (!win.configured) return false;
    if (win.placeWaitOver) return true;
    if (win.fractionalScale != nullptr) return win.scale120 > 0;
    for (const Output* o : win.outputs)
        if (o->enteredAt > 0) return true;
    return win.outputs.size() == 1;
}

// The output's mode as the window sees it: the mode turned with the output.
void ModeAsShown(const Output& o, int& w, int& h) {
    w = o.turned ? o.height : o.width;
    h = o.turned ? o.width : o.height;
}

// How the next frame is drawn. With the preferred fractional scale: one buffer pixel per
// device pixel through the viewport. Else, with a viewport, on an output the window covers:
// the output's mode through the viewport, whatever scale the output rounds to. Else the
// window's logical size times the output's whole-number scale, as the buffer's scale.
Frame Layout() {
    Frame f;
    f.output = CurrentOutput();
    if (win.viewport != nullptr && win.scale120 > 0) {
        f.width = (win.width * win.scale120 + 60) / 120;
        f.height = (win.height * win.scale120 + 60) / 120;
        f.viewport = true;
        return f;
    }
    int mw = 0, mh = 0;
    if (f.output != nullptr) ModeAsShown(*f.output, mw, mh);
    if (win.viewport != nullptr && mw > 0 && mh > 0 && CoversOutput(*f.output, mw, mh)) {
        f.width = mw;
        f.height = mh;
        f.viewport = true;
        return f;
    }
    f.bufferScale = f.output != nullptr ? f.output->scale : 1;
    f.width = win.width * f.bufferScale;
    f.height = win.height * f.bufferScale;
    return f;
}

void FreeBuffer(Buffer& b) {
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (b.pixels != nullptr) munmap(b.pixels, b.bytes);
    b = Buffer{};
}

// A buffer of `w` x `h` pixels that the compositor does not hold; nullptr when both are
// held (the picture is then drawn when one comes back) or memory cannot be had.
Buffer* FreeBufferOfSize(int w, int h) {
    for (Buffer& b : win.buffers) {
        if (!b.busy && b.buffer != nullptr && b.width == w && b.height == h) return &b;
    }
    for (Buffer& b : win.buffers) {
        if (b.busy) continue;
        FreeBuffer(b);
        return NewBuffer(b, w, h) ? &b : nullptr;
    }
    return nullptr;
}

// Maps the window with one black pixel (stretched over the window where a viewport can),
// which answers the configuration in progress: the compositor puts a window on an output,
// and says which, only once it has a buffer.
void ShowPlaceholder() {
    Buffer& b = win.placeholder;
    if (b.buffer == nullptr) {
        if (!NewBuffer(b, 1, 1)) return;
        b.pixels[0] = OpaqueBlack;
    }
    if (win.viewport != nullptr) wp_viewport_set_destination(win.viewport, win.width, win.height);
    wl_surface_set_buffer_scale(win.surface, 1);
    win.configurePending = false;
    AttachAndCommit(b);
}

// What the seam draws the picture into: a free buffer of the next frame's size; none until
// the window is placed (configurations are answered with the placeholder), none when the
// frame on view is still right (a configuration then only needs a commit), and none while
// the compositor holds both buffers (drawn when one comes back).
bool Target(display::Target& t, bool newPicture) {
    if (win.display == nullptr || !win.configured) return false;
    // What has come (the output the window entered) counts before the frame is drawn.
    if (newPicture && !Dispatch(0)) display::Lost(win.failure);
    if (!Placed()) {
        if (win.configurePending) ShowPlaceholder();
        return false;
    }
    const Frame f = Layout();
    if (!newPicture && f == win.drawn && win.drawnLogicalWidth == win.width &&
        win.drawnLogicalHeight == win.height) {
        if (win.configurePending) wl_surface_commit(win.surface);
        win.configurePending = false;
        wl_display_flush(win.display);
        return false;
    }
    Buffer* b = FreeBufferOfSize(f.width, f.height);
    if (b == nullptr) return false;
    win.drawing = b;
    t.pixels = reinterpret_cast<std::byte*>(b->pixels);
    t.width = b->width;
    t.height = b->height;
    t.pitch = static_cast<std::size_t>(b->width) * 4;
    t.black = b->black;
    t.where = DescribeFrame(f);
    b->black = false;
    win.configurePending = false;
    win.drawn = f;
    win.drawnLogicalWidth = win.width;
    win.drawnLogicalHeight = win.height;
    return true;
}

// Hands the buffer that the seam drew into to the compositor, as the frame's layout says.
void Present(const display::Target&, screen::Placement) {
    if (win.viewport != nullptr) {
        if (win.drawn.viewport) {
            wp_viewport_set_destination(win.viewport, win.width, win.height);
        } else {
            wp_viewport_set_destination(win.viewport, -1, -1);
        }
    }
    wl_surface_set_buffer_scale(win.surface, win.drawn.bufferScale);
    AttachAndCommit(*win.drawing);
    win.drawing = nullptr;
}

} // namespace wayland
