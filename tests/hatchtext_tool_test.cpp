// The hatchtext tool, run as a program: PNG, SVG and standard output against the strokes
// that the font library defines, the terminal outputs on a pseudo-terminal that plays a
// sixel, a kitty and a plain terminal, bad input, whole-or-nothing writes, and the
// demonstration screen.
#include "candidates.h"
#include "golden.h"
#include "harness/pty.h"
#include "hatchfont/hatchfont.h"
#include "platform/screen.h"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hatchfont {
// Runs the hatchtext program as a child process and checks its output against pictures worked out
// here from the font library's strokes. A text and a Style go through LayoutOf and StrokesOf into
// Expected, while StyleArgs turns the same Style into options for RunTool, which returns the exit
// status and both output streams. Decoded turns a PNG back into pixels for the comparison, and
// files go into a directory made for each test. The terminal tests launch the tool on a
// pseudo-terminal instead, mostly through Shown, which plays the terminal's answer and returns
// what follows the query; sixel, kitty and braille output is then decoded to pixels or dots.
void PrintTo(const Stroke& s, std::ostream* out) {
    *out << "{" << s.left << "-" << s.right << " @" << s.row << "}";
}
} // namespace hatchfont

namespace {

namespace fs = std::filesystem;
using golden::Rgba;

// ---- Running the tool ----------------------------------------------------------------

struct RunOptions {
    // When empty, the write end is closed at once, so the tool meets end of file if it reads its
    // standard input.
    std::string input;        // standard input
    rlim_t fileSizeLimit = 0; // RLIMIT_FSIZE in bytes; 0: none
    bool ignoreXfsz = false;  // a write past the limit fails instead of killing
    // Applied in the child only, between fork and exec, so the test process keeps its own mask.
    mode_t umask = 022;
};

struct Result {
    // The raw status from waitpid, which also tells a death by signal from an exit. It stays -1
    // when the pipes could not be made, and Exit() then gives -1 too.
    int status = -1;
    std::string out, err;
    // A tool ended by a signal gives -1, which equals no exit code that a test expects, so a crash
    // or the timeout's kill cannot pass for a result.
    int Exit() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs hatchtext with `args`, standard output and error into pipes. Killed after 30 s.
Result RunTool(const std::vector<std::string>& args, const RunOptions& options = {}) {
    int in[2], out[2], err[2];
    // Close-on-exec drops the original pipe ends when the tool starts, while the copies that dup2
    // makes on 0, 1 and 2 stay open. Without it the tool would hold a write end of its own
    // standard input and would never read end of file there.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        umask(options.umask);
        if (options.fileSizeLimit > 0) {
            // The soft and the hard limit are set alike, and the limit survives execv, so it
            // governs the files that the tool writes.
            rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // An ignored signal stays ignored across execv. A write past the limit then returns an
        // error to the tool, where the default action of SIGXFSZ would end the process.
        if (options.ignoreXfsz) signal(SIGXFSZ, SIG_IGN);
        std::vector<char*> argv{const_cast<char*>(HATCHTEXT_TOOL)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // copied from the test process, and 127 differs from the codes 0, 1 and 2 that the tests
        // expect.
        _exit(127);
    }
    // The parent must give up the child's ends: with out[1] or err[1] still open here, the reads
    // below would never see end of file and each run would last until the deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Result result;
    std::size_t written = 0;
    int inFd = in[1];
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Counts the output streams that have not reached end of file. The loop ends when both have,
    // not when the process exits, so output still in a pipe at exit is collected.
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // poll skips an entry with a negative descriptor, so a finished output stream can stay in
        // the array as -1. Standard input is last, so that it can be dropped by passing a count of
        // 2.
        pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        // The wait is at most 100 ms, so the deadline is looked at even when the tool is silent. A
        // timeout or an interrupted call just goes round again.
        if (poll(p, inFd >= 0 ? 3 : 2, 100) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            // A hang-up counts as readable: what is left in the pipe is read first, and then read
            // returns 0, which closes the stream below.
            if (p[k].fd < 0 || !(p[k].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            const ssize_t n = read(p[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(k == 0 ? out[0] : err[0]);
                (k == 0 ? out[0] : err[0]) = -1;
                --open;
            }
        }
        if (inFd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing the pipe after the last byte is what gives the tool its end of file. If it
            // stayed open, a tool reading standard input to the end would wait until the deadline.
            if (n <= 0 || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    // A stream is still open here only when the deadline passed. The tool is killed so that the
    // waitpid below returns; its status then shows the signal and Exit() gives -1.
    if (open > 0) kill(pid, SIGKILL);
    for (int fd : {out[0], err[0], inFd})
        if (fd >= 0) close(fd);
    waitpid(pid, &result.status, 0);
    return result;
}

// A file that cannot be opened gives an empty string, not an error, so callers detect it by their
// comparison or by checking for empty. Binary mode keeps PNG bytes as they are.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh directory for one test's files, removed with the test.
class Scratch : public ::testing::Test {
  protected:
    // mkdtemp writes the final name over the X's, so the name must be an array that can be
    // changed, not a pointer to a literal.
    void SetUp() override {
        char name[] = "/tmp/hatchtext-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Sorted, since a directory is listed in no particular order. Temporary files show up here as
    // well, so comparing the whole list also proves that the tool left none behind.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// ---- What the pictures must be -------------------------------------------------------

struct Style {
    // The defaults must equal the tool's own: tests that pass no style options compare with
    // Expected(text, {}). The order of the fields matters too, as the test cases fill them by
    // position.
    std::uint32_t state = 0;
    int color = 15;
    int background = 0; // -1: none
    // Added to the 18 pixels that each character advances. With -18 all characters share one
    // place, and with -36 the pen moves 18 to the left per character.
    int spacing = 0;
    int margin = 2;
};

// Splits at each line feed and keeps empty pieces: "a\n\nb" gives three lines, and an empty text
// gives one empty line. The results are views into the argument, whose characters must outlive
// them.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) return lines;
        from = end + 1;
    }
}

// Says where the text goes in the picture. x and y may be negative, since the strokes need not
// begin at the pen's own row or column.
struct Layout {
    int width = 1, height = 1;
    int x = 0, y = 0; // pen x and top of the first line
};

// Lines 45 rows apart at one pen x; the picture is the box of all their strokes, whatever
// the generator state, plus the margin on every side.
Layout LayoutOf(std::string_view text, const Style& style) {
    // A box whose right edge is left of its left edge is empty. This start value marks that no
    // line has had a stroke yet.
    hatchfont::Box box{0, 0, -1, -1};
    auto lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        hatchfont::Box b = hatchfont::TextBox(lines[i], 0, static_cast<int>(45 * i), style.spacing);
        // A line without strokes, such as an empty one or one of spaces, must not stretch the
        // picture, but it still uses up its 45 rows because i counts on.
        if (b.right < b.left) continue;
        // The first real box replaces the empty one instead of being merged with it: a merge with
        // the zeros would pull a box that starts at column 3 out to column 0.
        if (box.right < box.left) box = b;
        box = {std::min(box.left, b.left), std::min(box.top, b.top), std::max(box.right, b.right),
               std::max(box.bottom, b.bottom)};
    }
    // Without any stroke only the margins are left, and a picture is at least one pixel each way:
    // margin 4 gives 8 by 8, and margin 0 gives 1 by 1.
    if (box.right < box.left)
        return {std::max(2 * style.margin, 1), std::max(2 * style.margin, 1), 0, 0};
    // Both edges belong to the box, hence the + 1. A hyphen's box spans columns 0 to 16 and rows
    // 16 to 18; with margin 2 the picture is 17 + 4 = 21 wide and 3 + 4 = 7 high, the pen is at x
    // = 2 and the line's top at y = 2 - 16 = -14.
    return {static_cast<int>(box.right - box.left + 1 + 2 * style.margin),
            static_cast<int>(box.bottom - box.top + 1 + 2 * style.margin),
            static_cast<int>(style.margin - box.left), static_cast<int>(style.margin - box.top)};
}

// The strokes of every line, in the picture's pixels, the generator running on.
std::vector<hatchfont::Stroke> StrokesOf(std::string_view text, const Style& style) {
    const Layout at = LayoutOf(text, style);
    std::vector<hatchfont::Stroke> strokes;
    // ForEachStroke returns the generator state after a line, and the next line starts from it.
    // Starting every line from style.state would give the later lines other random stroke ends
    // than the tool draws.
    std::uint32_t state = style.state;
    auto lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        state =
            hatchfont::ForEachStroke(lines[i], at.x, at.y + static_cast<int>(45 * i), style.spacing,
                                     state, [&](hatchfont::Stroke s) { strokes.push_back(s); });
    return strokes;
}

// Index -1 stands for no background and gives a fully transparent pixel with all four bytes zero;
// a palette colour has alpha 255.
std::array<std::uint8_t, 4> RgbaOf(int index) {
    if (index < 0) return {0, 0, 0, 0};
    const screen::Rgb c = screen::Palette[static_cast<std::size_t>(index)];
    return {c.r, c.g, c.b, 255};
}

// Paints the background first and the strokes over it. All strokes have one colour, so it does not
// matter in which order overlapping ones are drawn.
Rgba Expected(std::string_view text, const Style& style, int scale = 1) {
    const Layout at = LayoutOf(text, style);
    Rgba out{at.width * scale, at.height * scale, {}};
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Fills the square of scale by scale pixels that stands for one pixel: at scale 2, pixel (1,
    // 0) covers columns 2 and 3 of rows 0 and 1. It checks no bounds and relies on LayoutOf's box
    // holding every stroke.
    auto put = [&](int x, int y, int index) {
        const auto c = RgbaOf(index);
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
                std::copy(c.begin(), c.end(),
                          out.rgba.begin() +
                              ((static_cast<std::ptrdiff_t>(y) * scale + dy) * out.width +
                               x * scale + dx) *
                                  4);
    };
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x)
            put(x, y, style.background);
    // A stroke's right end belongs to it, so one from 3 to 5 paints three pixels.
    for (const hatchfont::Stroke& s : StrokesOf(text, style))
        for (std::int64_t x = s.left; x <= s.right; ++x)
            put(static_cast<int>(x), static_cast<int>(s.row), style.color);
    return out;
}

// Gives all five options, so a picture made with these arguments does not depend on the tool's
// defaults. Background -1 becomes the word none.
std::vector<std::string> StyleArgs(const Style& style) {
    return {"--state",      std::to_string(style.state),
            "--color",      std::to_string(style.color),
            "--background", style.background < 0 ? "none" : std::to_string(style.background),
            "--spacing",    std::to_string(style.spacing),
            "--margin",     std::to_string(style.margin)};
}

// ---- PNG as written ------------------------------------------------------------------

struct PngFacts {
    // The colour type starts at -1 because 0 is a valid PNG colour type, so a file without an IHDR
    // chunk cannot look like a greyscale one.
    int bitDepth = 0, colourType = -1;
    std::string palette; // PLTE's bytes
    std::string alpha;   // tRNS's bytes
};

// Reads the chunks directly because decoded pixels no longer show whether the file was a palette
// image or which entries its palette had.
PngFacts FactsOf(const std::string& png) {
    PngFacts facts;
    // Each byte goes through unsigned char first: a plain char of 0x80 or more may be negative and
    // would set all the higher bits of the number.
    auto be32 = [&](std::size_t at) {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    // Chunks start after the 8 signature bytes. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, which is stepped over unchecked. IHDR, with 13 bytes of data, starts
    // at 8, so the next chunk starts at 8 + 12 + 13 = 33.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = be32(at);
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        // Width and height take the first 8 bytes of IHDR, so the bit depth is byte 8 and the
        // colour type byte 9. The size test keeps a cut-off chunk from being read past its end.
        if (type == "IHDR" && data.size() >= 10) {
            facts.bitDepth = static_cast<unsigned char>(data[8]);
            facts.colourType = static_cast<unsigned char>(data[9]);
        }
        if (type == "PLTE") facts.palette = data;
        if (type == "tRNS") facts.alpha = data;
        at += 12 + length;
    }
    return facts;
}

Rgba Decoded(const std::string& png) {
    Rgba out;
    std::string error;
    // EXPECT is used because the ASSERT macros return without a value and so fit only void
    // functions. After a failed decode the reader's message is recorded and the caller's
    // comparison still runs.
    EXPECT_TRUE(golden::ReadPng(png.data(), png.size(), out, error)) << error;
    return out;
}

// ---- PNG, SVG and standard output ----------------------------------------------------

using HatchtextTool = Scratch;

TEST_F(HatchtextTool, PngHoldsExactlyTheStrokesForAnyStateColourSpacingAndBackground) {
    // The spacings cover characters apart, closer together, on one spot (-18) and running
    // leftwards (-36). In the last case the strokes lie left of the starting pen, so the layout
    // must shift the pen to the right. The two blank texts check the smallest pictures.
    const std::pair<std::string, Style> cases[] = {
        {"Hello, World!", {}},
        {"Hello, World!", {0xCAFEF00D, 12, 0, 0, 2}},
        {"($gjpqy)", {7, 4, 15, 3, 0}},
        {"tight", {1, 9, -1, -5, 0}},
        {"two\nlines\n\nand one after a gap", {99, 14, 1, 2, 5}},
        {"overlap", {5, 10, 8, -18, 1}},
        {"mirrored", {5, 13, 0, -36, 3}},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac 5", {0xFFFFFFFF, 11, 6, 0, 2}}, // lacks two: below
        {"   ", {3, 15, 2, 0, 4}},
        {"", {3, 15, 2, 0, 0}},
    };
    for (const auto& [text, style] : cases) {
        const fs::path file = dir / "out.png";
        std::vector<std::string> args = StyleArgs(style);
        args.insert(args.end(), {"-o", file.string(), "--", text});
        const Result r = RunTool(args);
        ASSERT_EQ(r.Exit(), 0) << text << ": " << r.err;
        EXPECT_EQ(r.out, "");
        // The one case with this byte holds characters that the font lacks, so the tool names them
        // on standard error; every other case must leave that stream empty.
        if (text.find('\xc3') == std::string::npos) {
            EXPECT_EQ(r.err, "");
        }
        const std::string png = ReadFile(file);
        const PngFacts facts = FactsOf(png);
        EXPECT_EQ(facts.bitDepth, 8);
        EXPECT_EQ(facts.colourType, 3) << "a palette image";
        std::string palette(screen::PaletteBytes.begin(), screen::PaletteBytes.end());
        // Without a background the palette gets a 17th entry of three zero bytes, for the pixels
        // that no stroke covers.
        if (style.background < 0) palette += std::string(3, '\0');
        EXPECT_EQ(facts.palette, palette);
        // The alpha table then has 17 bytes: 255 for the 16 colours and 0 for the added entry.
        // With a background there must be no such table at all.
        EXPECT_EQ(facts.alpha, style.background < 0 ? std::string(16, '\xff') + '\0' : "");
        EXPECT_EQ(Decoded(png), Expected(text, style)) << "text '" << text << "'";
    }
}

// What the font lacks is left blank, the rest drawn as ever, and each character lacking is
// named once on standard error, in the order met; the exit code stays 0.
TEST_F(HatchtextTool, CharactersTheFontLacksAreNamedOnceEachAndTheRestIsDrawn) {
    // Each case pairs a text with the list expected in the message. Tab and delete appear by code
    // point alone, having no visible form, and the second tab adds nothing. The first literal is
    // split before its "e" because a hex escape would otherwise take that letter as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "\"\xc3\xbc\" (U+00FC), \"\xc3\x9f\" (U+00DF)"},
        {"a/b_c|d@e#f~g'h", "\"/\" (U+002F), \"_\" (U+005F), \"|\" (U+007C), \"@\" (U+0040), "
                            "\"#\" (U+0023), \"~\" (U+007E), \"'\" (U+0027)"},
        {"x\ty\tz\x7f", "U+0009, U+007F"},
        {"\xe2\x98\x83 \xf0\x9f\x98\x80 \xe2\x98\x83\nHi",
         "\"\xe2\x98\x83\" (U+2603), \"\xf0\x9f\x98\x80\" (U+1F600)"},
    };
    for (const auto& [text, named] : cases) {
        SCOPED_TRACE(text);
        const Result r = RunTool({"-o", "-", "--", text});
        EXPECT_EQ(r.Exit(), 0);
        EXPECT_EQ(r.err, "hatchtext: the font has no " + named + ": left blank\n");
        EXPECT_EQ(Decoded(r.out), Expected(text, {}));
    }
    // Nothing is said of a text the font has whole, nor of the demonstration screen.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "-", "Hello, World! (1 + 2 = 3)?\nyes: \"$5\" & 10%; *"},
          {"-o", "-", "--demo"}}) {
        const Result r = RunTool(args);
        EXPECT_EQ(r.Exit(), 0);
        EXPECT_EQ(r.err, "") << args[2];
    }
}

TEST_F(HatchtextTool, HyphenFromStateZeroIsTheTwoLinesOfItsStrokes) {
    // The picture has a margin of 2 and its row 0 is font row 14. So font row 16, lit from x = 1
    // to 15, is picture row 2, columns 3 to 17, and font row 18, lit from x = 0, is picture row 4,
    // columns 2 to 17.
    const char* rows[] = {".....................", ".....................", "...###############...",
                          ".....................", "..################...", ".....................",
                          "....................."};
    // The argument "-" alone means that the text comes from standard input, so the hyphen to draw
    // is sent there.
    const Result r = RunTool({"-o", (dir / "h.png").string(), "-"}, {.input = "-"});
    ASSERT_EQ(r.Exit(), 0) << r.err;
    const Rgba got = Decoded(ReadFile(dir / "h.png"));
    ASSERT_EQ(got.width, 21);
    ASSERT_EQ(got.height, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 21; ++x)
            EXPECT_EQ(got.rgba[(y * 21 + x) * 4], rows[y][x] == '#' ? 255 : 0) << x << "," << y;
}

TEST_F(HatchtextTool, ScaleMakesEveryPixelASquare) {
    const Style style{42, 10, 1, 1, 1};
    for (int scale : {2, 3, 7}) {
        std::vector<std::string> args = StyleArgs(style);
        args.insert(args.end(),
                    {"--scale", std::to_string(scale), "-o", (dir / "s.png").string(), "Ab!"});
        ASSERT_EQ(RunTool(args).Exit(), 0);
        EXPECT_EQ(Decoded(ReadFile(dir / "s.png")), Expected("Ab!", style, scale)) << scale;
    }
}

// The option is spelled once as two arguments and once with an equals sign, so this also checks
// that both spellings mean the same.
TEST_F(HatchtextTool, PngOnStandardOutputIsTheFileByteForByte) {
    ASSERT_EQ(RunTool({"--color", "4", "-o", (dir / "f.png").string(), "a", "b"}).Exit(), 0);
    const Result r = RunTool({"--color=4", "-o", "-", "a", "b"});
    ASSERT_EQ(r.Exit(), 0) << r.err;
    EXPECT_EQ(r.out, ReadFile(dir / "f.png"));
    EXPECT_EQ(r.err, "");
}

TEST_F(HatchtextTool, WordsAreJoinedBySpacesAndStandardInputGivesLines) {
    const std::string png = ReadFile([&] {
        RunTool({"-o", (dir / "a.png").string(), "one two\nthree"});
        return dir / "a.png";
    }());
    ASSERT_FALSE(png.empty());
    // The space goes between the words only; the line feed inside the second word still starts a
    // new line, which gives the same text as the single argument above.
    const Result words = RunTool({"-o", "-", "one", "two\nthree"});
    EXPECT_EQ(words.out, png);
    // A line feed at the very end adds no empty line, and a carriage return before a line feed is
    // dropped. Either one, if kept as text, would change the picture or bring up a message.
    for (std::string input : {"one two\nthree", "one two\nthree\n", "one two\r\nthree\r\n"}) {
        const Result r = RunTool({"-o", "-", "-"}, {.input = input});
        EXPECT_EQ(r.Exit(), 0) << r.err;
        EXPECT_EQ(r.out, png) << "from standard input";
    }
    // '-' among other words is a hyphen.
    EXPECT_EQ(Decoded(RunTool({"-o", "-", "a", "-", "b"}).out), Expected("a - b", {}));
}

// What Notepad and PowerShell 5.1 save: a leading UTF-8 byte order mark is no character,
// and UTF-16 in either byte order, told by its mark, is its text; UTF-16 that breaks off
// is named for what it is. Only a leading mark is one: elsewhere U+FEFF is a character.
TEST_F(HatchtextTool, AByteOrderMarkIsSkippedAndUtf16IsReadByIt) {
    const std::string text = "Gr\xc3\xbc\xc3\x9f"
                             "e \xf0\x9f\x98\x80\nzwei";
    const std::u16string wide = u"Gr\u00fc\u00dfe \U0001F600\nzwei";
    // Puts the byte order mark first and then the two bytes of each unit in the same order. A
    // character beyond U+FFFF is already a pair of units in the wide string, so it needs no
    // special care here.
    const auto utf16 = [](const std::u16string& units, bool big) {
        std::string out = big ? "\xfe\xff" : "\xff\xfe";
        for (const char16_t c : units) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            out += big ? high : low;
            out += big ? low : high;
        }
        return out;
    };
    const Result plain = RunTool({"-o", "-", "-"}, {.input = text});
    ASSERT_EQ(plain.Exit(), 0) << plain.err;
    struct Case {
        const char* name;
        std::string input;
        const char* error; // empty: the picture of `text`
    };
    // In the last case the mark takes bytes 1 and 2 and the letter a bytes 3 and 4, so the high
    // surrogate without its other half starts at byte 5, which the message must name. The b after
    // it is built with a length of 2 to keep its zero byte.
    const Case cases[] = {
        {"UTF-8 with a mark", "\xef\xbb\xbf" + text, ""},
        {"UTF-16 little-endian", utf16(wide, false), ""},
        {"UTF-16 big-endian", utf16(wide, true), ""},
        {"UTF-16 with CR LF", utf16(u"Gr\u00fc\u00dfe \U0001F600\r\nzwei", false), ""},
        {"odd length", utf16(wide, false) + "x", "UTF-16 (little-endian"},
        {"a low surrogate alone", utf16(u"a", true) + "\xdc\x00", "UTF-16 (big-endian"},
        {"a high surrogate without its other half",
         utf16(u"a", false) + "\x3d\xd8" + std::string("b\0", 2), "byte 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = RunTool({"-o", "-", "-"}, {.input = c.input});
        // A file given with --input is read as standard input is.
        std::ofstream(dir / "text", std::ios::binary) << c.input;
        // The stream that wrote the file is a temporary, destroyed at the end of its statement, so
        // the text is flushed and the file closed before the tool opens it.
        const Result file = RunTool({"-o", "-", "--input", (dir / "text").string()});
        EXPECT_EQ(file.Exit(), r.Exit());
        // Compared inside EXPECT_TRUE so that a failure does not print two PNG files as text.
        EXPECT_TRUE(file.out == r.out) << "--input is not standard input";
        if (*c.error == '\0') {
            EXPECT_EQ(r.Exit(), 0) << r.err;
            EXPECT_TRUE(r.out == plain.out) << "not the text's picture";
            continue;
        }
        EXPECT_EQ(r.Exit(), 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    const std::string missing = (dir / "missing.txt").string();
    const Result unread = RunTool({"-o", "-", "--input", missing});
    // A file that cannot be read is exit code 1, as a failed write is; malformed text and bad
    // arguments are exit code 2.
    EXPECT_EQ(unread.Exit(), 1);
    EXPECT_EQ(unread.err.rfind("hatchtext: cannot read '" + missing + "': ", 0), 0u) << unread.err;
    const std::string inside = "a\xef\xbb\xbf"
                               "b";
    EXPECT_EQ(Decoded(RunTool({"-o", "-", "-"}, {.input = inside}).out), Expected(inside, {}));
}

TEST_F(HatchtextTool, SvgHasOneCrispRectanglePerStrokeInThePaletteColour) {
    const std::pair<std::string, Style> cases[] = {
        {"SVG, sharp\nat any zoom", {3, 14, 1, 0, 2}},
        {"none", {8, 12, -1, 4, 0}},
    };
    // Every stroke must have this exact form, one pixel high. Matching whole lines also rejects
    // extra attributes or spaces.
    const std::regex rect("<rect x=\"(-?\\d+)\" y=\"(-?\\d+)\" width=\"(\\d+)\" height=\"1\"/>");
    for (const auto& [text, style] : cases) {
        std::vector<std::string> args = StyleArgs(style);
        args.insert(args.end(), {"--scale", "3", "-o", (dir / "p.svg").string(), text});
        ASSERT_EQ(RunTool(args).Exit(), 0);
        const std::string svg = ReadFile(dir / "p.svg");
        const Layout at = LayoutOf(text, style);
        // The viewBox keeps the unscaled size while the outer width and height are multiplied by
        // the scale. The rectangles therefore stay in font pixels, and the reader of the SVG does
        // the enlarging.
        const std::string w = std::to_string(at.width), h = std::to_string(at.height);
        std::istringstream lines(svg);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                            std::to_string(at.width * 3) + "\" height=\"" +
                            std::to_string(at.height * 3) + "\" viewBox=\"0 0 " + w + " " + h +
                            "\" shape-rendering=\"crispEdges\">");
        // The 8 characters hold the hash, six hexadecimal digits and the ending zero.
        auto hex = [](int index) {
            char text[8];
            const screen::Rgb c = screen::Palette[static_cast<std::size_t>(index)];
            std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
            return std::string(text);
        };
        if (style.background >= 0) {
            std::getline(lines, line);
            EXPECT_EQ(line, "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" +
                                hex(style.background) + "\"/>");
        }
        std::getline(lines, line);
        EXPECT_EQ(line, "<g fill=\"" + hex(style.color) + "\">");
        std::vector<hatchfont::Stroke> got;
        while (std::getline(lines, line) && line != "</g>") {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, rect)) << line;
            const std::int64_t left = std::stoll(m[1]);
            // The file gives a width where a Stroke has its right end, so x = 3 with width 4
            // becomes 3 to 6.
            got.push_back({left, left + std::stoll(m[3]) - 1, std::stoll(m[2])});
        }
        // Compares the order as well as the places, so the tool must write the strokes in the
        // order in which the library gives them.
        EXPECT_EQ(got, StrokesOf(text, style));
        std::getline(lines, line);
        EXPECT_EQ(line, "</svg>");
        EXPECT_FALSE(std::getline(lines, line)) << "nothing after the end";
    }
}

TEST_F(HatchtextTool, StateTimeIsSeededFromTheTimeOfDay) {
    // The tool reads the clock somewhere between these two moments, so its seed must belong to one
    // of the hundredths of a second between them.
    const auto before = std::chrono::system_clock::now();
    const Result r = RunTool({"--state", "time", "-o", "-", "Hatch"});
    const auto after = std::chrono::system_clock::now();
    ASSERT_EQ(r.Exit(), 0) << r.err;
    const Rgba got = Decoded(r.out);
    auto hundredths = [](auto t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() /
               10;
    };
    bool found = false;
    // Both ends are tried, since the tool may have read the clock in the same hundredth as either
    // reading here. A run of 0.3 s leaves about 31 candidates.
    for (long long t = hundredths(before); t <= hundredths(after) && !found; ++t) {
        const time_t seconds = static_cast<time_t>(t / 100);
        tm local{};
        // The seed is made from the local time of day, so the seconds since the epoch must go
        // through the time zone first.
        localtime_r(&seconds, &local);
        Style style;
        style.state =
            TimeOfDaySeed(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                          static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(t % 100));
        found = got == Expected("Hatch", style);
    }
    EXPECT_TRUE(found) << "no time of day during the run gives this picture";
}

// ---- Bad input and failed writes -----------------------------------------------------

TEST_F(HatchtextTool, BadInputGetsOneLineAndExitCode2AndNothingIsWritten) {
    const std::string out = (dir / "out.png").string();
    // Both texts are for pictures over a million pixels wide. Forty letters at spacing 32767 put
    // the last pen at 39 * (18 + 32767) = 1278615, and 1000 letters at scale 64 take about 1000 *
    // 18 * 64 = 1152000.
    const std::string tooWide(40, 'W'), wide(1000, 'W');
    // Each case is the argument list and what is sent to standard input. Most numbers are just
    // past an end of an option's range, such as colour 16 or state 4294967296, and others have
    // letters after the digits, which must not be read as 3 or 12.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"--frobnicate", "x", "-o", out}, ""},
        {{"x", "-o"}, ""},
        {{"x", "-o", ""}, ""},
        {{"--color", "16", "x", "-o", out}, ""},
        {{"--color", "-1", "x", "-o", out}, ""},
        {{"--color", "3x", "x", "-o", out}, ""},
        {{"--background", "16", "x", "-o", out}, ""},
        {{"--background", "nothing", "x", "-o", out}, ""},
        {{"--spacing", "32768", "x", "-o", out}, ""},
        {{"--margin", "-1", "x", "-o", out}, ""},
        {{"--scale", "0", "x", "-o", out}, ""},
        {{"--scale", "65", "x", "-o", out}, ""},
        {{"--state", "4294967296", "x", "-o", out}, ""},
        {{"--state", "12z", "x", "-o", out}, ""},
        {{"--state", "-o", out, "x"}, ""},
        {{"--help=yes"}, ""},
        {{"--demo", "--color", "3", "-o", out}, ""},
        {{"--demo", "x", "-o", out}, ""},
        {{"--demo", "-i", "-", "-o", out}, "x"},
        {{"-i", "-", "x", "-o", out}, "x"},
        {{"--input", "", "-o", out}, ""},
        {{"x", "-o", (dir / "out.jpg").string()}, ""},
        {{"x"}, ""}, // standard output is not a terminal
        {{"x\xff", "-o", out}, ""},
        {{"-", "-o", out}, "fine\nnot fine \xe2\x82\n"},
        {{"--spacing", "32767", tooWide, "-o", out}, ""},
        {{"--scale", "64", wide, "-o", out}, ""},
    };
    for (const auto& [args, input] : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += " " + a;
        const Result r = RunTool(args, {.input = input});
        EXPECT_EQ(r.Exit(), 2) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the tool's name.
        EXPECT_EQ(r.err.rfind("hatchtext: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_TRUE(Listing().empty()) << shown << ": a file was written";
    }
}

TEST_F(HatchtextTool, AFailedWriteGetsOneLineAndExitCode1AndLeavesNoFile) {
    // A directory under the output's name cannot be replaced by a file, so the write fails
    // although the folder around it can be written to.
    fs::create_directory(dir / "taken.png");
    const std::string cases[] = {(dir / "missing" / "x.png").string(),
                                 (dir / "taken.png").string()};
    for (const std::string& path : cases) {
        const Result r = RunTool({"-o", path, "x"});
        EXPECT_EQ(r.Exit(), 1) << path;
        EXPECT_EQ(r.err.rfind("hatchtext: cannot write '" + path + "': ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The failed write must neither create the missing folder nor leave a temporary file
        // beside the directory.
        EXPECT_EQ(Listing(), std::vector<std::string>{"taken.png"});
        EXPECT_TRUE(fs::is_empty(dir / "taken.png"));
    }
}

TEST_F(HatchtextTool, AFileIsWrittenWholeOrNotAtAll) {
    const fs::path file = dir / "kept.svg";
    std::ofstream(file) << "the file before";
    // The mode is 0640, which differs from the 0644 that a new file gets under the default mask,
    // so a mode that was not carried over shows below.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Long enough for the SVG to pass the 4096-byte limit below; a text that fits under it would
    // be written in full and test nothing.
    const std::string longText(300, 'M');
    // A write that fails part way (the file size limit): the old file stays as it was.
    RunOptions limited;
    limited.fileSizeLimit = 4096;
    limited.ignoreXfsz = true;
    Result r = RunTool({"-o", file.string(), longText}, limited);
    EXPECT_EQ(r.Exit(), 1);
    // The system's own words for the error must follow the path, which shows that the size limit
    // caused the failure and not something else.
    EXPECT_EQ(r.err.rfind("hatchtext: cannot write '" + file.string() + "': File too large", 0), 0u)
        << r.err;
    EXPECT_EQ(ReadFile(file), "the file before");
    EXPECT_EQ(Listing(), std::vector<std::string>{"kept.svg"});
    // Killed by the signal part way: the new file is removed as the process dies.
    limited.ignoreXfsz = false;
    r = RunTool({"-o", file.string(), longText}, limited);
    // Exit() cannot tell this, as it gives -1 for any signal, so the raw status is examined for
    // the signal's number.
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGXFSZ) << r.status;
    EXPECT_EQ(ReadFile(file), "the file before");
    EXPECT_EQ(Listing(), std::vector<std::string>{"kept.svg"});
    // A whole write replaces it and keeps its mode; a new file gets the umask's mode.
    r = RunTool({"-o", file.string(), "x"});
    ASSERT_EQ(r.Exit(), 0) << r.err;
    EXPECT_EQ(ReadFile(file).rfind("<svg ", 0), 0u);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    RunOptions options;
    // A new file's mode is 0666 less the mask: without the bits of 027 that is 0640, which the
    // check below expects.
    options.umask = 027;
    ASSERT_EQ(RunTool({"-o", (dir / "new.png").string(), "x"}, options).Exit(), 0);
    EXPECT_EQ(fs::status(dir / "new.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"kept.svg", "new.png"}));
    // Through a symbolic link the file it names is replaced; the link stays.
    fs::create_symlink("new.png", dir / "link.png");
    // The link's target is relative, so it must be resolved from the link's own folder, not from
    // the folder the tool runs in.
    ASSERT_EQ(RunTool({"-o", (dir / "link.png").string(), "--color", "4", "y"}).Exit(), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(Decoded(ReadFile(dir / "new.png")), Expected("y", {0, 4, 0, 0, 2}));
    // A pipe is written in place: there is nothing to rename onto it.
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // Opened before the tool starts because opening a pipe for writing waits until there is a
    // reader. O_NONBLOCK lets this open return without a writer.
    const int reader = open((dir / "pipe.png").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Nobody reads the pipe until RunTool returns, so a picture larger than the pipe's buffer
    // would hold the tool until the deadline.
    const Result r2 = RunTool({"-o", (dir / "pipe.png").string(), "z"}); // fits the pipe
    EXPECT_EQ(r2.Exit(), 0) << r2.err;
    std::string piped;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
        piped.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_EQ(Decoded(piped), Expected("z", {}));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"kept.svg", "link.png", "new.png", "pipe.png"}));
}

TEST_F(HatchtextTool, AFailedWriteToStandardOutputIsExitCode1) {
    // Every write to this device fails as if the disk were full.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // RunTool always connects standard output to a pipe, so this test starts the tool itself. The
    // child leaves by _exit if the start fails, and 127 then fails the check for 1.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(full, 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(HATCHTEXT_TOOL, HATCHTEXT_TOOL, "-o", "-", "x", nullptr);
        _exit(127);
    }
    close(full);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(HatchtextToolHelp, ListsEveryOptionWithAnExample) {
    const Result r = RunTool({"--help"});
    EXPECT_EQ(r.Exit(), 0);
    EXPECT_EQ(r.err, "");
    // Only the presence of each word is checked, not its place or the text around it, so the help
    // can be reworded freely.
    for (const char* option : {"--output", "-o", "--scale", "--state", "--color", "--background",
                               "--spacing", "--margin", "--demo", "--help", "--input", "Example"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// ---- The demonstration screen --------------------------------------------------------

Rgba DemoScreen(std::uint32_t state) {
    // Draws inside the test process, not with the tool. The state is set just before the drawing
    // because each stroke drawn moves the generator on, and anything drawn in between would change
    // the picture.
    EnterMemoryGraphics();
    SetRandSeed(state);
    DrawDemoScreen();
    return golden::FromScreen(ScreenPixels());
}

// The tool writes exactly the screen that the draw requests make from the state it is given.
TEST_F(HatchtextTool, DemoRendersAnyState) {
    // The last value is the largest 32-bit state; the next number, 4294967296, is among the
    // refused arguments of the other tests.
    for (std::uint32_t state : {0u, 99u, 0xCAFEF00Du, 0xFFFFFFFFu}) {
        const fs::path path = dir / ("tool-" + std::to_string(state) + ".png");
        const Result r = RunTool({"--demo", "--state", std::to_string(state), "-o", path.string()});
        ASSERT_EQ(r.Exit(), 0) << r.err;
        EXPECT_EQ(Decoded(ReadFile(path)), DemoScreen(state)) << "state " << state;
    }
}

TEST_F(HatchtextTool, DemoAsSvgIsTheScreensStrokesInTheirColours) {
    ASSERT_EQ(RunTool({"--demo", "-o", (dir / "demo.svg").string()}).Exit(), 0);
    const std::string svg = ReadFile(dir / "demo.svg");
    EXPECT_NE(svg.find("viewBox=\"0 0 640 480\""), std::string::npos);
    EXPECT_NE(svg.find("<rect width=\"640\" height=\"480\" fill=\"#000000\"/>"), std::string::npos);
    // The groups come in the order of the draw requests' colours.
    std::vector<std::string> groups;
    // Accepts only six upper-case digits, so a group written in another form would be missing from
    // the list and fail the comparison.
    const std::regex group("<g fill=\"(#[0-9A-F]{6})\">");
    for (std::sregex_iterator i(svg.begin(), svg.end(), group), end; i != end; ++i)
        groups.push_back((*i)[1]);
    EXPECT_EQ(groups, (std::vector<std::string>{"#FFFFFF", "#AA0000", "#FF5555"}));
}

TEST(HatchtextToolDemo, RejectsBadArgumentsWithExitCode2) {
    // The shell splits each string into arguments, so the empty one runs the tool with none at
    // all, not with one empty argument.
    const char* bad[] = {"",
                         "--demo",
                         "--demo -o",
                         "--demo --state -o x.png",
                         "--demo --state 4294967296 -o x.png",
                         "--demo --state 12z -o x.png",
                         "--frobnicate",
                         "-o x.png"};
    for (const char* args : bad) {
        // Standard output is not a terminal, so "--demo" alone has nowhere to go.
        std::string command = std::string(HATCHTEXT_TOOL) + " " + args + " 2>/dev/null >/dev/null";
        int status = std::system(command.c_str());
        // std::system returns a wait status, which must be taken apart like that of waitpid. A
        // tool that could not be started gives 127 from the shell, so it cannot pass as 2.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
    std::string help = std::string(HATCHTEXT_TOOL) + " --help >/dev/null";
    EXPECT_EQ(std::system(help.c_str()), 0);
}

// ---- On a terminal -------------------------------------------------------------------

class HatchtextOnTerminal : public harness::OnPseudoTerminal {
  protected:
    // Runs the tool on the terminal, answers its query with `answer` (none when empty) and
    // returns what it wrote after the query; it must end with exit code 0.
    std::string Shown(const std::vector<std::string>& args, const std::string& answer,
                      std::vector<std::string> env = {}) {
        harness::DemoRun run;
        harness::LaunchOptions options;
        options.program = HATCHTEXT_TOOL;
        options.args = args;
        // The terminal played here is a colour terminal, whatever the tests' own terminal
        // is (TERM=dumb in an editor's shell, none in a service), unless `env` says else.
        for (const char* setting : {"TERM=xterm-256color", "NO_COLOR="}) {
            // The name includes its equals sign, so a variable such as TERMINFO is not mistaken
            // for TERM.
            const std::string_view name(setting, std::strchr(setting, '=') - setting + 1);
            // A setting is added only when the caller has none of that name, which is how a test
            // can pass NO_COLOR=1.
            if (std::none_of(env.begin(), env.end(),
                             [&](const std::string& e) { return e.starts_with(name); }))
                env.emplace_back(setting);
        }
        options.extraEnv = std::move(env);
        harness::Launch(run, pty, options);
        // Without a query there is nothing to answer, and waiting for the end or comparing output
        // would only add misleading failures, so an empty string goes back at once.
        if (!harness::AnswerQuery(run, pty, answer)) {
            ADD_FAILURE() << "no query came";
            return {};
        }
        auto status = run.Wait(harness::Ms(10000));
        if (!status) {
            ADD_FAILURE() << "the tool did not end";
            return {};
        }
        EXPECT_EQ(harness::Describe(*status), "exit 0") << run.Output();
        const std::string out = run.Output();
        EXPECT_EQ(out.rfind(harness::Query, 0), 0u) << "the query comes first, alone";
        // The start is held to the output's length because substr throws when it is asked to begin
        // past the end, which would hide the failure recorded just above.
        return out.substr(std::min(out.size(), harness::Query.size()));
    }
};

// The text must stay the last element: the tests take it with back() to work out the expected
// picture, and add further options at the front.
const std::vector<std::string> TerminalText = {"--color", "12", "--spacing", "1", "Hi, ($)"};
// Must say the same as the options in TerminalText: colour 12 and spacing 1, with the other fields
// at the tool's defaults.
const Style TerminalStyle{0, 12, 0, 1, 2};

TEST_F(HatchtextOnTerminal, ShowsTheSixelImageWhereTheCursorIs) {
    const std::string shown = Shown(TerminalText, harness::SixelAnswer);
    ASSERT_EQ(shown.rfind("\x1bPq", 0), 0u) << "the image, at once: no clearing, no cursor moves";
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\x1b\\\n") << "then a line end";
    unsigned char *pixels = nullptr, *palette = nullptr;
    int w = 0, h = 0, colours = 0;
    // The line end is cut off because it is not part of the image that the decoder gets.
    std::string sixel = shown.substr(0, shown.size() - 1);
    ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()),
                                                 static_cast<int>(sixel.size()), &pixels, &w, &h,
                                                 &palette, &colours, nullptr)));
    const Rgba expected = Expected(TerminalText.back(), TerminalStyle);
    ASSERT_EQ(w, expected.width);
    ASSERT_EQ(h, expected.height);
    int wrong = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* got = palette + 3 * pixels[i];
        // Sixel colours are given in percent, so the values come back rounded: 85 of 255 is 33.3
        // %, sent as 33, which is about 84. A difference of up to 2 is therefore accepted.
        for (int c = 0; c < 3; ++c)
            wrong += std::abs(got[c] - expected.rgba[static_cast<std::size_t>(i) * 4 + c]) > 2;
    }
    // The decoder allocates both arrays and leaves them to the caller. No allocator was passed, so
    // they come from malloc and go back with free.
    std::free(pixels);
    std::free(palette);
    EXPECT_EQ(wrong, 0);
}

TEST_F(HatchtextOnTerminal, ATransparentSixelImageLeavesTheBackgroundUnpainted) {
    std::vector<std::string> args = {"--background", "none", "x"};
    const std::string shown = Shown(args, harness::SixelAnswer);
    EXPECT_EQ(shown.rfind("\x1bP0;1q", 0), 0u) << "P2 = 1: unpainted pixels stay as they are";
    // In sixel data a number sign with a number defines or selects a colour, so its absence shows
    // that the entry is neither defined nor used.
    EXPECT_EQ(shown.find("#" + std::to_string(screen::Transparent)), std::string::npos)
        << "the transparent entry is never drawn";
}

TEST_F(HatchtextOnTerminal, ShowsTheKittyImagePixelForPixel) {
    for (auto [transparent, scale] : {std::pair{false, 1}, {true, 1}, {false, 3}}) {
        std::vector<std::string> args = TerminalText;
        Style style = TerminalStyle;
        if (transparent) {
            args.insert(args.begin(), {"--background", "none"});
            style.background = -1;
        }
        // The picture is enlarged before it is sent, so the size in the escape sequence and the
        // pixels are those of the scaled picture.
        args.insert(args.begin(), {"--scale", std::to_string(scale)});
        const std::string shown = Shown(args, harness::KittyAnswer);
        const Rgba expected = Expected(TerminalText.back(), style, scale);
        // f is the number of bits per pixel, 24 without and 32 with alpha; s and v are width and
        // height, o=z says that the data is compressed with zlib, and q=2 asks the terminal for no
        // replies.
        const std::string first = "\x1b_Ga=T,f=" + std::string(transparent ? "32" : "24") +
                                  ",s=" + std::to_string(expected.width) +
                                  ",v=" + std::to_string(expected.height) + ",o=z,q=2,";
        ASSERT_EQ(shown.rfind(first, 0), 0u) << shown.substr(0, 60);
        ASSERT_EQ(shown.substr(shown.size() - 3), "\x1b\\\n");
        std::string payload;
        // A long image comes in several escape sequences. The data of each lies between its
        // semicolon and its terminator, and the pieces are joined before decoding because together
        // they form one Base64 text.
        for (std::size_t at = 0; (at = shown.find("\x1b_G", at)) != std::string::npos;) {
            const std::size_t from = shown.find(';', at) + 1;
            const std::size_t end = shown.find("\x1b\\", from);
            payload += shown.substr(from, end - from);
            at = end;
        }
        const std::string packed = harness::Base64Decode(payload);
        const std::size_t channels = transparent ? 4 : 3;
        // The buffer has exactly the expected size: uncompress fails when the data is longer, and
        // the size check after it catches data that is shorter.
        std::string colours(static_cast<std::size_t>(expected.width) * expected.height * channels,
                            '\0');
        uLongf size = static_cast<uLongf>(colours.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(colours.data()), &size,
                             reinterpret_cast<const Bytef*>(packed.data()),
                             static_cast<uLong>(packed.size())),
                  Z_OK);
        ASSERT_EQ(size, colours.size());
        // The expected picture always has four bytes per pixel. With three channels the steps
        // through the two arrays differ, and the alpha byte is passed over.
        for (std::size_t i = 0; i < colours.size() / channels; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                ASSERT_EQ(static_cast<unsigned char>(colours[i * channels + c]),
                          expected.rgba[i * 4 + c])
                    << "pixel " << i;
    }
}

// The dots of braille text: a picture of the lit dots, row by row, '#' and '.'.
std::vector<std::string> DotsOf(const std::string& text) {
    std::vector<std::string> rows;
    // Colour sequences take up no cell, so they are removed before the cells are counted.
    std::string plain = std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
    std::istringstream lines(plain);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> dots(4);
        for (std::size_t i = 0; i < line.size();) {
            unsigned bits = 0;
            // A space stands for a cell without dots and is one byte long, where a braille
            // character takes three.
            if (line[i] == ' ') {
                i += 1;
            } else {
                // Puts the code point together from three UTF-8 bytes: E2 A0 81 gives 0x2000 +
                // 0x800 + 1 = U+2801, the cell with only its top left dot.
                const unsigned code = ((line[i] & 0x0Fu) << 12) | ((line[i + 1] & 0x3Fu) << 6) |
                                      (line[i + 2] & 0x3Fu);
                EXPECT_EQ(code & 0xFF00u, 0x2800u);
                bits = code & 0xFF;
                i += 3;
            }
            // The bit of each dot, row by row. The left column is 1, 2, 4 and 0x40, not 8, because
            // the bottom row uses the two highest bits. Bits 0x41 thus light the top and the
            // bottom dot on the left.
            const unsigned order[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 2; ++x)
                    dots[static_cast<std::size_t>(y)] += bits & order[y][x] ? '#' : '.';
        }
        rows.insert(rows.end(), dots.begin(), dots.end());
    }
    return rows;
}

std::vector<std::string> InkOf(const Rgba& picture, const std::array<std::uint8_t, 4>& ground) {
    // Rounded up to whole cells of 2 by 4 dots, so a picture of 21 by 7 gives rows of 22 dots and
    // 8 of them. The dots past the picture stay unlit, as DotsOf returns them.
    std::vector<std::string> rows((picture.height + 3) / 4 * 4,
                                  std::string((picture.width + 1) / 2 * 2, '.'));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (!std::equal(ground.begin(), ground.end(),
                            picture.rgba.begin() + (y * picture.width + x) * 4))
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    return rows;
}

TEST_F(HatchtextOnTerminal, ElsewhereDrawsBrailleDotsInTheColours) {
    // A terminal that answers without graphics, and one that does not answer at all.
    for (const std::string& answer : {harness::PlainAnswer, std::string()}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string shown = Shown(TerminalText, answer);
        const auto took = std::chrono::steady_clock::now() - start;
        if (answer.empty()) {
            // A silent terminal must be given at least this long to answer before the tool falls
            // back to braille.
            EXPECT_GE(took, std::chrono::milliseconds(250));
        }
        const Rgba expected = Expected(TerminalText.back(), TerminalStyle);
        EXPECT_EQ(DotsOf(shown), InkOf(expected, RgbaOf(0)));
        EXPECT_EQ(shown.rfind("\x1b[40m", 0), 0u) << "a black ground";
        // Colour 12 is light red in the palette and 91 in the terminal's numbering. The two bytes
        // after it begin the characters U+2800 to U+283F, so a braille cell must follow the colour
        // directly.
        EXPECT_NE(shown.find("\x1b[91m\xe2\xa0"), std::string::npos) << "light red dots";
        EXPECT_NE(shown.find("\x1b[0m\n"), std::string::npos) << "each row ends reset";
    }
}

TEST_F(HatchtextOnTerminal, WithoutColoursOrBackgroundTheBrailleIsPlain) {
    const std::string shown = Shown({"--background", "none", "--margin", "0", "ok"},
                                    harness::PlainAnswer, {"NO_COLOR=1"});
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "no SGR";
    Style style;
    style.background = -1;
    style.margin = 0;
    // With no background the ground to compare with is the transparent pixel, not black.
    std::vector<std::string> ink = InkOf(Expected("ok", style), RgbaOf(-1));
    std::vector<std::string> dots = DotsOf(shown);
    ASSERT_EQ(dots.size(), ink.size());
    for (std::size_t i = 0; i < ink.size(); ++i) // blank cells at a row's end are left out
        EXPECT_EQ(dots[i], ink[i].substr(0, dots[i].size())) << i;
}

TEST_F(HatchtextOnTerminal, RefusesToWritePngToTheTerminal) {
    // Shown is not used here because it waits for a query, and the tool must refuse without
    // sending one; the message has to be the first thing on the terminal.
    harness::DemoRun run;
    harness::LaunchOptions options;
    options.program = HATCHTEXT_TOOL;
    options.args = {"-o", "-", "x"};
    harness::Launch(run, pty, options);
    auto status = run.Wait(harness::Ms(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(harness::Describe(*status), "exit 2");
    const std::string out = run.Output();
    EXPECT_EQ(out.rfind("hatchtext: ", 0), 0u) << out;
    EXPECT_EQ(out.find("\x89PNG"), std::string::npos);
}

} // namespace

namespace {

// A hang-up while the tool waits for the terminal's answer: it ends the tool, with the
// terminal's settings given back, unless the tool was started with hang-ups ignored (as
// under nohup), when the tool carries on and draws its text.
TEST_F(HatchtextOnTerminal, AHangUpDuringTheQueryEndsItUnlessIgnored) {
    struct Case {
        // exec puts the tool in the shell's place under the same process number, so the signal
        // sent to run.pid reaches the tool and not a shell waiting for it.
        const char* shell; // runs the tool as "$0" "$@"
        std::string outcome;
    };
    // A signal ignored by the shell stays ignored in the program it becomes through exec, which is
    // how the second case gives the tool ignored hang-ups from its start.
    const Case cases[] = {
        {"exec \"$0\" \"$@\"", "signal 1"},
        {"trap '' HUP; exec \"$0\" \"$@\"", "exit 0"},
    };
    for (const Case& c : cases) {
        harness::DemoRun run;
        harness::LaunchOptions options;
        options.wrapper = {"sh", "-c", c.shell};
        options.program = HATCHTEXT_TOOL;
        options.args = {"Hi"};
        harness::Launch(run, pty, options);
        // The signal must not be sent before the query is out: an earlier one could end the tool
        // before it waits for the answer, and the case would prove nothing.
        ASSERT_TRUE(run.WaitForOutput(harness::Query, harness::Ms(10000))) << c.shell;
        kill(run.pid, SIGHUP); // the terminal does not answer: the tool waits 250 ms
        auto status = run.Wait(harness::Ms(10000));
        ASSERT_TRUE(status.has_value()) << c.shell;
        EXPECT_EQ(harness::Describe(*status), c.outcome) << c.shell;
        // Checked in both cases, as the settings must be restored after a normal end as well as
        // after the signal.
        EXPECT_TRUE(harness::SameSettings(before, harness::SettingsOf(pty))) << c.shell;
    }
}

} // namespace
