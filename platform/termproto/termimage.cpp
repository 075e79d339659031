#include "platform/termimage.h"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace termimage {
namespace {

constexpr std::size_t ChunkSize = 4096; // base64 bytes per kitty chunk, a multiple of 4

int Collect(char* data, int size, void* priv) {
    static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
    return size;
}

} // namespace

std::string Sixel(const screen::Pixels& pixels) {
    return Sixel(screen::Indexed{pixels.data(), screen::Width, screen::Height, false});
}

std::string Sixel(screen::Indexed image) {
    std::string out;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    // libsixel takes both the palette and the pixels as writable buffers. A transparent
    // image has one more entry, screen::Transparent, which libsixel leaves unpainted.
    std::array<unsigned char, 3 * (screen::Transparent + 1)> palette{};
    std::copy(screen::PaletteBytes.begin(), screen::PaletteBytes.end(), palette.begin());
    const int colours =
        image.transparent ? screen::Transparent + 1 : static_cast<int>(screen::Palette.size());
    std::vector<unsigned char> indices(
        image.pixels, image.pixels + static_cast<std::size_t>(image.width) * image.height);
    bool ok = SIXEL_SUCCEEDED(sixel_output_new(&output, Collect, &out, nullptr)) &&
              SIXEL_SUCCEEDED(sixel_dither_new(&dither, colours, nullptr));
    if (ok) {
        sixel_output_set_8bit_availability(output, 0); // 7-bit escapes only
        sixel_dither_set_palette(dither, palette.data());
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
        if (image.transparent) sixel_dither_set_transparent(dither, screen::Transparent);
        ok = SIXEL_SUCCEEDED(
            sixel_encode(indices.data(), image.width, image.height, 8, dither, output));
    }
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
    if (!ok) out.clear();
    // libsixel leaves the unpainted pixels out but does not say so: P2 = 1 keeps them
    // transparent, where the default paints them in the terminal's background colour.
    constexpr std::string_view Introducer = "\x1bPq";
    if (image.transparent && out.compare(0, Introducer.size(), Introducer) == 0)
        out.replace(0, Introducer.size(), "\x1bP0;1q");
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += Digits[v >> 18];
        out += Digits[(v >> 12) & 63];
        out += Digits[(v >> 6) & 63];
        out += Digits[v & 63];
    }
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
        const bool none = image.transparent && index == screen::Transparent;
        const screen::Rgb& c = screen::Palette[none ? 0 : index & 0x0F];
        *at++ = c.r;
        *at++ = c.g;
        *at++ = c.b;
        if (image.transparent) *at++ = none ? 0 : 255;
    }
    uLongf size = compressBound(static_cast<uLong>(colours.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(colours.data()),
                  static_cast<uLong>(colours.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.resize(size);
    const std::string payload = Base64(packed);
    const std::string first = "a=T,f=" + std::to_string(image.transparent ? 32 : 24) +
                              ",s=" + std::to_string(image.width) +
                              ",v=" + std::to_string(image.height) + ",o=z,q=2,";
    std::string out;
    for (std::size_t at = 0; at < payload.size(); at += ChunkSize) {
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
