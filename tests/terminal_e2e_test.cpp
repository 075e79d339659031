// The real fontdemo binary with no window system, on a pseudo-terminal that the test
// plays: it answers the graphics queries as a sixel terminal, a kitty terminal, a terminal
// with neither, or not at all.
#include "candidates.h"
#include "harness/pty.h"
#include "platform/termimage.h"

#include <sixel.h>
#include <zlib.h>

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {

using namespace harness;

// Prints the figures of an image: its size and when it had been written.
void Report(const char* protocol, const std::string& image, const DemoRun& run,
            std::chrono::system_clock::time_point written) {
    std::cout
        << protocol << ": " << image.size() << " bytes, written "
        << std::chrono::duration_cast<std::chrono::milliseconds>(written - run.launched).count()
        << " ms after launch\n";
}

// Plays the terminal's side of a run: the demo writes its banner and query, the test answers, the
// image arrives, and a key ends the run. The helpers follow that order, and ExpectKeyEndsRun comes
// last because it waits for the process to exit. The launch time and the time when the image had
// arrived enclose the moment of seeding, so the tests can compare the picture with the screens of
// the candidate seeds from that interval.
class TerminalDemo : public OnPseudoTerminal {
  protected:
    // Launches the demo without a window system and answers its query with `answer`
    // (none when empty). Returns false when no query came.
    bool LaunchAndAnswer(DemoRun& run, const std::string& answer) {
        Launch(run, pty, {});
        // The answer goes out only after the query has been seen; KeysTypedBeforeTheAnswerStayKeys
        // covers input that has a key in front.
        if (!run.WaitForOutput(Banner + Query, Ms(5000))) return false;
        return AnswerQuery(run, pty, answer);
    }
    // Launches the demo, answers its query with `answer` and returns the image that
    // follows the banner, the query and the switch to graphics; it must start with
    // `start`. Sets `written` to when it had arrived, and prints the figures.
    std::string ShownImage(DemoRun& run, const std::string& answer, const char* protocol,
                           const std::string& start,
                           std::chrono::system_clock::time_point& written) {
        // An empty result stands for a missing query as well as for an image of the wrong
        // protocol, so callers assert that it is not empty before they decode.
        if (!LaunchAndAnswer(run, answer)) return {};
        std::string image = WaitForImage(run, Ms(10000));
        // Taken after the whole image is in, so it is a late bound for the seeding time and no
        // candidate is cut off.
        written = std::chrono::system_clock::now();
        EXPECT_EQ(run.Output().rfind(Banner + Query + EnterGraphics, 0), 0u);
        if (image.rfind(start, 0) != 0) return {};
        Report(protocol, image, run, written);
        return image;
    }
    void ExpectKeyEndsRun(DemoRun& run) {
        // No key has been sent yet. If bytes of the answer were left over and read as a key, the
        // demo would end within this time.
        EXPECT_TRUE(StillRunningAfter(run, Ms(300)))
            << "the run ended with no key: an answer taken for a key?";
        ASSERT_EQ(write(pty.master, "k", 1), 1);
        auto status = run.Wait(Ms(5000));
        ASSERT_TRUE(status.has_value()) << "a key did not end the run";
        EXPECT_EQ(Describe(*status), "exit 0");
        std::string out = run.Output();
        // The size is checked first: for a shorter output the subtraction would wrap round and
        // compare would throw.
        EXPECT_TRUE(out.size() >= LeaveGraphics.size() &&
                    out.compare(out.size() - LeaveGraphics.size(), LeaveGraphics.size(),
                                LeaveGraphics) == 0)
            << "CloseGraph clears the terminal and shows the cursor";
    }
};

// Decodes the stream with libsixel and compares it pixel by pixel with the screen of each
// candidate seed. The comparison is by colour, with a tolerance of 2 per channel, because sixel
// carries colours in percent.
TEST_F(TerminalDemo, SixelStreamDecodesToTheScreenOfItsOwnSeed) {
    DemoRun run;
    std::chrono::system_clock::time_point written;
    std::string image = ShownImage(run, SixelAnswer, "sixel", "\x1bPq", written);
    ASSERT_FALSE(image.empty());
    EXPECT_NE(image.find("\"1;1;640;480"), std::string::npos) << "1:1 pixel aspect, 640 x 480";

    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int w = 0, h = 0, colours = 0;
    ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(image.data()),
                                                 static_cast<int>(image.size()), &pixels, &w, &h,
                                                 &palette, &colours, nullptr)));
    // The size must be right before the loop below indexes 640 * 480 decoded pixels.
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    int matches = 0;
    for (const screen::Pixels& expected : CandidateScreens(run.launched, written)) {
        bool same = true;
        // Stops at the first differing pixel, which keeps the many wrong candidates cheap.
        for (int i = 0; i < 640 * 480 && same; ++i) {
            const screen::Rgb want = screen::Palette[expected[static_cast<std::size_t>(i)]];
            const unsigned char* got = palette + 3 * pixels[i];
            same = std::abs(got[0] - want.r) <= 2 && std::abs(got[1] - want.g) <= 2 &&
                   std::abs(got[2] - want.b) <= 2;
        }
        matches += same;
    }
    std::free(pixels);
    std::free(palette);
    // None would mean a wrong picture; more than one would mean that the picture does not tell the
    // seeds apart.
    EXPECT_EQ(matches, 1) << "the decoded image is the screen of exactly one candidate seed";
    ExpectKeyEndsRun(run);
}

