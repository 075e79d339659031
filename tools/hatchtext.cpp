// hatchtext: renders any text in the hatch font, or the demonstration screen, as a PNG or
// SVG file, as PNG on standard output, or on the terminal (inline pixel graphics where the
// terminal shows them, else Unicode braille characters).
//
//   hatchtext [OPTIONS] TEXT...
//   hatchtext [OPTIONS] --input FILE
//   hatchtext --demo [--state N] [--scale K] [-o FILE]

#include "picture.h"
#include "platform/atomicfile.h"
#include "platform/system.h"
#include "platform/termimage.h"
#include "platform/termquery.h"
#include "platform/toolstart.h"
#include "pngimage.h"
#include "svgimage.h"
#include "textcells.h"
#include "textinput.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// These values are promised to scripts in the Usage text below, so the two must change together.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Used both for reading and writing and for asking whether standard output is a terminal.
constexpr int StandardInput = 0; // descriptors
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;

// The usage text spells out this limit and the next as plain numbers, while the error messages are
// built from the constants, so a new limit needs an edit in the text too. Scaled sizes are
// multiplied in 64 bits in main before they are checked against what a picture may hold.
constexpr int MaxScale = 64;
constexpr int MaxMargin = 10000;

// One literal made of adjacent pieces, so the #ifdef blocks can swap the examples per platform.
// The defaults quoted here are those of the Options members.
constexpr std::string_view Usage =
    "Usage: hatchtext [OPTIONS] TEXT...\n"
    "       hatchtext [OPTIONS] -i FILE\n"
    "       hatchtext --demo [--state N] [--scale K] [-o FILE]\n"
    "Render text in the hatch font as a PNG or SVG file, or show it on the terminal.\n"
    "\n"
    "The words of TEXT are joined by single spaces, and a line feed in the text starts a\n"
    "new line, 45 pixels below the last; '-' as the only TEXT reads the text from standard\n"
    "input. The text is UTF-8 (a file or standard input may also be UTF-16 with its byte\n"
    "order mark; a leading UTF-8 byte order mark is skipped): every character takes 18\n"
    "pixels (plus the spacing); those that the font lacks (all but its 79 ASCII characters)\n"
    "are left blank and named on standard error. The picture holds every stroke, plus the\n"
    "margin on every side.\n"
    "\n"
    "Without -o the picture is shown on the terminal where the cursor is: pixel for pixel\n"
    "on a terminal that shows sixel or kitty graphics, else in Unicode braille characters.\n"
    "\n"
    "  -i, --input FILE      read the text from FILE instead of TEXT ('-': standard input)\n"
    "  -o, --output FILE     write FILE.png (8-bit palette PNG) or FILE.svg (a rectangle\n"
    "                        one pixel high for every stroke), whole or not at all;\n"
    "                        '-' writes PNG to standard output\n"
    "      --scale K         make every pixel K x K pixels, 1 to 64 (default 1)\n"
    "      --state N|time    generator state before the first stroke, 0 to 4294967295,\n"
    "                        decimal or 0x-prefixed hexadecimal (default 0: the same\n"
    "                        command gives the same picture); 'time' seeds it from the\n"
    "                        time of day, as the demo does\n"
    "      --color N         colour of the text, 0 to 15 (default 15, white)\n"
    "      --background N|none\n"
    "                        colour around it, 0 to 15 (default 0, black); 'none' leaves\n"
    "                        it transparent\n"
    "      --spacing S       extra pixels between characters, -32768 to 32767 (default 0)\n"
    "      --margin M        pixels around the strokes, 0 to 10000 (default 2)\n"
    "      --demo            draw the demo's 640 x 480 demonstration screen instead\n"
    "  -h, --help            show this help and exit"
#ifdef _WIN32
    " (also /?)"
