/*
 * Encodes a picture of one-byte palette indices as a PNG held in memory, through libpng. The
 * output string is libpng's I/O pointer and the error string its error pointer, so the callbacks
 * reach both without globals. An error in libpng runs OnError, which stores the message and jumps
 * back to the setjmp in EncodePalette; that branch frees the structs and empties the output.
 * Header settings come first, then the rows from top to bottom, then the end chunk.
 */
#include "pngimage.h"

#include <algorithm>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace pngimage {
namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void Flush(png_structp) {}

// Must not return, since libpng can't go on after an error. The message is copied before the jump.
void OnError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

} // namespace

bool EncodePalette(screen::Indexed image, int scale, std::string& png, std::string& error) {
    png.clear();
    // Everything with a destructor exists before setjmp: libpng's errors jump back to it.
    std::vector<png_byte> row(scale > 1 ? static_cast<std::size_t>(image.width) * scale : 0);
    png_color palette[screen::Transparent + 1] = {};
    png_byte alpha[screen::Transparent + 1] = {}; // the transparent entry's stays 0
    for (std::size_t i = 0; i < screen::Palette.size(); ++i) {
        palette[i] = {screen::Palette[i].r, screen::Palette[i].g, screen::Palette[i].b};
        alpha[i] = 255;
    }
    const int entries =
        image.transparent ? screen::Transparent + 1 : static_cast<int>(screen::Palette.size());
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
    png_infop info = writer ? png_create_info_struct(writer) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&writer, nullptr);
        error = "out of memory";
        return false;
    }
    // Zero on the first pass, 1 when OnError jumps here. `writer` and `info` don't change after
    // this point, so their values still hold after the jump.
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        png.clear();
        return false;
    }
    png_set_write_fn(writer, &png, Append, Flush);
    // Lifts libpng's default limit of a million pixels per side, which a large scale could pass.
    png_set_user_limits(writer, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Hatching is runs of one index on rows of another: run-length matching compresses it
    // four times as fast as the default search, into files about a fifth larger.
    png_set_compression_strategy(writer, Z_RLE);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(image.width) * scale,
                 static_cast<png_uint_32>(image.height) * scale, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(writer, info, palette, entries);
    // libpng wants this after the palette and before the pixel data; an opaque picture gets no
    // alpha table.
    if (image.transparent) png_set_tRNS(writer, info, alpha, entries, nullptr);
    png_write_info(writer, info);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.pixels + static_cast<std::size_t>(y) * image.width;
        // `row` is empty at scale 1, so the picture's own rows go out directly.
        if (scale == 1) {
            png_write_row(writer, from);
            continue;
        }
        // At scale 3, indices 5 7 become 5 5 5 7 7 7, and that row is written three times.
        png_byte* to = row.data();
        for (int x = 0; x < image.width; ++x, to += scale)
            std::fill(to, to + scale, from[x]);
        for (int copy = 0; copy < scale; ++copy)
            png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    return true;
}

} // namespace pngimage
