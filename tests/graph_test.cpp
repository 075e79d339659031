// The graphics library: driver registration, entering and leaving the mode, and Line.
#include "fixture.h"

#include <cstring>
#include <unistd.h>

namespace {

// Registration checks for a process that has registered nothing yet; the exit code tells
// which check failed.
[[noreturn]] void RegistrationChecks() {
    {
        std::uint8_t image[32];
        std::memcpy(image, EgaVgaDriver, 14);
        image[0] = 'X';
        if (RegisterBGIdriver(image) != grInvalidDriver) std::exit(1);
        std::memcpy(image, EgaVgaDriver, 14);
        image[4] = 3; // a later format version
        if (RegisterBGIdriver(image) != grInvalidVersion) std::exit(2);
        std::memcpy(image, EgaVgaDriver, 14);
        std::memcpy(image + 7, "HERCUL", 6);
        if (RegisterBGIdriver(image) != grInvalidDriver) std::exit(3);
        image[6] = 0; // no name
        if (RegisterBGIdriver(image) != grInvalidDriver) std::exit(4);
        // None of the refusals registered anything: InitGraph finds no driver.
        UseMemoryDisplay(true);
        std::int16_t driver = VGA, mode = VGAHi;
        InitGraph(driver, mode, "");
        if (GraphActive() || driver != grFileNotFound || GraphResult() != grFileNotFound)
            std::exit(5);
        if (RegisterBGIdriver(EgaVgaDriver) < 0) std::exit(6);
        driver = VGA;
        InitGraph(driver, mode, "");
        if (!GraphActive()) std::exit(7);
        if (RegisterBGIdriver(EgaVgaDriver) != grError) std::exit(8); // graphics active
        std::exit(0);
    }
}

TEST(RegisterBGIdriver, AcceptsTheBuiltInDriverAndRefusesEverythingElse) {
    EXPECT_EXIT(RegistrationChecks(), ::testing::ExitedWithCode(0), "");
}

TEST(InitGraph, EntersTheModeWithABlankScreenColour15AndTheVgaNumbers) {
    EnterMemoryGraphics();
    SetColor(3);
    Line(0, 0, 639, 479);
    CloseGraph();
    EXPECT_FALSE(GraphActive());
    std::int16_t driver = Detect, mode = 0;
    InitGraph(driver, mode, "");
    ASSERT_TRUE(GraphActive());
    EXPECT_EQ(driver, VGA);
    EXPECT_EQ(mode, VGAHi);
    EXPECT_EQ(GetColor(), 15);
    for (std::uint8_t p : ScreenPixels())
        ASSERT_EQ(p, 0);
}

TEST(InitGraph, RefusesOtherDriversAndModes) {
    struct Case {
        std::int16_t driver, mode, result;
    };
    const Case cases[] = {
        {3, 1, grInvalidDriver}, // EGA
        {-1, VGAHi, grInvalidDriver},
        {VGA, 1, grInvalidMode},
        {VGA, 3, grInvalidMode},
    };
    EnterMemoryGraphics();
    for (const Case& c : cases) {
        std::int16_t driver = c.driver, mode = c.mode;
        InitGraph(driver, mode, "");
        EXPECT_FALSE(GraphActive()) << c.driver << "/" << c.mode;
        EXPECT_EQ(driver, c.result) << c.driver << "/" << c.mode;
        EXPECT_EQ(GraphResult(), c.result) << c.driver << "/" << c.mode;
    }
}

TEST(Graph, DrawingAfterCloseGraphIsTheGraphicsError) {
    EnterMemoryGraphics();
    CloseGraph();
    CloseGraph(); // a second close does nothing
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Line(0, 0, 1, 1);
        },
        ::testing::ExitedWithCode(1),
        "^BGI Error: Graphics not initialized \\(use InitGraph\\)" CONSOLE_LINE_END "$");
}

// Line draws exactly the screen's clipped line for any signed 16-bit ends, in the current
// colour: each line is compared with the screen's own drawing of it, then erased.
TEST(Graph, LineDrawsTheClippedLineForAnySigned16BitEnds) {
    EnterMemoryGraphics();
    const std::int16_t ends[] = {-32768, -1, 0, 1, 479, 480, 639, 640, 32767};
    screen::Pixels expected{};
    for (std::int16_t x1 : ends)
        for (std::int16_t y1 : ends)
            for (std::int16_t x2 : ends)
                for (std::int16_t y2 : ends) {
                    SetColor(13);
                    Line(x1, y1, x2, y2);
                    screen::DrawLine(expected, x1, y1, x2, y2, 13);
                    ASSERT_EQ(ScreenPixels(), expected)
                        << "(" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")";
                    SetColor(0);
                    Line(x1, y1, x2, y2);
                    screen::DrawLine(expected, x1, y1, x2, y2, 0);
                }
}

} // namespace
