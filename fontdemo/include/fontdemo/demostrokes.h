// The demonstration screen drawn by the font library alone, for the tools, tests and
// benchmarks that need its picture without the graphics library: the eight draw requests
// as strokes, and as pixels in a caller's image. These are the strokes that HatchText
// draws for the same requests from the same generator state because their texts are ASCII:
// the font library reads a text as UTF-8, HatchText each byte as a character, so the two
// agree on bytes 0-127 only. No state, no output.
#pragma once

#include "fontdemo/demorequests.h"
#include "hatchfont/render.h"

#include <cstdint>

// Calls `f(hatchfont::Stroke stroke, std::uint8_t colour)` for each stroke of the screen
// drawn from generator state `state`, in drawing order, with its colour (0-15). Returns
// the state after the last draw request.
template <typename F>
std::uint32_t ForEachDemoStroke(std::uint32_t state, F&& f) {
    for (const DrawRequest& r : DemoRequests) {
        const auto colour = static_cast<std::uint8_t>(r.color & 0x0F);
        state = hatchfont::ForEachStroke(r.text, r.x, r.y, r.spacing, state,
                                         [&](hatchfont::Stroke s) { f(s, colour); });
    }
    return state;
}

// Draws the screen from generator state `state` into `image` (clipped to it) over what is
// there. Returns the state after the last draw request.
inline std::uint32_t DrawDemoPicture(hatchfont::Image image, std::uint32_t state) {
    for (const DrawRequest& r : DemoRequests)
        state = hatchfont::DrawText(image, r.text, r.x, r.y,
                                    static_cast<std::uint8_t>(r.color & 0x0F), r.spacing, state);
    return state;
}
