// Fuzzes drawing: HatchText with any text, position, colour and spacing, Line with any
// ends, and GetGlyph with any byte. Nothing may be written outside the screen (the
// sanitizers watch the screen's bounds), and every written pixel must lie where the
// geometry allows; every pixel that a stroke must cover must be drawn.
#include "fontdemo/hatchdraw.h"
#include "platform/graph.h"
#include "platform/graphhooks.h"
#include "platform/screen.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::int16_t Int16() {
        std::uint16_t v = 0;
        for (int i = 0; i < 2; ++i) {
            v = static_cast<std::uint16_t>(v << 8);
            if (size > 0) {
                v |= *data++;
                --size;
            }
        }
        return static_cast<std::int16_t>(v);
    }
};

void EnterGraphics() {
    static bool registered = false;
    if (!registered) {
        UseMemoryDisplay(true);
        RegisterBGIdriver(EgaVgaDriver);
        registered = true;
    }
    CloseGraph();
    std::int16_t driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    Check(GraphActive());
}

bool OnScreen(long x, long y) {
    return x >= 0 && x < screen::Width && y >= 0 && y < screen::Height;
}

// True when every pixel of screen row `y` is 0.
bool RowBlank(const screen::Pixels& pixels, long y) {
    static const std::uint8_t zero[screen::Width] = {};
    return std::memcmp(&pixels[static_cast<std::size_t>(y) * screen::Width], zero, sizeof zero) ==
           0;
}

// Where strokes may and must lie, per pixel.
std::uint8_t allowed[screen::PixelCount];
std::uint8_t must[screen::PixelCount];

void CheckHatchText(std::string_view text, std::int16_t x, std::int16_t y, std::uint16_t color,
                    std::int16_t spacing) {
    EnterGraphics();
    // The generator state holds x in its high half and y in its low half, bit for bit.
    SetRandSeed(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16 |
                static_cast<std::uint16_t>(y));
    HatchText(text, x, y, color, spacing);
    const std::uint8_t ink = color & 0x0F;
    std::memset(allowed, 0, sizeof allowed);
    std::memset(must, 0, sizeof must);
    long pen = x;
    const long bottom = static_cast<long>(y) + 38;
    for (char c : text) {
        std::string_view glyph = hatchfont::GetGlyph(static_cast<unsigned char>(c));
        Check(glyph.empty() ||
              std::any_of(
                  hatchfont::GlyphTable.begin(), hatchfont::GlyphTable.end(),
                  [&](const hatchfont::GlyphEntry& g) { return g.key == c && g.cells == glyph; }));
        for (std::size_t i = 0; i < glyph.size(); ++i) {
            if (glyph[i] != '1') continue;
            const long left = pen + 3 * static_cast<long>(i % 5);
            const long row = bottom - 4 * static_cast<long>(i / 5);
            for (long r : {row, row - 2}) {
                for (long px = left; px <= left + 4; ++px) {
                    if (!OnScreen(px, r)) continue;
                    const std::size_t at = static_cast<std::size_t>(r * screen::Width + px);
                    allowed[at] = 1;
                    if (px >= left + 1 && px <= left + 3) must[at] = 1;
                }
            }
        }
        pen += 18 + spacing;
    }
    // Strokes lie on rows y - 4 .. y + 38; the rows outside must stay blank.
    const screen::Pixels& pixels = ScreenPixels();
    const std::uint8_t* px = pixels.data();
    for (long row = 0; row < screen::Height; ++row) {
        if (ink == 0 || row < y - 4 || row > y + 38) {
            Check(RowBlank(pixels, row));
            continue;
        }
        for (std::size_t i = static_cast<std::size_t>(row) * screen::Width, end = i + screen::Width;
             i < end; ++i) {
            Check(px[i] == 0 || (px[i] == ink && allowed[i]));
            Check(!must[i] || px[i] == ink);
        }
    }
}

void CheckLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    EnterGraphics();
    Line(x1, y1, x2, y2);
    const screen::Pixels& pixels = ScreenPixels();
    const long left = std::min(x1, x2), right = std::max(x1, x2);
    const long top = std::min(y1, y2), bottom = std::max(y1, y2);
    long lit = 0;
    for (long yy = 0; yy < screen::Height; ++yy) {
        if (yy < top || yy > bottom) {
            Check(RowBlank(pixels, yy));
            continue;
        }
        for (long xx = 0; xx < screen::Width; ++xx) {
            if (pixels.data()[yy * screen::Width + xx] == 0) continue;
            Check(xx >= left && xx <= right && yy >= top && yy <= bottom);
            ++lit;
        }
    }
    Check(lit <= std::max(right - left, bottom - top) + 1);
    for (auto [ex, ey] : {std::pair<long, long>{x1, y1}, {x2, y2}})
        if (OnScreen(ex, ey))
            Check(pixels[static_cast<std::size_t>(ey * screen::Width + ex)] == 15);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::int16_t x = in.Int16(), y = in.Int16(), spacing = in.Int16();
    const auto color = static_cast<std::uint16_t>(in.Int16());
    const std::int16_t lx = in.Int16(), ly = in.Int16();
    const std::size_t length = std::min<std::size_t>(in.size, 255);
    std::string_view text(reinterpret_cast<const char*>(in.data), length);
    CheckHatchText(text, x, y, color, spacing);
    CheckLine(x, y, lx, ly);
    return 0;
}
