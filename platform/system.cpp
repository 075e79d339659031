/*
 * Keeps the generator state and one pending console line for the program. Text gathers in
 * pendingLine until WriteLineEnd or Halt hands it to the console. A failed line write only sets
 * outputError, which CheckOutput later turns into exit code 101.
 */
#include "system.h"

#include "calltrace.h"
#include "console.h"
#include "timeofday.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
std::uint32_t randSeed = 0;
std::string pendingLine;
bool outputError = false;
} // namespace

std::uint16_t Random(std::uint16_t n) {
    randSeed = randSeed * 134775813u + 1u;
    // The high half of the 48-bit product scales the state to 0..n-1: state 0x80000000 with n = 10
    // gives 5, and n = 0 gives 0.
    auto value = static_cast<std::uint16_t>((std::uint64_t{randSeed} * n) >> 32);
    calltrace::Record({calltrace::Op::Random, n, value});
    return value;
}

void Randomize() { randSeed = TimeOfDayState(); }

std::uint32_t GetRandSeed() { return randSeed; }
void SetRandSeed(std::uint32_t state) { randSeed = state; }

void SystemInit() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = open("/dev/null", O_RDWR); // takes the lowest free number: fd
        if (null != fd && null >= 0) close(null);
        if (fd == STDOUT_FILENO) console::NoteStandardOutputClosed();
    }
}

void WriteText(std::string_view text) { pendingLine.append(text); }

void WriteLineEnd() {
    pendingLine.append("\r\n");
    if (!console::Write(pendingLine)) outputError = true;
    pendingLine.clear();
    console::ActOnBreak();
}

void CheckOutput() {
    if (!outputError) return;
    // Cleared first, so the error is reported once.
    outputError = false;
    std::fputs("Runtime error 101: the console output could not be written\n", stderr);
    Halt(101);
}

void Halt(std::uint8_t code) {
    // An unfinished line still has to go out before the console is restored.
    if (!pendingLine.empty()) {
        console::Write(pendingLine);
        pendingLine.clear();
    }
    console::Restore();
    std::exit(code);
}