#endif
    "\n"
    "      --version         show the version and exit\n"
    "\n"
    "Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,\n"
    "8 dark grey, 9 light blue, 10 light green, 11 light cyan, 12 light red,\n"
    "13 light magenta, 14 yellow, 15 white.\n"
    "\n"
    "Examples:\n"
#ifdef _WIN32
    // Command Prompt's quoting and commands.
    "  hatchtext \"Hello, World!\"\n"
    "  hatchtext --color 12 --scale 2 -o hello.png \"Hello, World!\"\n"
    "  type lines.txt | hatchtext --background none -o lines.svg -\n"
    "  hatchtext --input lines.txt -o lines.png\n"
    "  hatchtext \"Hatch!\" -o - > hatch.png\n"
#else
    "  hatchtext 'Hello, World!'\n"
    "  hatchtext --color 12 --scale 2 -o hello.png 'Hello, World!'\n"
    "  printf 'two\\nlines\\n' | hatchtext --background none -o lines.svg -\n"
    "  hatchtext --input lines.txt -o lines.png\n"
#endif
    "\n"
    "Exit status: 0 done (also when characters were left blank); 1 a file or standard\n"
    "output could not be read or written; 2 bad arguments or text (nothing is written).\n";

#ifdef _WIN32
// For a person who started the program from Explorer, whose console would close at once.
constexpr std::string_view StartedFromExplorer =
    "hatchtext draws text in the hatch font, from a command line.\n"
    "\n"
    "Open Command Prompt in this folder (type cmd in Explorer's address bar and press "
    "Enter), then type, for example:\n"
    "\n"
    "    hatchtext \"Hello, World!\"\n"
    "    hatchtext --scale 2 \"Hello, World!\" -o hello.png\n"
    "\n"
    "hatchtext --help lists every option.";
#endif

// The package's version, from the project's version in the build.
constexpr std::string_view Version = "hatchtext " HATCHTEXT_VERSION "\n";

// Chosen once in main, before any input is read; it then decides whether strokes are kept, which
// encoder runs and where the bytes go.
enum class Target { Terminal, PngFile, SvgFile, PngStdout };

// The member initialisers are the documented defaults; Parse overwrites only what an argument
// names, and when an option is repeated the last value wins.
struct Options {
    // Views into the argument strings, not copies: the vector given to Parse must outlive this
    // struct and stay unchanged.
    std::vector<std::string_view> words;
    bool demo = false;
    bool stateFromClock = false;
    std::uint32_t state = 0;
    int color = 15;
    // An int because it holds either a colour from 0 to 15 or the transparent marker; main narrows
    // it to a byte for the text style.
    int background = 0; // or screen::Transparent
    int spacing = 0;
    int margin = 2;
    int scale = 1;
    bool haveOutput = false;
    std::string output;
    bool haveInput = false;
    std::string input;      // the file the text is read from, or "-"
    std::string textOption; // the first option given that only a text takes
};

// A usage error: one line on the standard error, exit code 2.
int UsageError(const std::string& message) {
    // The result of the write is not looked at, so the exit code stays 2 even if standard error is
    // closed. Callers return this value directly, which ends the run.
    toolstart::WriteText(StandardError, "hatchtext: " + message + " (see hatchtext --help)\n");
    return ExitUsage;
}

// A failure to read or write: one line on the standard error, exit code 1.
int Failure(const std::string& message) {
    // Kept apart from UsageError because the arguments were fine here: the message does not point
    // to --help, and the exit code is 1.
    toolstart::WriteText(StandardError, "hatchtext: " + message + "\n");
    return ExitFailed;
}

