// A record of the platform calls that drawing makes (SetColor, Line, Random), for tests
// that check which calls a drawing operation makes and in which order. Off unless a test
// turns it on; it then costs one vector append per call.
#pragma once

#include <cstdint>
#include <vector>

namespace calltrace {

enum class Op : std::uint8_t { SetColor, Line, Random };

struct Call {
    Op op;
    int a = 0, b = 0, c = 0, d = 0; // SetColor: a = colour; Line: x1 y1 x2 y2;
                                    // Random: a = n, b = result
    bool operator==(const Call&) const = default;
};

// Starts a fresh record.
void Start();
// Ends recording and returns what was recorded since Start.
std::vector<Call> Stop();

// True while recording.
inline bool recording = false;

// Appends a call (out of line: only reached while recording).
void Append(const Call& call);

// Appends a call while recording; does nothing otherwise.
inline void Record(const Call& call) {
    if (recording) Append(call);
}

} // namespace calltrace
