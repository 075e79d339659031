#include "calltrace.h"

#include <utility>

// The linker's names for the wrapped functions (Itanium C++ ABI): SetColor(unsigned short),
// Line(short, short, short, short) and Random(unsigned short). --wrap=NAME sends every
// reference to NAME from other object files to __wrap_NAME; __real_NAME is the original.
extern "C" {
void __real__Z8SetColort(std::uint16_t color);
void __real__Z4Linessss(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
std::uint16_t __real__Z6Randomt(std::uint16_t n);
}

namespace calltrace {
namespace {
bool recording = false;
std::vector<Call> calls;

void Record(const Call& call) {
    if (recording) calls.push_back(call);
}
} // namespace

void Start() {
    calls.clear();
    recording = true;
}

std::vector<Call> Stop() {
    recording = false;
    return std::exchange(calls, {});
}

} // namespace calltrace

extern "C" {
void __wrap__Z8SetColort(std::uint16_t color) {
    calltrace::Record({calltrace::Op::SetColor, color});
    __real__Z8SetColort(color);
}

void __wrap__Z4Linessss(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    calltrace::Record({calltrace::Op::Line, x1, y1, x2, y2});
    __real__Z4Linessss(x1, y1, x2, y2);
}

std::uint16_t __wrap__Z6Randomt(std::uint16_t n) {
    const std::uint16_t value = __real__Z6Randomt(n);
    calltrace::Record({calltrace::Op::Random, n, value});
    return value;
}
}
