#include "platform/diagnostics.h"

#include "platform/ttyio.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace diagnostics {
namespace {

std::mutex guard; // of the two below: notes come from the background job too
bool held = false;
std::string kept; // the notes held, each with its line end

void Write(const std::string& text) {
    // One write in the common case, so lines do not interleave; nowhere to write means the
    // notes are lost and the run goes on.
    const waiting::Handle err = ttyio::StandardError();
    if (err != waiting::NoHandle) ttyio::WriteAll(err, text);
}

} // namespace

bool On() {
    const char* value = std::getenv("FONTDEMO_DEBUG");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void Note(std::string_view line) {
    if (!On()) return;
    std::string text = "fontdemo: ";
    text += line;
    text += '\n';
    const std::lock_guard lock(guard);
    if (held) {
        kept += text;
    } else {
        Write(text);
    }
}

void Hold() {
    static bool releaseAtExit = false; // notes held when the program ends are still written
    if (!releaseAtExit) releaseAtExit = std::atexit(Release) == 0;
    const std::lock_guard lock(guard);
    held = true;
}

void Release() {
    const std::lock_guard lock(guard);
    held = false;
    if (!kept.empty()) Write(kept);
    kept.clear();
}

} // namespace diagnostics
