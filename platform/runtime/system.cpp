#include "platform/system.h"

#include "platform/console.h"
#include "platform/diagnostics.h"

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
    return static_cast<std::uint16_t>((std::uint64_t{randSeed} * n) >> 32);
}

std::uint32_t TimeOfDayState() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDaySeed(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                         std::min(static_cast<unsigned>(local.tm_sec), 59u), // leap second
                         static_cast<unsigned>(now.tv_nsec / 10'000'000));
}

void Randomize() {
    randSeed = TimeOfDayState();
    if (diagnostics::On())
        diagnostics::Note("random generator state " + std::to_string(randSeed) +
                          " (from the time of day)");
}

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
    outputError = false;
    std::fputs("Runtime error 101: the console output could not be written\n", stderr);
    Halt(101);
}

void Halt(std::uint8_t code) {
    if (!pendingLine.empty()) {
        console::Write(pendingLine);
        pendingLine.clear();
    }
    console::Exit(code);
}
