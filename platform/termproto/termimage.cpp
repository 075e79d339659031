#include "platform/termimage.h"

#include <sixel.h>
#include <zlib.h>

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
    std::string out;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    // libsixel takes both the palette and the pixels as writable buffers.
    std::array<unsigned char, screen::PaletteBytes.size()> palette = screen::PaletteBytes;
    std::vector<unsigned char> indices(pixels.begin(), pixels.end());
    bool ok = SIXEL_SUCCEEDED(sixel_output_new(&output, Collect, &out, nullptr)) &&
              SIXEL_SUCCEEDED(
                  sixel_dither_new(&dither, static_cast<int>(screen::Palette.size()), nullptr));
    if (ok) {
        sixel_output_set_8bit_availability(output, 0); // 7-bit escapes only
        sixel_dither_set_palette(dither, palette.data());
        sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
        sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
        ok = SIXEL_SUCCEEDED(
            sixel_encode(indices.data(), screen::Width, screen::Height, 8, dither, output));
    }
    if (dither) sixel_dither_unref(dither);
    if (output) sixel_output_unref(output);
    if (!ok) out.clear();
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
    std::string rgb(static_cast<std::size_t>(screen::PixelCount) * 3, '\0');
    screen::ToRgb(pixels, reinterpret_cast<std::uint8_t*>(rgb.data()));
    uLongf size = compressBound(static_cast<uLong>(rgb.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(rgb.data()), static_cast<uLong>(rgb.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    packed.resize(size);
    const std::string payload = Base64(packed);
    std::string out;
    for (std::size_t at = 0; at < payload.size(); at += ChunkSize) {
        const bool last = at + ChunkSize >= payload.size();
        out += "\x1b_G";
        if (at == 0) out += "a=T,f=24,s=640,v=480,o=z,q=2,";
        out += last ? "m=0;" : "m=1;";
        out.append(payload, at, ChunkSize);
        out += "\x1b\\";
    }
    return out;
}

} // namespace termimage
