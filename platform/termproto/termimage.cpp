/*
 * Turns palette-indexed pixels into escape sequences held in a string. Sixel works in bands of six
 * rows, collecting one bit mask per colour and column and then writing each used colour as
 * run-length coded characters. Kitty expands the indices to RGB or RGBA, compresses the whole
 * image with zlib, encodes it with Base64 and cuts the text into chunks. The overloads for
 * screen::Pixels wrap the full screen as an opaque image and call the general ones.
 */
#include "platform/termimage.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace termimage {
namespace {

// Four base64 digits stand for three bytes, so a multiple of 4 never splits such a group between
// chunks.
constexpr std::size_t ChunkSize = 4096; // base64 bytes per kitty chunk, a multiple of 4

// A colour's share, 0 to 100 percent, as sixel colour registers take it (rounded).
int Percent(std::uint8_t v) { return (v * 100 + 127) / 255; }

// Appends `lead` and `numbers`, separated by semicolons.
void AppendNumbers(std::string& out, char lead, std::initializer_list<int> numbers) {
    out += lead;
    bool first = true;
    for (const int n : numbers) {
        if (!first) out += ';';
        first = false;
        out += std::to_string(n);
    }
}

// Appends `count` of the sixel `c`, run-length coded where that is shorter.
void AppendRun(std::string& out, char c, int count) {
    // A coded run takes at least three characters, so it saves nothing up to a count of 3: "!4~"
    // is shorter than "~~~~", but "!3~" is as long as "~~~".
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += c;
    } else {
        out.append(static_cast<std::size_t>(count), c);
    }
}

} // namespace

std::string Sixel(const screen::Pixels& pixels) {
    return Sixel(screen::Indexed{pixels.data(), screen::Width, screen::Height, false});
}

