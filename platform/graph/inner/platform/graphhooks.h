// Inside the platform, and for tests, benchmarks and fuzzers only: what they ask of the
// graphics library beyond the program's operations (graph.h), beside it. The program's own modules
// cannot reach this header; nothing here changes how the program draws.
#pragma once

#include <cstdint>

// With `on`, InitGraph opens the memory-only display, which shows nothing, instead of
// looking for a real one. The demo program never sets it.
void UseMemoryDisplay(bool on);

// True while graphics mode is active.
bool GraphActive();

// The current colour, 0-15.
std::uint8_t GetColor();
