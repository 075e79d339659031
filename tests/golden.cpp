/*
 * Compares pictures that tests produce, PNG or SVG, with recorded ones and reports a test failure
 * when they differ. Pictures meet as packed RGBA, four bytes a pixel, whether they come from a
 * PNG, a screen of palette indexes or an SVG's rectangles. A mismatch leaves the actual picture in
 * the output directory, joined by a diff image when both pictures have one size. Equal input
 * returns before anything is written.
 */
#include "golden.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace golden {
namespace {

// Finishes reading an image whose header `image` has read, as 8-bit RGBA.
bool FinishRead(png_image& image, Rgba& out, std::string& error) {
    // The format must be set before the buffer is sized, because PNG_IMAGE_SIZE derives the byte
    // count from it: width x height x 4 here.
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

// Creates the directory on each call, so a caller can open the returned path at once; a directory
// that already exists is no error.
std::string OutputPath(const std::string& name, const std::string& suffix) {
    std::filesystem::create_directories(GOLDEN_OUTPUT_DIR);
    return std::string(GOLDEN_OUTPUT_DIR) + "/" + name + suffix;
}

// Writes the diff of two pictures of one size: mismatching pixels in magenta over the
// dimmed expected picture. Says how many pixels differ, the first of them, and where the
// diff went.
std::string WriteDiff(const Rgba& actual, const Rgba& expected, const std::string& name) {
    Rgba diff = expected;
    int mismatches = 0, firstX = -1, firstY = -1;
    for (std::size_t i = 0; i < diff.rgba.size(); i += 4) {
        // Compares all four bytes, so a difference in alpha alone counts. It reads the two inputs
        // rather than `diff`, whose colours are overwritten as the loop goes.
        const bool same = std::equal(actual.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                     actual.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                     expected.rgba.begin() + static_cast<std::ptrdiff_t>(i));
        // Dimming to a quarter (255 becomes 63) keeps the picture recognisable while the magenta
        // stands out; full alpha makes transparent pixels visible too.
        for (std::size_t c = 0; c < 3; ++c)
            diff.rgba[i + c] = static_cast<std::uint8_t>(diff.rgba[i + c] / 4);
        diff.rgba[i + 3] = 255;
        if (same) continue;
        if (mismatches++ == 0) {
            // `i` counts bytes. At width 640, i = 5128 is pixel 1282, which is x = 2, y = 2.
            firstX = static_cast<int>(i / 4 % static_cast<std::size_t>(diff.width));
            firstY = static_cast<int>(i / 4 / static_cast<std::size_t>(diff.width));
        }
        diff.rgba[i] = 255;
        diff.rgba[i + 1] = 0;
        diff.rgba[i + 2] = 255;
    }
    const std::string diffPath = OutputPath(name, ".diff.png");
    std::string error;
    if (!WritePngFile(diffPath, diff, error)) return "no diff: " + diffPath + ": " + error;
    // Reached when two SVG texts differ but draw alike.
    if (mismatches == 0) return "the same pixels\n  diff:   " + diffPath;
    return std::to_string(mismatches) + " pixels differ, the first at (" + std::to_string(firstX) +
           ", " + std::to_string(firstY) + ")\n  diff:   " + diffPath;
}

std::string SizeOf(const Rgba& picture) {
    return std::to_string(picture.width) + " x " + std::to_string(picture.height);
}

// What differs between two pictures, with the diff image written when they have one size.
std::string Difference(const Rgba& actual, const Rgba& expected, const std::string& name) {
    // WriteDiff walks both pictures with the expected one's byte count, so unequal sizes must stop
    // here.
    if (actual.width != expected.width || actual.height != expected.height)
        return "the size is " + SizeOf(actual) + ", not " + SizeOf(expected);
    return WriteDiff(actual, expected, name);
}

// A file that cannot be opened reads as an empty string, which ExpectSameSvg takes as a missing
// expected picture. Binary mode keeps line endings as they are, since the texts are compared byte
// for byte.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ADD_FAILURE is not fatal: the calling test goes on and can report further pictures.
void Fail(const std::string& name, const std::string& expectedPath, const std::string& detail,
          const std::string& actualPath) {
    ADD_FAILURE() << name << ": not " << expectedPath << ": " << detail
                  << "\n  actual: " << actualPath
                  << "\n  if the change is intended, record the expected pictures anew with\n    "
                  << UpdateCommand << "\n  and review the changed pictures before committing them";
}

} // namespace

bool ReadPng(const void* data, std::size_t size, Rgba& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        error = image.message;
        return false;
    }
    return FinishRead(image, out, error);
}

bool ReadPngFile(const std::string& path, Rgba& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    return FinishRead(image, out, error);
}

bool WritePngFile(const std::string& path, const Rgba& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows are packed, so `rgba` must hold width x height
    // x 4 bytes.
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr)) {
        error = image.message;
        return false;
    }
    return true;
}

Rgba FromScreen(const screen::Pixels& pixels) {
    Rgba out{screen::Width, screen::Height, {}};
    out.rgba.reserve(static_cast<std::size_t>(screen::PixelCount) * 4);
    for (std::uint8_t index : pixels) {
        // The low four bits choose the colour: 0x1F is drawn as entry 15.
        const screen::Rgb& c = screen::Palette[index & 0x0F];
        out.rgba.insert(out.rgba.end(), {c.r, c.g, c.b, 255});
    }
    return out;
}