// Each band of six rows is written colour by colour: a colour's sixels across the band
// (bit 0 the band's top row), each band's colours overprinting from its left edge ("$"),
// bands one below the other ("-"). Colour register n is palette index n, so a decoder's
// indices are the picture's; screen::Transparent is never painted.
std::string Sixel(screen::Indexed image) {
    constexpr int Colours = static_cast<int>(screen::Palette.size());
    const int width = std::max(image.width, 0);
    const int height = std::max(image.height, 0);
    std::string out = image.transparent ? "\x1bP0;1q" : "\x1bPq"; // P2 = 1: unpainted stays
    // Raster attributes: the pixel aspect 1:1, then the width and height in pixels.
    AppendNumbers(out, '"', {1, 1, width, height});
    for (int c = 0; c < Colours; ++c) {
        const screen::Rgb& rgb = screen::Palette[static_cast<std::size_t>(c)];
        // The 2 selects RGB, with shares in percent: a component of 85 becomes (8500 + 127) / 255
        // = 33, and 170 becomes 67.
        AppendNumbers(out, '#', {c, 2, Percent(rgb.r), Percent(rgb.g), Percent(rgb.b)});
    }
    // One byte per colour and column, laid out colour after colour; the buffer is reused, so it
    // must be zeroed for each band.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(Colours) * width);
    for (int top = 0; top < height; top += 6) {
        std::fill(bits.begin(), bits.end(), std::uint8_t{0});
        std::array<bool, Colours> used{};
        // The last band may have fewer than six rows; the bits of its absent rows stay 0 and paint
        // nothing.
        for (int row = 0; row < 6 && top + row < height; ++row) {
            const std::uint8_t* line = image.pixels + static_cast<std::size_t>(top + row) * width;
            for (int x = 0; x < width; ++x) {
                // Skipped before the mask below, which would otherwise turn the transparent value
                // into an ordinary colour.
                if (image.transparent && line[x] == screen::Transparent) continue;
                // The mask keeps the index within 0 to 15, and so within the arrays.
                const int c = line[x] & 0x0F;
                used[static_cast<std::size_t>(c)] = true;
                bits[static_cast<std::size_t>(c) * width + x] |=
                    static_cast<std::uint8_t>(1 << row);
            }
        }
        // Written before every band but the first, even when a band has no painted pixel, since it
        // is what moves the next band down.
        if (top > 0) out += '-';
        bool first = true;
        for (int c = 0; c < Colours; ++c) {
            if (!used[static_cast<std::size_t>(c)]) continue;
            if (!first) out += '$';
            first = false;
            AppendNumbers(out, '#', {c});
            const std::uint8_t* sixels = bits.data() + static_cast<std::size_t>(c) * width;
            int end = width; // trailing empty sixels are left out
            while (end > 0 && sixels[end - 1] == 0)
                --end;
            for (int x = 0; x < end;) {
                int run = 1;
                while (x + run < end && sixels[x + run] == sixels[x])
                    ++run;
                // The six bits, 0 to 63, are offset by '?' into the characters '?' to '~'. A
                // colour in rows 0 and 2 of the band has bits 1 + 4 = 5, which gives 'D'.
                AppendRun(out, static_cast<char>('?' + sixels[x]), run);
                x += run;
            }
        }
    }
    out += "\x1b\\";
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form a 24-bit number, which is read off as four 6-bit digits from the top.
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += Digits[v >> 18];
        out += Digits[(v >> 12) & 63];
        out += Digits[(v >> 6) & 63];
        out += Digits[v & 63];
    }
    // One or two bytes left over are padded with zero bits, and '=' fills the group up to four.
    // The single byte "A" (0x41) gives the digits 16 and 16, hence "QQ==".
    if (std::size_t left = bytes.size() - i; left > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += Digits[v >> 18];
        out += Digits[(v >> 12) & 63];
        out += left == 2 ? Digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Kitty(const screen::Pixels& pixels) {
    return Kitty(screen::Indexed{pixels.data(), screen::Width, screen::Height, false});
}

std::string Kitty(screen::Indexed image) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    const std::size_t channels = image.transparent ? 4 : 3;
    std::string colours(count * channels, '\0');
    auto* at = reinterpret_cast<std::uint8_t*>(colours.data());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t index = image.pixels[i];
        // A transparent pixel borrows the colour of entry 0, which does not show because its alpha
        // is 0.
        const bool none = image.transparent && index == screen::Transparent;
        const screen::Rgb& c = screen::Palette[none ? 0 : index & 0x0F];
        *at++ = c.r;
        *at++ = c.g;
        *at++ = c.b;
        if (image.transparent) *at++ = none ? 0 : 255;
    }
    // The bound covers the worst case for this input, so compress2 has room enough; it then sets
    // size to the length really used, and the string is cut to that before encoding.
    uLongf size = compressBound(static_cast<uLong>(colours.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(colours.data()),
                  static_cast<uLong>(colours.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.resize(size);
    const std::string payload = Base64(packed);
    // These keys go into the first chunk only: a=T transmits and displays, f is the bits per
    // pixel, s and v are the pixel width and height, o=z marks zlib data and q=2 suppresses
    // replies.
    const std::string first = "a=T,f=" + std::to_string(image.transparent ? 32 : 24) +
                              ",s=" + std::to_string(image.width) +
                              ",v=" + std::to_string(image.height) + ",o=z,q=2,";
    std::string out;
    for (std::size_t at = 0; at < payload.size(); at += ChunkSize) {
        // m=1 announces more chunks and m=0 ends the image. A payload of 5000 characters goes out
        // as 4096 with m=1 and 904 with m=0; one of exactly 4096 is a single chunk with m=0.
        const bool last = at + ChunkSize >= payload.size();
        out += "\x1b_G";
        if (at == 0) out += first;
        out += last ? "m=0;" : "m=1;";
        out.append(payload, at, ChunkSize);
        out += "\x1b\\";
    }
    return out;
}

} // namespace termimage
