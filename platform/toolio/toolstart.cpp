/*
 * Serves POSIX systems, where arguments need no conversion and notes and text go straight to C
 * streams.
 */
#include "platform/toolstart.h"

#include <cstdio>

namespace toolstart {

std::vector<std::string> Arguments(int argc, char** argv) {
    // With argc 0 both offsets are 0, giving an empty list; argc 3 yields argv[1] and argv[2].
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

bool HasOwnConsole() { return false; }

void ShowNote(std::string_view /*title*/, std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

bool WriteText(int fd, std::string_view text) {
    std::FILE* stream = fd == 2 ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), stream);
    // The stream's error flag is sticky, so an earlier failed write also gives false.
    return std::fflush(stream) == 0 && !std::ferror(stream);
}

} // namespace toolstart
