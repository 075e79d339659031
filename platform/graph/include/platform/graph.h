// The graphics library (`Graph`): the 640 x 480 16-colour mode on the in-memory screen,
// shown on the first display that can be had (window, kernel display, pixel-graphics
// terminal). Drawing writes only the in-memory screen and never depends on the display.
//
// Only the operations the program needs exist: driver registration, entering and leaving
// the mode, the current colour and solid one-pixel lines on the whole-screen viewport with
// clipping on. Drawing while graphics is inactive writes "BGI Error: Graphics not
// initialized (use InitGraph)" on the console and ends the program with exit code 1.
#pragma once

#include "platform/screen.h"

#include <cstdint>
#include <string_view>

// Driver and mode numbers, and results (negative values are errors).
inline constexpr std::int16_t Detect = 0;
inline constexpr std::int16_t VGA = 9;
inline constexpr std::int16_t VGAHi = 2; // 640 x 480, 16 colours
inline constexpr std::int16_t grOk = 0;
inline constexpr std::int16_t grNotDetected = -2;
inline constexpr std::int16_t grFileNotFound = -3;
inline constexpr std::int16_t grInvalidDriver = -4;
inline constexpr std::int16_t grInvalidMode = -10;
inline constexpr std::int16_t grError = -11;
inline constexpr std::int16_t grInvalidVersion = -18;

// The built-in EGAVGA display driver image: a signature, a format version, the name.
extern const std::uint8_t EgaVgaDriver[];

// Registers a driver image. Returns the driver number (>= 0), or grError while graphics
// is active, grInvalidVersion for an image of an unsupported format version, and
// grInvalidDriver for anything that is not a driver image or names an unknown driver.
std::int16_t RegisterBGIdriver(const void* driver);

// Enters graphics mode through a registered driver (Detect or VGA, mode VGAHi); never
// reads a file. On success: whole screen colour 0, current colour 15, position (0, 0),
// `driver` and `mode` set to the mode entered. On failure graphics stays inactive,
// `driver` holds the error code, and GraphResult tells it.
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path);

// The result of the last InitGraph or RegisterBGIdriver, then grOk until the next error.
std::int16_t GraphResult();

// Selects the drawing colour; only the low four bits take effect.
void SetColor(std::uint16_t color);

// Draws from (x1, y1) to (x2, y2), both ends included, in the current colour, overwriting,
// clipped to the screen. Does not move the current position.
void Line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

// Leaves graphics mode: closes the display and makes graphics inactive. Does nothing while
// graphics is inactive.
void CloseGraph();

// The caption that a window display shows: the program's name for itself. Takes effect at
// the next InitGraph; empty until set.
void SetWindowCaption(std::string_view caption);

// The in-memory screen (all colour 0 before the first InitGraph), for tests and tools.
const screen::Pixels& ScreenPixels();