// The characters that the font lacks, named for a person: each as itself in quotes (not a
// control character) and as its code point, "\"\xc3\xbc\" (U+00FC)".
std::string Named(const std::vector<char32_t>& missing) {
    std::string out;
    for (const char32_t c : missing) {
        // Entries are separated here rather than at the end of the loop, because control
        // characters leave the loop body early through continue.
        if (!out.empty()) out += ", ";
        // Room to spare: "U+" with at most eight hexadecimal digits and the terminating zero takes
        // 11 bytes. %04X pads short values, so 0xFC becomes U+00FC, and longer ones keep all their
        // digits, as in U+1F600.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        // The C0 controls, DEL and the C1 controls would act on the terminal instead of being
        // seen, so they appear only as a code point, for example U+0007.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += code;
            continue;
        }
        out += '"';
        textinput::AppendUtf8(out, c);
        out += "\" (";
        out += code;
        out += ')';
    }
    return out;
}

// Accepts a whole decimal number within low and high, both included. `out` is written only on
// success, so a rejected value leaves the option as it was.
bool ParseInt(std::string_view text, long low, long high, int& out) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "12px" is caught by ptr != end.
    // It takes a minus sign but no plus sign or leading space, and a number too large for long
    // comes back as an error in ec instead of wrapping.
    if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool ParseState(std::string_view text, std::uint32_t& state) {
    int base = 10;
    // The prefix counts only when something follows it: "0x1F" is parsed as 1F in base 16 and
    // gives 31, while a bare "0x" stays decimal, stops at the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const char* end = text.data() + text.size();
    // The unsigned type does the range check: 4294967295 fits, 4294967296 is reported as out of
    // range, and a minus sign is not accepted at all.
    auto [ptr, ec] = std::from_chars(text.data(), end, state, base);
    return !text.empty() && ec == std::errc{} && ptr == end;
}

// `ending` must be given in lower case, since only `text` is folded. The folding covers A to Z and
// does not depend on the locale, so "hello.PNG" ends with ".png".
bool EndsWith(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    for (std::size_t i = 0; i < ending.size(); ++i) {
        char c = text[text.size() - ending.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ending[i]) return false;
    }
    return true;
}

