// The FONTDEMO_DEBUG notes on Windows: to the standard error handle.
#include "platform/diagnostics.h"

#include "platform/ttyio.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace diagnostics {

bool On() {
    const char* value = std::getenv("FONTDEMO_DEBUG");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void Note(std::string_view line) {
    // The environment is looked up for each note, so a note costs little more than that while they
    // are off.
    if (!On()) return;
    std::string text = "fontdemo: ";
    text += line;
    text += '\n';
    // Fetched afresh for each note; a null handle (none set) or INVALID_HANDLE_VALUE (the lookup
    // failed) drops it silently.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) ttyio::WriteAll(err, text);
}

} // namespace diagnostics
