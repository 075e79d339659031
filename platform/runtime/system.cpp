// The runtime's own logic, the same on every system; the clock and the standard handles
// are the system's (system_posix.cpp).
#include "platform/system.h"

#include "hatchfont/render.h"
#include "platform/console.h"
#include "platform/diagnostics.h"

#include <cstdio>
#include <string>

namespace {
std::uint32_t randSeed = 0;
std::string pendingLine;
bool outputError = false;
} // namespace

std::uint16_t Random(std::uint16_t n) {
    randSeed = hatchfont::NextState(randSeed);
    // Widened to 64 bits, the product cannot overflow; its upper half scales the state to the
    // range: state 0x80000000 with n = 10 gives 5.
    return static_cast<std::uint16_t>((std::uint64_t{randSeed} * n) >> 32);
}

void Randomize() {
    randSeed = TimeOfDayState();
    if (diagnostics::On())
        diagnostics::Note("random generator state " + std::to_string(randSeed) +
                          " (from the time of day)");
}

std::uint32_t GetRandSeed() { return randSeed; }
void SetRandSeed(std::uint32_t state) { randSeed = state; }

void WriteText(std::string_view text) { pendingLine.append(text); }

void WriteLineEnd() {
    pendingLine.append("\r\n");
    // A failure is only remembered here, and the line is dropped all the same; CheckOutput reports
    // it later.
    if (!console::Write(pendingLine)) outputError = true;
    pendingLine.clear();
    // Comes last because a pending break ends the program: by now the line has been sent and
    // cleared.
    console::ActOnBreak();
}

void CheckOutput() {
    if (!outputError) return;
    outputError = false;
    std::fputs("Runtime error 101: the console output could not be written\n", stderr);
    Halt(101);
}

void Halt(std::uint8_t code) {
    if (!pendingLine.empty()) {
        // The result is ignored: the process ends next with the caller's code, whether or not the
        // rest got out.
        console::Write(pendingLine);
        pendingLine.clear();
    }
    console::Exit(code);
}
