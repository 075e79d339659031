// hatchtext: renders hatch-font text on the memory-only display and writes it as a PNG.
//
//   hatchtext --demo [--state N] -o FILE.png

#include "fontdemo/demoscreen.h"
#include "fontdemo/vgainit.h"
#include "platform/graph.h"
#include "platform/system.h"
#include "pngimage.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage =
    "Usage: hatchtext --demo [--state N] -o FILE.png\n"
    "Render hatch-font text and write it as a 640x480 PNG in the 16-colour palette.\n"
    "\n"
    "  --demo             draw the demonstration screen (its eight draw requests)\n"
    "  --state N          generator state before the first draw request, 0 to 4294967295,\n"
    "                     decimal or 0x-prefixed hexadecimal (default 0)\n"
    "  -o, --output FILE  the PNG file to write\n"
    "  -h, --help         show this help and exit\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "hatchtext: %s\nTry 'hatchtext --help' for more information.\n",
                 message.c_str());
    return ExitUsage;
}

bool ParseState(std::string_view text, std::uint32_t& state) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, state, base);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

} // namespace

int main(int argc, char** argv) {
    bool demo = false;
    std::uint32_t state = 0;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(Usage.data(), stdout);
            return ExitOk;
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--state") {
            const char* text = value();
            if (text == nullptr) return UsageError("option '--state' needs a value");
            if (!ParseState(text, state))
                return UsageError("invalid generator state '" + std::string(text) +
                                  "': expected 0 to 4294967295");
        } else if (arg == "-o" || arg == "--output") {
            const char* text = value();
            if (text == nullptr)
                return UsageError("option '" + std::string(arg) + "' needs a file");
            output = text;
        } else {
            return UsageError("unknown argument '" + std::string(arg) + "'");
        }
    }
    if (!demo) return UsageError("nothing to draw: give --demo");
    if (output.empty()) return UsageError("no output file: give -o FILE.png");

    UseMemoryDisplay(true);
    InitVga();
    SetRandSeed(state);
    DrawDemoScreen();

    std::string error;
    if (!pngimage::WriteScreen(output, ScreenPixels(), error)) {
        std::fprintf(stderr, "hatchtext: cannot write '%s': %s\n", output.c_str(), error.c_str());
        return ExitFailed;
    }
    return ExitOk;
}
