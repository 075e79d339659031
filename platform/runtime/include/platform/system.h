// The runtime (`System`): the pseudo-random generator, text output to the standard output
// with its output check, and `Halt`.
//
// Text output goes wherever the console has bound the standard output (see crt.h); this
// module neither opens nor configures the terminal.
#pragma once

#include <cstdint>
#include <string_view>

// The runtime's start-up: makes sure the standard input, output and error are open (on
// /dev/null where one was closed), so that nothing opened later takes their numbers;
// writing to a standard output that was closed is then a write error. Call first.
void SystemInit();

// Advances the generator one step (the font's step, hatchfont::NextState: state =
// state * 134775813 + 1 mod 2^32) and returns floor(state * n / 2^32), which lies in
// 0 .. n-1 (0 for n = 0).
std::uint16_t Random(std::uint16_t n);

// Seeds the generator from the local time of day, to the hundredth of a second.
void Randomize();

// Appends `text`, unpadded, to the standard output's pending line.
void WriteText(std::string_view text);

// Appends the line end (CR LF) and sends the pending line to the console.
void WriteLineEnd();

// Returns when no output error is pending; otherwise reports the error on the standard
// error and ends the program with exit code 101, the runtime's code for a failed write.
void CheckOutput();

// Sends any pending output, gives the console back and ends the process with `code`.
[[noreturn]] void Halt(std::uint8_t code);

// ---- For tests and tools -------------------------------------------------------------

// The generator state, 0 until seeded.
std::uint32_t GetRandSeed();
void SetRandSeed(std::uint32_t state);

// The generator state that seeding now gives: the local time of day, to the hundredth.
std::uint32_t TimeOfDayState();

// The generator state that seeding at the given time of day gives:
// bits 0-7 minute, 8-15 hour, 16-23 hundredths, 24-31 second.
constexpr std::uint32_t TimeOfDaySeed(unsigned hour, unsigned minute, unsigned second,
                                      unsigned hundredths) {
    return ((second & 0xFFu) << 24) | ((hundredths & 0xFFu) << 16) | ((hour & 0xFFu) << 8) |
           (minute & 0xFFu);
}