// Parses the arguments into `options` (which refers to them). Returns -1 to go on, else the
// exit code.
int Parse(const std::vector<std::string>& args, Options& options) {
    // Set by "--"; from then on every argument is text, which is how a text that begins with a
    // dash can be drawn.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
#ifdef _WIN32
        if (!optionsEnded && arg == "/?") arg = "--help"; // Windows' own way to ask for help
#endif
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and an empty argument are shorter than two characters and so count as text;
        // main gives "-" its meaning of standard input. Words and options may be mixed in any
        // order.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.words.push_back(arg);
            continue;
        }
        std::string_view name = arg;
        std::string_view value;
        bool haveValue = false;
        // Long options take a value after the first '=', so --output=a=b.png names the file
        // a=b.png. Short ones take the rest of the argument as it stands, without an '=':
        // -ohello.png.
        if (arg.rfind("--", 0) == 0) {
            if (std::size_t equals = arg.find('='); equals != std::string_view::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                haveValue = true;
            }
        } else if (arg.size() > 2) { // -oFILE
            name = arg.substr(0, 2);
            value = arg.substr(2);
            haveValue = true;
        }
        const std::string option(name);
        if (name == "-h" || name == "--help" || name == "--version" || name == "--demo") {
            // Refuses --demo=1 and -hx alike, since both forms set haveValue above.
            if (haveValue) return UsageError("option '" + option + "' takes no value");
            if (name == "--demo") {
                options.demo = true;
                continue;
            }
            // Help and version act as soon as they are reached: an error in an earlier argument is
            // reported instead, and later arguments are not looked at.
            const std::string_view shown = name == "--version" ? Version : Usage;
            return toolstart::WriteText(StandardOutput, shown)
                       ? ExitOk
                       : Failure("cannot write to standard output");
        }
        // Checked before a value is fetched, so that a mistyped option at the end of the line is
        // called unknown rather than said to need a value.
        const bool known = name == "-o" || name == "--output" || name == "-i" ||
                           name == "--input" || name == "--scale" || name == "--state" ||
                           name == "--color" || name == "--background" || name == "--spacing" ||
                           name == "--margin";
        if (!known) return UsageError("unknown option '" + std::string(arg) + "'");
        if (!haveValue) {
            if (i + 1 >= args.size()) return UsageError("option '" + option + "' needs a value");
            // The next argument is taken whatever it looks like, which is what lets "--spacing -3"
            // work; it also means that "-o --" names a file called "--". Advancing i keeps the
            // loop from reading the value again as text.
            value = args[++i];
        }
        const std::string shown(value);
        if (name == "-o" || name == "--output") {
            if (value.empty()) return UsageError("option '" + option + "' needs a file name");
            options.haveOutput = true;
            options.output = shown;
        } else if (name == "-i" || name == "--input") {
            if (value.empty()) return UsageError("option '" + option + "' needs a file name");
            // Only the first such option is remembered, for the message in main. The clash with
            // --demo cannot be reported here because --demo may still follow.
            if (options.textOption.empty()) options.textOption = option;
            options.haveInput = true;
            options.input = shown;
        } else if (name == "--scale") {
            if (!ParseInt(value, 1, MaxScale, options.scale))
                return UsageError("invalid scale '" + shown + "': expected 1 to " +
                                  std::to_string(MaxScale));
        } else if (name == "--state") {
            // Assigned on every --state, so a later number cancels an earlier 'time'.
            options.stateFromClock = value == "time";
            if (!options.stateFromClock && !ParseState(value, options.state))
                return UsageError("invalid generator state '" + shown +
                                  "': expected 0 to 4294967295 or 'time'");
        } else {
            // The list of known options leaves just colour, background, spacing and margin for
            // this branch. An option added to that list without a branch of its own would land
            // here, be accepted without effect and be refused with --demo.
            if (options.textOption.empty()) options.textOption = option;
            if (name == "--color" && !ParseInt(value, 0, 15, options.color))
                return UsageError("invalid colour '" + shown + "': expected 0 to 15");
            // 'none' has to be tested before the number, or ParseInt would reject it.
            if (name == "--background" && value == "none") {
                options.background = screen::Transparent;
            } else if (name == "--background" && !ParseInt(value, 0, 15, options.background)) {
                return UsageError("invalid background '" + shown + "': expected 0 to 15 or 'none'");
            }
            if (name == "--spacing" && !ParseInt(value, -32768, 32767, options.spacing))
                return UsageError("invalid spacing '" + shown + "': expected -32768 to 32767");
            if (name == "--margin" && !ParseInt(value, 0, MaxMargin, options.margin))
                return UsageError("invalid margin '" + shown + "': expected 0 to " +
                                  std::to_string(MaxMargin));
        }
    }
    // Negative because 0 is a real exit code, the one returned after --help and --version.
    return -1;
}

// CR LF line ends become line feeds.
std::string WithLineFeeds(std::string text) {
    std::string out;
    out.reserve(text.size());
    // Drops a carriage return only directly before a line feed; one standing alone stays in the
    // text. "a\r\nb" becomes "a\nb".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Passes on a pointer to the pixels of `p`, so `p` has to stay alive and unchanged while the
// result is used.
screen::Indexed Indexed(const picture::Picture& p) {
    return {p.pixels.data(), p.width, p.height, p.background == screen::Transparent};
}

// What the terminal on the standard output shows of the picture: an image where it shows
// pixel graphics, else braille characters. Each ends on a fresh line.
std::string ForTerminal(const picture::Picture& scaled) {
    // Called only once standard output is known to be a terminal. A terminal that answers for both
    // kinds of graphics gets kitty.
    const termreply::Answers answers = termquery::Ask(StandardOutput);
    if (answers.kitty) return termimage::Kitty(Indexed(scaled)) + "\n";
    if (answers.sixel) return termimage::Sixel(Indexed(scaled)) + "\n";
    const char* term = std::getenv("TERM");
    const char* noColour = std::getenv("NO_COLOR");
    // Reached only for braille. Colours need all three conditions: escapes are taken, TERM is not
    // "dumb" (unset is fine), and NO_COLOR is unset or empty.
    const bool colours = termquery::TakesEscapes(StandardOutput) &&
                         !(term != nullptr && std::string_view(term) == "dumb") &&
                         !(noColour != nullptr && *noColour != '\0');
    return textcells::Braille(scaled, colours);
}

} // namespace