bool WriteScreenPng(const std::string& path, const screen::Pixels& pixels, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = screen::Width;
    image.height = screen::Height;
    // With this format each pixel stays a one-byte index and the colour map is read as R, G, B
    // triplets, so nothing is expanded to RGBA first.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(screen::Palette.size());
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), screen::Width,
                                 screen::PaletteBytes.data())) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

// Draws the small part of SVG that these patterns describe, one element per line. Apart from the
// size, a pattern must match the whole line, so an indented element or lower-case hex digits are
// passed over. Later rectangles cover earlier ones, and without a viewBox line the result is an
// empty picture.
Rgba SvgPixels(const std::string& svg) {
    static const std::regex size("<svg [^>]*viewBox=\"0 0 ([0-9]+) ([0-9]+)\"");
    static const std::regex background("<rect width=\"[0-9]+\" height=\"[0-9]+\" "
                                       "fill=\"#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})\"/>");
    static const std::regex group("<g fill=\"#([0-9A-F]{2})([0-9A-F]{2})([0-9A-F]{2})\">");
    static const std::regex stroke(
        "<rect x=\"(-?[0-9]+)\" y=\"(-?[0-9]+)\" width=\"([0-9]+)\" height=\"1\"/>");
    Rgba out;
    std::array<std::uint8_t, 4> fill{};
    auto colour = [](const std::smatch& m) {
        std::array<std::uint8_t, 4> c{0, 0, 0, 255};
        // m[0] is the whole match, so the colour's parts start at m[1]: "FF", "80", "00" give 255,
        // 128, 0.
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = static_cast<std::uint8_t>(std::stoi(m[i + 1].str(), nullptr, 16));
        return c;
    };
    auto paint = [&](long long x0, long long y, long long width) {
        if (y < 0 || y >= out.height) return;
        // Clips to the picture, the right end exclusive: x0 = -2 with width 5 paints columns 0 to
        // 2.
        for (long long x = std::max(x0, 0LL); x < std::min(x0 + width, 0LL + out.width); ++x)
            std::copy(fill.begin(), fill.end(),
                      out.rgba.begin() + static_cast<std::ptrdiff_t>((y * out.width + x) * 4));
    };
    std::istringstream lines(svg);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, size)) {
            out.width = std::stoi(m[1].str());
            out.height = std::stoi(m[2].str());
            // The buffer must exist before anything is painted; until then the height is 0 and
            // `paint` returns at once.
            out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
        } else if (std::regex_match(line, m, background)) {
            fill = colour(m);
            for (int y = 0; y < out.height; ++y)
                paint(0, y, out.width);
        } else if (std::regex_match(line, m, group)) {
            // The colour holds for the strokes that follow, until another group or background
            // replaces it; a closing tag does not reset it.
            fill = colour(m);
        } else if (std::regex_match(line, m, stroke)) {
            paint(std::stoll(m[1].str()), std::stoll(m[2].str()), std::stoll(m[3].str()));
        }
    }
    return out;
}

void ExpectSamePng(const Rgba& actual, const std::string& expectedPath, const std::string& name) {
    Rgba expected;
    std::string error;
    // A failed read may already have set the size, so the picture is reset; width 0 then means
    // that there is nothing to compare with.
    if (!ReadPngFile(expectedPath, expected, error)) expected = {};
    if (actual == expected) return;
    const std::string actualPath = OutputPath(name, ".actual.png");
    if (!WritePngFile(actualPath, actual, error)) error = "not written: " + error;
    Fail(name, expectedPath,
         expected.width == 0 ? "no expected picture" : Difference(actual, expected, name),
         actualPath);
}

void ExpectSameSvg(const std::string& actual, const std::string& expectedPath,
                   const std::string& name) {
    const std::string expected = ReadText(expectedPath);
    // The text decides, not the drawing: SVGs with equal pixels but different bytes still fail.
    if (actual == expected) return;
    const std::string actualPath = OutputPath(name, ".actual.svg");
    std::ofstream(actualPath, std::ios::binary) << actual;
    std::string detail = expected.empty()
                             ? "no expected picture"
                             : Difference(SvgPixels(actual), SvgPixels(expected), name);
    // The first line that differs, for a change of text alone.
    std::istringstream a(actual), e(expected);
    std::string la, le;
    // Stops at the first differing line or when both texts end. Texts that differ just in a final
    // newline yield the same lines, so no line is added.
    for (int line = 1; !expected.empty(); ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreE = static_cast<bool>(std::getline(e, le));
        if (!moreA && !moreE) break;
        // Comparing the two flags tells an empty line from the end of a text.
        if (moreA != moreE || la != le) {
            // After a failed getline the string may still hold the previous line, so a text that
            // has ended is shown as empty.
            detail += "\n  line " + std::to_string(line) + ": '" + (moreA ? la : "") +
                      "', expected '" + (moreE ? le : "") + "'";
            break;
        }
    }
    Fail(name, expectedPath, detail, actualPath);
}

} // namespace golden