// Takes the kitty stream apart chunk by chunk, joins the payloads, then undoes the Base64 and the
// zlib compression. The result must equal a candidate's RGB bytes exactly, with no tolerance, as
// this path carries whole 8-bit channels.
TEST_F(TerminalDemo, KittyPayloadDecodesToTheScreensRgbBytes) {
    DemoRun run;
    std::chrono::system_clock::time_point written;
    std::string image = ShownImage(run, KittyAnswer, "kitty", "\x1b_G", written);
    ASSERT_FALSE(image.empty());
    // Chunks: ESC _ G [keys] ; payload ESC \, the first with the image's keys.
    std::string payload;
    std::size_t at = 0, chunks = 0;
    // `at` is the start of a chunk; each turn moves it past the closing ESC \, so any stray bytes
    // between chunks fail the first assertion.
    while (at < image.size()) {
        ASSERT_EQ(image.compare(at, 3, "\x1b_G"), 0);
        std::size_t semicolon = image.find(';', at);
        std::size_t end = image.find("\x1b\\", at);
        ASSERT_TRUE(semicolon != std::string::npos && end != std::string::npos && semicolon < end);
        std::string keys = image.substr(at + 3, semicolon - at - 3);
        std::string chunk = image.substr(semicolon + 1, end - semicolon - 1);
        // f=24 with o=z announces zlib-packed RGB, which is what the decoding below relies on. q=2
        // asks the terminal for no replies, which would otherwise arrive among the keys.
        if (chunks == 0) {
            EXPECT_EQ(keys.rfind("a=T,f=24,s=640,v=480,o=z,q=2,", 0), 0u) << keys;
        }
        // The last chunk is the one whose two-byte terminator ends the image. It alone carries
        // m=0; the others announce more with m=1.
        bool last = end + 2 >= image.size();
        EXPECT_NE(keys.find(last ? "m=0" : "m=1"), std::string::npos) << keys;
        EXPECT_LE(chunk.size(), 4096u);
        if (!last) {
            // Whole groups of four characters let each chunk be decoded on its own; only the last
            // may be of another length.
            EXPECT_EQ(chunk.size() % 4, 0u);
        }
        payload += chunk;
        at = end + 2;
        ++chunks;
    }
    std::string packed = Base64Decode(payload);
    std::string rgb(640 * 480 * 3, '\0');
    // Goes in as the capacity, 921,600 bytes, and comes out as the unpacked length. A longer
    // picture makes uncompress fail, a shorter one is caught by the size check after it.
    uLongf size = static_cast<uLongf>(rgb.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rgb.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()),
                         static_cast<uLong>(packed.size())),
              Z_OK);
    ASSERT_EQ(size, rgb.size());
    int matches = 0;
    for (const screen::Pixels& expected : CandidateScreens(run.launched, written)) {
        std::string want(640 * 480 * 3, '\0');
        screen::ToRgb(expected, reinterpret_cast<std::uint8_t*>(want.data()));
        matches += want == rgb;
    }
    EXPECT_EQ(matches, 1) << "the payload is the RGB screen of exactly one candidate seed";
    ExpectKeyEndsRun(run);
}

TEST_F(TerminalDemo, KeysTypedBeforeTheAnswerStayKeys) {
    DemoRun run;
    Launch(run, pty, {});
    ASSERT_TRUE(run.WaitForOutput(Banner + Query, Ms(5000)));
    // Both go in one write, so the key stands in front of the answer in the input. It must neither
    // spoil the answer nor be dropped with it.
    std::string typed = "x" + SixelAnswer; // a key, then the answer
    ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // No other key is sent, so only the early x can end the run.
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value()) << "the typed key did not end the run";
    EXPECT_EQ(Describe(*status), "exit 0");
    EXPECT_NE(run.Output().find("\x1bPq"), std::string::npos) << "the image was drawn first";
}

struct NoGraphicsCase {
    const char* name;
    std::string answer;
};

// gtest finds this by its name and prints the case's name in place of the raw escape bytes.
void PrintTo(const NoGraphicsCase& c, std::ostream* os) { *os << c.name; }

class TerminalWithoutGraphics : public TerminalDemo,
                                public ::testing::WithParamInterface<NoGraphicsCase> {};

// Covers a terminal that answers without offering graphics and one that stays silent, where the
// demo must give up waiting by itself. The output is compared whole, so a switch to graphics
// before the error would fail too.
TEST_P(TerminalWithoutGraphics, GivesTheGraphicsErrorAtOnce) {
    DemoRun run;
    ASSERT_TRUE(LaunchAndAnswer(run, GetParam().answer));
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value()) << "hangs";
    EXPECT_EQ(Describe(*status), "exit 1");
    EXPECT_EQ(run.Output(), Banner + Query + GraphicsError);
}

INSTANTIATE_TEST_SUITE_P(Answers, TerminalWithoutGraphics,
                         ::testing::Values(NoGraphicsCase{"Neither", PlainAnswer},
                                           NoGraphicsCase{"Silent", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoControllingTerminal, BannerAndErrorOnStandardOutput) {
    Pty pty = OpenPty();
    DemoRun run;
    LaunchOptions options;
    // With no terminal to ask, the expected output holds no query: the error follows the banner
    // directly.
    options.noControllingTty = true;
    options.stdoutToFile = true;
    Launch(run, pty, options);
    auto status = run.Wait(Ms(5000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Describe(*status), "exit 1");
    FILE* f = std::fopen(run.stdoutPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string out;
    // An int keeps EOF apart from a byte of value 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(f);
    EXPECT_EQ(out, Banner + GraphicsError);
}

} // namespace
