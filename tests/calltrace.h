// A record of the platform calls that drawing makes (SetColor, Line, Random), for tests
// that check which calls a drawing operation makes and in which order.
//
// The platform knows nothing of it: a test program that links the `calltrace` target has
// its references to SetColor, Line and Random routed through recording wrappers by the
// linker (ld's --wrap), which then call the real functions. Calls made inside the
// platform's own object files are not seen; the program's calls are.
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

} // namespace calltrace
