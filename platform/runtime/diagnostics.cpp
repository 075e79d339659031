#include "platform/diagnostics.h"

#include "platform/ttyio.h"

#include <cstdlib>
#include <cstring>
#include <string>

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
    // One write in the common case, so lines do not interleave; nowhere to write means the
    // notes are lost and the run goes on.
    const waiting::Handle err = ttyio::StandardError();
    if (err != waiting::NoHandle) ttyio::WriteAll(err, text);
}

} // namespace diagnostics
