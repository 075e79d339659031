#include "svgimage.h"

#include "platform/screen.h"

#include <cstdint>

namespace svgimage {
namespace {

// The name that marks the elements as SVG; readers compare it, nothing fetches it.
constexpr std::string_view Namespace = "http://www.w3.org/2000/svg";

// "#RRGGBB" of palette entry `index`; written out digit by digit, so that the type tester's
// page carries no printf.
std::string Hex(std::uint8_t index) {
    constexpr char Digits[] = "0123456789ABCDEF";
    const screen::Rgb& c = screen::Palette[index & 0x0F];
    std::string text = "#";
    for (const std::uint8_t v : {c.r, c.g, c.b})
        text.append({Digits[v >> 4], Digits[v & 0x0F]});
    return text;
}

} // namespace

std::string Svg(const picture::Picture& picture, int scale) {
    const std::string w = std::to_string(picture.width), h = std::to_string(picture.height);
    std::string out = "<svg xmlns=\"" + std::string(Namespace) + "\" width=\"" +
                      std::to_string(std::int64_t{picture.width} * scale) + "\" height=\"" +
                      std::to_string(std::int64_t{picture.height} * scale) + "\" viewBox=\"0 0 " +
                      w + " " + h + "\" shape-rendering=\"crispEdges\">\n";
    if (picture.background != screen::Transparent)
        out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" + Hex(picture.background) +
               "\"/>\n";
    int open = -1; // the colour of the open group
    for (const picture::Stroke& s : picture.strokes) {
        if (s.colour != open) {
            if (open >= 0) out += "</g>\n";
            out += "<g fill=\"" + Hex(s.colour) + "\">\n";
            open = s.colour;
        }
        out += "<rect x=\"" + std::to_string(s.at.left) + "\" y=\"" + std::to_string(s.at.row) +
               "\" width=\"" + std::to_string(s.at.right - s.at.left + 1) + "\" height=\"1\"/>\n";
    }
    if (open >= 0) out += "</g>\n";
    out += "</svg>\n";
    return out;
}

} // namespace svgimage
