// Golden images for tests: RGBA pictures read from and written to PNG, and a comparison that
// on a mismatch writes the actual image and a diff (mismatching pixels in magenta over a
// dimmed expected image) under GOLDEN_OUTPUT_DIR and fails with their paths and the
// command that updates the expected image.
#pragma once

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace golden {

// 8-bit RGBA, four bytes per pixel, row by row.
struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Rgba&) const = default;
};

// Finishes reading an image whose header `image` has read, as 8-bit RGBA.
inline bool FinishRead(png_image& image, Rgba& out, std::string& error) {
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

inline bool ReadPng(const void* data, std::size_t size, Rgba& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = image.message;
        return false;
    }
    return FinishRead(image, out, error);
}

inline bool ReadPngFile(const std::string& path, Rgba& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    return FinishRead(image, out, error);
}

inline bool WritePngFile(const std::string& path, const Rgba& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    return true;
}

// Compares `actual` with the expected picture, which was read from `expectedPath`.
inline void ExpectSame(const Rgba& actual, const Rgba& expected, const std::string& expectedPath,
                       const std::string& name, const std::string& updateCommand) {
    if (actual == expected) return;
    std::filesystem::create_directories(GOLDEN_OUTPUT_DIR);
    const std::string actualPath = std::string(GOLDEN_OUTPUT_DIR) + "/" + name + ".actual.png";
    const std::string diffPath = std::string(GOLDEN_OUTPUT_DIR) + "/" + name + ".diff.png";
    std::string error;
    WritePngFile(actualPath, actual, error);
    std::string detail;
    if (actual.width != expected.width || actual.height != expected.height) {
        detail = "the size is " + std::to_string(actual.width) + " x " +
                 std::to_string(actual.height) + ", not " + std::to_string(expected.width) + " x " +
                 std::to_string(expected.height);
    } else {
        Rgba diff = expected;
        int mismatches = 0, firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < diff.rgba.size(); i += 4) {
            const bool same = std::equal(actual.rgba.begin() + i, actual.rgba.begin() + i + 4,
                                         expected.rgba.begin() + i);
            for (int c = 0; c < 3; ++c)
                diff.rgba[i + c] = static_cast<std::uint8_t>(diff.rgba[i + c] / 4);
            diff.rgba[i + 3] = 255;
            if (same) continue;
            if (mismatches++ == 0) {
                firstX = static_cast<int>(i / 4 % static_cast<std::size_t>(diff.width));
                firstY = static_cast<int>(i / 4 / static_cast<std::size_t>(diff.width));
            }
            diff.rgba[i] = 255;
            diff.rgba[i + 1] = 0;
            diff.rgba[i + 2] = 255;
        }
        WritePngFile(diffPath, diff, error);
        detail = std::to_string(mismatches) + " pixels differ, the first at (" +
                 std::to_string(firstX) + ", " + std::to_string(firstY) +
                 ")\n  diff:   " + diffPath;
    }
    ADD_FAILURE() << name << ": not " << expectedPath << ": " << detail
                  << "\n  actual: " << actualPath
                  << "\n  if the change is intended, update the expected image with\n    "
                  << updateCommand;
}

} // namespace golden
