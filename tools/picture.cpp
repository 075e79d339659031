/*
 * Turns text or the demonstration screen into a palette-index picture, with the strokes that drew
 * it if wanted. Text is laid out in two passes: the first measures every line at the origin and
 * joins the boxes, the second draws the lines shifted so that the joined box sits inside the
 * margin. The generator state is threaded through the draws, so the lines must be drawn in order.
 * Text layout and enlargement both check the size limits before they touch the output, which
 * therefore stays unchanged on failure.
 */
#include "picture.h"

#include "fontdemo/demostrokes.h"
#include "hatchfont/glyphs.h"
#include "platform/screen.h"

#include <algorithm>

namespace picture {
namespace {

// Always gives at least one line: an empty text is one empty line, and "a\n" gives "a" and an
// empty line. The views point into `text`, which must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) return lines;
        from = end + 1;
    }
}

} // namespace

// The sides are tested first, so the product is at most 10^12 and cannot overflow. 20000 x 10000
// passes on its sides but is refused for its 200,000,000 pixels.
bool Fits(std::int64_t width, std::int64_t height, std::string& error) {
    if (width <= MaxSide && height <= MaxSide && width * height <= MaxPixels) return true;
    error = "picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels (at most " + std::to_string(MaxSide) + " on a side and " +
            std::to_string(MaxPixels) + " in all)";
    return false;
}

bool LayOutText(std::string_view text, const TextStyle& style, Picture& out, std::string& error) {
    const std::vector<std::string_view> lines = Lines(text);
    // The box of every line drawn at y = 0, moved down to its own line.
    hatchfont::Box box{0, 0, -1, -1};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        hatchfont::Box b = hatchfont::TextBox(lines[i], 0, 0, style.spacing);
        // A line that draws nothing adds no box, but it still counts in `i`, so the lines after it
        // keep their distance.
        if (b.right < b.left) continue;
        const std::int64_t down = static_cast<std::int64_t>(i) * hatchfont::LinePitch;
        b.top += down;
        b.bottom += down;
        box = box.right < box.left
                  ? b
                  : hatchfont::Box{std::min(box.left, b.left), std::min(box.top, b.top),
                                   std::max(box.right, b.right), std::max(box.bottom, b.bottom)};
    }
    const std::int64_t margin = style.margin;
    const bool blank = box.right < box.left;
    // Box edges are inclusive, hence the + 1.
    const std::int64_t width = std::max<std::int64_t>(blank ? 0 : box.right - box.left + 1, 0) +
                               2 * margin,
                       height = std::max<std::int64_t>(blank ? 0 : box.bottom - box.top + 1, 0) +
                                2 * margin;
    if (!Fits(width, height, error)) return false;
    out.width = static_cast<int>(std::max<std::int64_t>(width, 1));
    out.height = static_cast<int>(std::max<std::int64_t>(height, 1));
    out.background = style.background;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, style.background);
    out.strokes.clear();
    if (blank) return true;
    // Every stroke lies within the picture, so the positions fit in an int.
    const int x = static_cast<int>(margin - box.left);
    // The image only borrows the pixels, so they must not be resized while drawing goes on.
    const hatchfont::Image image{out.pixels.data(), out.width, out.height, out.width};
    std::uint32_t state = style.state;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int y = static_cast<int>(margin - box.top +
                                       static_cast<std::int64_t>(i) * hatchfont::LinePitch);
        // Listed before the draw, because the assignment below replaces the state this line starts
        // from.
        if (style.keepStrokes)
            hatchfont::ForEachStroke(lines[i], x, y, style.spacing, state,
                                     [&](hatchfont::Stroke s) {
                                         out.strokes.push_back({s, style.colour});
                                     });
        state = hatchfont::DrawText(image, lines[i], x, y, style.colour, style.spacing, state);
    }
    return true;
}

std::vector<char32_t> Missing(std::string_view text) {
    std::vector<char32_t> missing;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 |
        // 0x29 gives U+00E9.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        // The range test must come before the cast: U+0168 cut to one byte would be 0x68, 'h', and
        // count as drawn.
        const bool drawn =
            c == '\n' || (c < 0x80 && !hatchfont::GetGlyph(static_cast<unsigned char>(c)).empty());
        if (!drawn && std::find(missing.begin(), missing.end(), c) == missing.end())
            missing.push_back(c);
    }
    return missing;
}

Picture DemoScreen(std::uint32_t state) {
    Picture out;
    out.width = screen::Width;
    out.height = screen::Height;
    out.pixels.assign(static_cast<std::size_t>(screen::PixelCount), 0);
    const hatchfont::Image image{out.pixels.data(), out.width, out.height, out.width};
    // The strokes and the pixels are made from the same `state`, so that they describe the same
    // picture.
    ForEachDemoStroke(state, [&](hatchfont::Stroke s, std::uint8_t colour) {
        out.strokes.push_back({s, colour});
    });
    DrawDemoPicture(image, state);
    return out;
}

// `in` and `out` must be different objects, since `out` is replaced before the pixels of `in` are
// read. At scale 3 a row of 2 pixels becomes 6, read from columns 0 0 0 1 1 1.
bool Scaled(const Picture& in, int scale, Picture& out, std::string& error) {
    const std::int64_t width = std::int64_t{in.width} * scale,
                       height = std::int64_t{in.height} * scale;
    if (!Fits(width, height, error)) return false;
    out = Picture{static_cast<int>(width), static_cast<int>(height), in.background, {}, in.strokes};
    out.pixels.resize(static_cast<std::size_t>(width * height));
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* from = &in.pixels[static_cast<std::size_t>(y / scale) * in.width];
        std::uint8_t* to = &out.pixels[static_cast<std::size_t>(y) * out.width];
        for (int x = 0; x < out.width; ++x)
            to[x] = from[x / scale];
    }
    return true;
}

} // namespace picture