int main(int argc, char** argv) {
    // Must stay in scope to the end of main, since options.words refers to these strings.
    const std::vector<std::string> args = toolstart::Arguments(argc, argv);
#ifdef _WIN32
    // Only a start without arguments in a console of the program's own gets the note; in a shared
    // console the same start goes on to the usage error below.
    if (args.empty() && toolstart::HasOwnConsole()) {
        toolstart::ShowNote("hatchtext", StartedFromExplorer);
        return ExitUsage;
    }
#endif
    Options options;
    if (int code = Parse(args, options); code >= 0) return code;

    // Conflicts are checked after all arguments are parsed, so their order on the command line
    // makes no difference.
    if (options.demo && !options.words.empty())
        return UsageError("--demo draws its own text: drop '" + std::string(options.words[0]) +
                          "'");
    if (options.demo && !options.textOption.empty())
        return UsageError("option '" + options.textOption + "' does not go with --demo");
    if (options.haveInput && !options.words.empty())
        return UsageError("give the text either with --input or as TEXT, not both: drop '" +
                          std::string(options.words[0]) + "'");
    // An empty argument still counts as a word, so hatchtext "" passes this test.
    if (!options.demo && options.words.empty() && !options.haveInput)
        return UsageError("nothing to draw: give a text, '-' to read standard input, "
                          "--input FILE, or --demo");

    // The target is settled before any input is read, so a bad output name fails at once instead
    // of after waiting for standard input.
    Target target = Target::Terminal;
    if (options.haveOutput && options.output == "-") {
        if (termquery::IsTerminal(StandardOutput))
            return UsageError("not writing PNG to a terminal: redirect standard output, or "
                              "give -o FILE");
        target = Target::PngStdout;
    } else if (options.haveOutput) {
        if (EndsWith(options.output, ".png")) {
            target = Target::PngFile;
        } else if (EndsWith(options.output, ".svg")) {
            target = Target::SvgFile;
        } else {
            return UsageError("cannot tell the format of '" + options.output +
                              "': give a file name ending in .png or .svg");
        }
    } else if (!termquery::IsTerminal(StandardOutput)) {
        return UsageError("standard output is not a terminal: give -o FILE.png, -o FILE.svg, "
                          "or -o - for PNG on standard output");
    }

    std::string error;
    std::string text;
    // "-" stands for standard input only as the single word: "hatchtext - a" draws "- a". A "--"
    // before it makes no difference, since the words alone are compared.
    const bool fromInput = (options.words.size() == 1 && options.words[0] == "-") ||
                           (options.haveInput && options.input == "-");
    if (fromInput || options.haveInput) {
        std::string bytes;
        // Exactly one of the two reads runs. A failed read exits with 1, while bytes that cannot
        // be decoded exit with 2 as bad text.
        if (fromInput && !atomicfile::ReadAll(StandardInput, bytes, error))
            return Failure("cannot read standard input: " + error);
        if (!fromInput && !atomicfile::ReadFile(options.input, bytes, error))
            return Failure("cannot read '" + options.input + "': " + error);
        // The byte named is the input's own, counted before any mark or line end is dropped.
        const textinput::Decoded decoded = textinput::Decode(bytes, text, error);
#ifdef _WIN32
        // A console's own text is read as Unicode; a pipe's bytes are in the code page of
        // whatever wrote them (Command Prompt's echo and type: the console's).
        if (fromInput && decoded == textinput::Decoded::NotUtf8)
            error += "; in Command Prompt run chcp 65001 first, or give a file saved as UTF-8";
#endif
        if (decoded != textinput::Decoded::Text) return UsageError(error);
    } else {
        // An empty word keeps its separating space, so the arguments a, "" and b give two spaces
        // between the letters.
        for (std::size_t i = 0; i < options.words.size(); ++i)
            text.append(i == 0 ? "" : " ").append(options.words[i]);
        // The position is counted from 0 in the joined text, spaces included, and shown from 1: a
        // bad first byte in the word after "ab" is at offset 3 and is reported as byte 4.
        if (std::size_t bad = hatchfont::FindInvalidUtf8(text); bad != std::string::npos)
            return UsageError("the text is not UTF-8: byte " + std::to_string(bad + 1) +
                              " begins no character");
    }
    // Applies to text from the command line as well, and comes after the checks above so that the
    // byte positions they name are not shifted.
    text = WithLineFeeds(std::move(text));

    // Replaces whatever number an earlier --state left behind.
    if (options.stateFromClock) options.state = TimeOfDayState();
    picture::Picture drawn;
    if (options.demo) {
        drawn = picture::DemoScreen(options.state);
    } else {
        picture::TextStyle style;
        style.state = options.state;
        // Lossless, since Parse held the colour to 0 to 15.
        style.colour = static_cast<std::uint8_t>(options.color);
        style.background = static_cast<std::uint8_t>(options.background);
        style.spacing = options.spacing;
        style.margin = options.margin;
        // An SVG is made of one rectangle per stroke, so only that target asks the layout to keep
        // them.
        style.keepStrokes = target == Target::SvgFile;
        if (!picture::LayOutText(text, style, drawn, error)) return UsageError(error);
    }

    std::string bytes;
    if (target == Target::SvgFile) {
        // The scale is handed to the SVG writer, and the size check of the other branch is not
        // applied here.
        bytes = svgimage::Svg(drawn, options.scale);
    } else {
        // The scaled size must fit too, though PNG rows are scaled one at a time.
        if (!picture::Fits(std::int64_t{drawn.width} * options.scale,
                           std::int64_t{drawn.height} * options.scale, error))
            return UsageError(error);
        // Filled only for the terminal. The PNG encoder receives the unscaled pixels together with
        // the scale, so no enlarged copy is held in memory for it.
        picture::Picture scaled;
        if (target == Target::Terminal) {
            picture::Scaled(drawn, options.scale, scaled, error);
            bytes = ForTerminal(scaled);
        } else if (!pngimage::EncodePalette({drawn.pixels.data(), drawn.width, drawn.height,
                                             drawn.background == screen::Transparent},
                                            options.scale, bytes, error)) {
            // The arguments have passed every check by now, so this counts as a failure with exit
            // code 1.
            return Failure("cannot make the PNG: " + error);
        }
    }

    // The whole output is already in `bytes`, so an error while drawing or encoding returns before
    // the destination is touched.
    if (target == Target::PngFile || target == Target::SvgFile) {
        if (!atomicfile::Write(options.output, bytes, error))
            return Failure("cannot write '" + options.output + "': " + error);
    } else if (!atomicfile::WriteAll(StandardOutput, bytes, error)) {
        return Failure("cannot write to standard output: " + error);
    }
    // What the font lacks is left blank and said, once each: the rest is drawn all the same.
    if (!options.demo) {
        // Runs after the picture is written, so a failed write is reported alone. The note goes to
        // standard error, which keeps PNG data on standard output intact, and the exit code
        // remains 0.
        const std::vector<char32_t> missing = picture::Missing(text);
        if (!missing.empty())
            toolstart::WriteText(StandardError,
                                 "hatchtext: the font has no " + Named(missing) + ": left blank\n");
    }
    return ExitOk;
}
