// Comparing a screen with an expected PNG image. A mismatch fails the test and writes the
// actual image and a diff (mismatching pixels in magenta over the dimmed expected image)
// to GOLDEN_OUTPUT_DIR, with their paths and the command that records the expected images
// anew (GOLDEN_UPDATE_COMMAND). Both macros are set by the build.
#pragma once

#include "pngimage.h"
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

// Compares `actual` with the PNG at `expectedPath`; `name` names the written images.
inline void ExpectMatchesGolden(const screen::Pixels& actual, const std::string& expectedPath,
                                const std::string& name) {
    pngimage::RgbImage expected;
    std::string error;
    ASSERT_TRUE(pngimage::ReadRgb(expectedPath, expected, error))
        << expectedPath << ": " << error << "\n  to record the expected images, run\n    "
        << GOLDEN_UPDATE_COMMAND;
    pngimage::RgbImage got = pngimage::ScreenToRgb(actual);
    ASSERT_EQ(expected.width, got.width);
    ASSERT_EQ(expected.height, got.height);
    int mismatches = 0, firstX = -1, firstY = -1;
    pngimage::RgbImage diff = expected;
    for (std::size_t i = 0; i < got.rgb.size(); i += 3) {
        bool same =
            std::equal(got.rgb.begin() + i, got.rgb.begin() + i + 3, expected.rgb.begin() + i);
        for (int c = 0; c < 3; ++c)
            diff.rgb[i + c] = static_cast<std::uint8_t>(diff.rgb[i + c] / 4);
        if (!same) {
            if (mismatches++ == 0) {
                firstX = static_cast<int>(i / 3 % screen::Width);
                firstY = static_cast<int>(i / 3 / screen::Width);
            }
            diff.rgb[i] = 255;
            diff.rgb[i + 1] = 0;
            diff.rgb[i + 2] = 255;
        }
    }
    if (mismatches == 0) return;
    std::filesystem::create_directories(GOLDEN_OUTPUT_DIR);
    std::string actualPath = std::string(GOLDEN_OUTPUT_DIR) + "/" + name + ".actual.png";
    std::string diffPath = std::string(GOLDEN_OUTPUT_DIR) + "/" + name + ".diff.png";
    pngimage::WriteRgb(actualPath, got, error);
    pngimage::WriteRgb(diffPath, diff, error);
    ADD_FAILURE() << name << ": " << mismatches << " pixels differ from " << expectedPath
                  << ", the first at (" << firstX << ", " << firstY << ")\n  actual: " << actualPath
                  << "\n  diff:   " << diffPath
                  << "\n  if the change is intended, record the expected images anew with\n    "
                  << GOLDEN_UPDATE_COMMAND;
}
