#include "pngimage.h"

#include <png.h>

namespace pngimage {
namespace {

bool Failed(png_image& image, std::string& error) {
    error = image.message;
    png_image_free(&image);
    return false;
}

} // namespace

bool WriteScreen(const std::string& path, const screen::Pixels& pixels, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = screen::Width;
    image.height = screen::Height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(screen::Palette.size());
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), screen::Width,
                                 screen::PaletteBytes.data())) {
        return Failed(image, error);
    }
    return true;
}

bool WriteRgb(const std::string& path, const RgbImage& rgb, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(rgb.width);
    image.height = static_cast<png_uint_32>(rgb.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.rgb.data(), 0, nullptr)) {
        return Failed(image, error);
    }
    return true;
}

bool ReadRgb(const std::string& path, RgbImage& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return Failed(image, error);
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        return Failed(image, error);
    }
    return true;
}

RgbImage ScreenToRgb(const screen::Pixels& pixels) {
    RgbImage image{screen::Width, screen::Height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(screen::PixelCount) * 3)};
    screen::ToRgb(pixels, image.rgb.data());
    return image;
}

} // namespace pngimage
