#include "platform/diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace diagnostics {

bool On() {
    const char* value = std::getenv("FONTDEMO_DEBUG");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void Note(std::string_view line) {
    if (!On()) return;
    std::string text = "fontdemo: ";
    text += line;
    text += '\n';
    std::string_view left = text;
    while (!left.empty()) { // one write in the common case, so lines do not interleave
        ssize_t n = write(STDERR_FILENO, left.data(), left.size());
        if (n > 0) {
            left.remove_prefix(static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return; // nowhere to write: the notes are lost, the run goes on
        }
    }
}

} // namespace diagnostics
