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
#include <bit>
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

// Graphics mode once, on the memory-only display; each input then starts from a blank
// screen, since every check below leaves the screen as it found it.
void EnterGraphics() {
    static bool entered = false;
    if (entered) return;
    UseMemoryDisplay(true);
    RegisterBGIdriver(EgaVgaDriver);
    std::int16_t driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    Check(GraphActive());
    entered = true;
}

bool OnScreen(long x, long y) {
    return x >= 0 && x < screen::Width && y >= 0 && y < screen::Height;
}

// The checks' own reads of the screen go unwatched and are whole-row loops that the
// compiler vectorises: only the rows and columns an input can touch are looked at pixel by
// pixel, the rest of the screen is only checked to be blank. The drawing itself stays
// under both sanitizers.
#define UNWATCHED __attribute__((no_sanitize("address", "undefined")))

// Eight pixels from `at`, as one word.
UNWATCHED std::uint64_t Word(const std::uint8_t* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// True when the `count` pixels from `at` are all 0.
UNWATCHED bool Blank(const std::uint8_t* at, long count) {
    std::uint64_t any = 0;
    long i = 0;
    for (; i + 8 <= count; i += 8)
        any |= Word(at + i);
    for (; i < count; ++i)
        any |= at[i];
    return any == 0;
}

// The number of the `count` pixels from `at` that are not 0.
UNWATCHED long NotBlank(const std::uint8_t* at, long count) {
    long lit = 0, i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w = Word(at + i);
        w |= w >> 4, w |= w >> 2, w |= w >> 1; // bit 0 of each byte: the byte is not 0
        lit += std::popcount(w & 0x0101010101010101u);
    }
    for (; i < count; ++i)
        lit += at[i] != 0;
    return lit;
}

// True when screen rows [top, bottom] outside columns [left, right] are blank, and every
// row outside [top, bottom] is (the bounds clamped to the screen; an empty range of rows
// or columns leaves all of them to be blank).
UNWATCHED bool BlankOutside(const std::uint8_t* px, long left, long right, long top, long bottom) {
    top = std::max(top, 0L), bottom = std::min(bottom, long{screen::Height} - 1);
    left = std::max(left, 0L), right = std::min(right, long{screen::Width} - 1);
    if (top > bottom || left > right) return Blank(px, screen::PixelCount);
    if (!Blank(px, top * screen::Width)) return false;
    const long after = (bottom + 1) * screen::Width;
    if (!Blank(px + after, screen::PixelCount - after)) return false;
    for (long y = top; y <= bottom; ++y) {
        const std::uint8_t* row = px + y * screen::Width;
        if (!Blank(row, left) || !Blank(row + right + 1, screen::Width - 1 - right)) return false;
    }
    return true;
}

// Makes screen rows [top, bottom] (clamped) blank again.
UNWATCHED void Clear(long top, long bottom) {
    top = std::max(top, 0L), bottom = std::min(bottom, long{screen::Height} - 1);
    if (top > bottom) return;
    // The graphics library's own screen, which it hands out read-only.
    auto* px = const_cast<std::uint8_t*>(ScreenPixels().data());
    std::memset(px + top * screen::Width, 0,
                static_cast<std::size_t>(bottom - top + 1) * screen::Width);
}

// Where strokes may and must lie, per pixel of the rows a text can touch.
constexpr long Band = 43; // rows y - 4 .. y + 38
std::uint8_t allowed[Band * screen::Width];
std::uint8_t must[Band * screen::Width];

// Every pixel of band rows `first` .. `last` (screen rows, `top` the band's first) and
// columns `left` .. `right` (on screen) is 0, or `ink` where allowed; those that must be
// drawn are.
UNWATCHED bool InkWhereAllowed(const std::uint8_t* px, long top, long first, long last, long left,
                               long right, std::uint8_t ink) {
    bool ok = true;
    for (long y = first; y <= last; ++y) {
        const std::uint8_t* row = px + y * screen::Width;
        const std::uint8_t* may = allowed + (y - top) * screen::Width;
        const std::uint8_t* has = must + (y - top) * screen::Width;
        for (long x = left; x <= right; ++x)
            ok &= (row[x] == 0 || (row[x] == ink && may[x])) && (!has[x] || row[x] == ink);
    }
    return ok;
}

void CheckHatchText(std::string_view text, std::int16_t x, std::int16_t y, std::uint16_t color,
                    std::int16_t spacing) {
    EnterGraphics();
    // The generator state holds x in its high half and y in its low half, bit for bit.
    SetRandSeed(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16 |
                static_cast<std::uint16_t>(y));
    HatchText(text, x, y, color, spacing);
    const std::uint8_t ink = color & 0x0F;
    // Strokes lie on rows y - 4 .. y + 38, and between the leftmost and rightmost cell.
    const long top = static_cast<long>(y) - 4, bottom = static_cast<long>(y) + 38;
    const long first = std::max(top, 0L), last = std::min(bottom, long{screen::Height} - 1);
    std::memset(allowed, 0, sizeof allowed);
    std::memset(must, 0, sizeof must);
    long pen = x, leftmost = screen::Width, rightmost = -1;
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
                    const std::size_t at = static_cast<std::size_t>((r - top) * screen::Width + px);
                    allowed[at] = 1;
                    if (px >= left + 1 && px <= left + 3) must[at] = 1;
                    leftmost = std::min(leftmost, px);
                    rightmost = std::max(rightmost, px);
                }
            }
        }
        pen += 18 + spacing;
    }
    const std::uint8_t* px = ScreenPixels().data();
    if (ink == 0 || rightmost < 0) {
        Check(Blank(px, screen::PixelCount));
        return;
    }
    Check(BlankOutside(px, leftmost, rightmost, first, last));
    Check(InkWhereAllowed(px, top, first, last, leftmost, rightmost, ink));
    Clear(first, last);
}

// The number of pixels that are not 0 in rows [top, bottom] and columns [left, right], all
// on screen.
UNWATCHED long Lit(const std::uint8_t* px, long left, long right, long top, long bottom) {
    long lit = 0;
    for (long y = top; y <= bottom; ++y)
        lit += NotBlank(px + y * screen::Width + left, right - left + 1);
    return lit;
}

void CheckLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    EnterGraphics();
    SetColor(15);
    Line(x1, y1, x2, y2);
    const std::uint8_t* px = ScreenPixels().data();
    const long left = std::min(x1, x2), right = std::max(x1, x2);
    const long top = std::min(y1, y2), bottom = std::max(y1, y2);
    Check(BlankOutside(px, left, right, top, bottom));
    const long l = std::max(left, 0L), r = std::min(right, long{screen::Width} - 1);
    const long t = std::max(top, 0L), b = std::min(bottom, long{screen::Height} - 1);
    if (l <= r && t <= b) Check(Lit(px, l, r, t, b) <= std::max(right - left, bottom - top) + 1);
    for (auto [ex, ey] : {std::pair<long, long>{x1, y1}, {x2, y2}})
        if (OnScreen(ex, ey)) Check(px[static_cast<std::size_t>(ey * screen::Width + ex)] == 15);
    Clear(t, b);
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
