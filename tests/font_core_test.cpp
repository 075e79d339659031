// The font library on its own: strokes, drawing into a caller's image, the picture's box
// and UTF-8, checked against the demo's renderer over the graphics library.
#include "fixture.h"
#include "fontdemo/demoscreen.h"
#include "fontdemo/demostrokes.h"
#include "fontdemo/hatchdraw.h"
#include "hatchfont/hatchfont.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace hatchfont {
void PrintTo(const Stroke& s, std::ostream* out) {
    *out << "{" << s.left << "-" << s.right << " @" << s.row << "}";
}
} // namespace hatchfont

namespace {

using hatchfont::Box;
using hatchfont::Image;
using hatchfont::Stroke;

std::vector<Stroke> StrokesOf(std::string_view text, int x, int y, int spacing, std::uint32_t state,
                              std::uint32_t* after = nullptr) {
    std::vector<Stroke> strokes;
    std::uint32_t end = hatchfont::ForEachStroke(text, x, y, spacing, state,
                                                 [&](Stroke s) { strokes.push_back(s); });
    if (after) *after = end;
    return strokes;
}

std::uint32_t Steps(std::uint32_t state, int n) {
    for (int i = 0; i < n; ++i)
        state = hatchfont::NextState(state);
    return state;
}

TEST(FontCore, DrawsTheDemoScreenPixelForPixelAsTheGraphicsLibraryDoes) {
    for (std::uint32_t state : {0u, 1u, 0xCAFEF00Du, 0xFFFFFFFFu}) {
        EnterMemoryGraphics();
        SetRandSeed(state);
        DrawDemoScreen();
        std::vector<std::uint8_t> canvas(640 * 480, 0);
        const std::uint32_t s = DrawDemoPicture({canvas.data(), 640, 480, 640}, state);
        EXPECT_TRUE(std::equal(canvas.begin(), canvas.end(), ScreenPixels().begin()))
            << "state " << state;
        EXPECT_EQ(s, GetRandSeed()) << "the state handed back is the runtime's after the screen";
    }
}

TEST(FontCore, HandsOverTheStrokesThatHatchTextDraws) {
    // Any text of bytes 0-127, position and spacing: the same Line calls, in order.
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        std::string text(rng() % 12, ' ');
        for (char& c : text)
            c = static_cast<char>(rng() % 128);
        const int x = static_cast<int>(rng() % 900) - 200, y = static_cast<int>(rng() % 600) - 60;
        const int spacing = static_cast<int>(rng() % 41) - 20;
        const std::uint32_t state = static_cast<std::uint32_t>(rng());
        EnterMemoryGraphics();
        SetRandSeed(state);
        calltrace::Start();
        HatchText(text, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 15,
                  static_cast<std::int16_t>(spacing));
        auto lines = LinesOf(calltrace::Stop());
        std::uint32_t after = 0;
        auto strokes = StrokesOf(text, x, y, spacing, state, &after);
        ASSERT_EQ(lines.size(), strokes.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], (std::array<int, 4>{static_cast<int>(strokes[i].left),
                                                    static_cast<int>(strokes[i].row),
                                                    static_cast<int>(strokes[i].right),
                                                    static_cast<int>(strokes[i].row)}));
        EXPECT_EQ(after, GetRandSeed());
    }
}

TEST(FontCore, HyphenFromStateZeroIsTheTenListedStrokes) {
    std::uint32_t after = 0;
    const std::vector<Stroke> expected = {{0, 3, 18},   {1, 3, 16},  {3, 7, 18},  {3, 6, 16},
                                          {6, 9, 18},   {6, 9, 16},  {9, 13, 18}, {9, 12, 16},
                                          {13, 15, 18}, {13, 15, 16}};
    EXPECT_EQ(StrokesOf("-", 0, 0, 0, 0, &after), expected);
    EXPECT_EQ(after, Steps(0, 20));
}

TEST(FontCore, WithoutALitCellNothingIsDrawnAndTheStateStays) {
    for (std::string_view text : {"", " ", "   ", "#~\x7f", "\xc3\xa9", "\n\t"}) {
        std::uint32_t after = 0;
        EXPECT_TRUE(StrokesOf(text, 5, 5, 0, 77, &after).empty());
        EXPECT_EQ(after, 77u);
        Box box = hatchfont::TextBox(text, 5, 5, 0);
        EXPECT_LT(box.right, box.left) << "an empty box";
    }
}

// Each case: a text, and how many pen steps it takes. Every code point is one character,
// and so is each malformed sequence (its longest start that could begin a character).
TEST(FontCore, EveryCodePointAndEveryMalformedSequenceIsOneCharacter) {
    const std::pair<std::string_view, int> cases[] = {
        {"#~", 2},               // ASCII without a glyph
        {"\xc3\xa9", 1},         // é
        {"\xe2\x82\xac", 1},     // €
        {"\xf0\x9f\x98\x80", 1}, // an emoji
        {"~\xcc\x81", 2},        // a tilde and a combining acute: two code points
        {"\xe2\x82", 1},         // € cut short
        {"\xe2\x82#", 2},        // ... and a character after it
        {"\x80\x80", 2},         // stray continuation bytes, one each
        {"\xc0\xaf", 2},         // an overlong form: two bytes that begin nothing
        {"\xed\xa0\x80", 3},     // a surrogate
        {"\xf4\x90\x80\x80", 4}, // past U+10FFFF
        {"\xf0\x9f\x98", 1},     // an emoji cut short
        {"\xff", 1},
    };
    const std::vector<Stroke> alone = StrokesOf("-", 0, 0, 0, 5);
    for (const auto& [text, steps] : cases) {
        std::vector<Stroke> after = StrokesOf(std::string(text) + "-", 0, 0, 0, 5);
        ASSERT_EQ(after.size(), alone.size()) << "only the hyphen draws";
        EXPECT_EQ(after[0].left - alone[0].left, steps * hatchfont::Advance)
            << "text of " << text.size() << " bytes";
    }
}

TEST(FontCore, FindsTheFirstMalformedUtf8Sequence) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", std::string_view::npos},
        {"plain ASCII\n", std::string_view::npos},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", std::string_view::npos},
        {"ab\x80", 2},
        {"a\xc0\x80", 1},
        {"a\xc1\xbf", 1},
        {"ab\xe0\x80\x80", 2},
        {"\xed\xa0\x80", 0},
        {"\xed\x9f\xbf\xee\x80\x80", std::string_view::npos},
        {"x\xf4\x90\x80\x80", 1},
        {"xy\xf5\x80\x80\x80", 2},
        {"\xe2\x82", 0},
        {"ok\xc3", 2},
        {std::string_view("a\0b", 3), std::string_view::npos},
    };
    for (const auto& [text, at] : cases)
        EXPECT_EQ(hatchfont::FindInvalidUtf8(text), at) << "text of " << text.size() << " bytes";
}

// A reference: the text drawn into a canvas big enough to hold it whole, then the window
// that `image` covers taken out of it.
TEST(FontCore, ClipsToTheImageAndNeverTouchesBytesAroundIt) {
    const std::string text = "($g)";
    struct Place {
        int x, y;
    };
    // Whole, cut at each edge, past each corner, and wholly outside.
    const Place places[] = {{4, 8},     {-9, 8},  {50, 8},  {4, -20},  {4, 20},
                            {-30, -30}, {60, 30}, {200, 8}, {4, -200}, {-100, 8}};
    constexpr int W = 70, H = 50, Stride = 83, Pad = 2 * Stride;
    constexpr int Big = 1000, Origin = 400;
    for (const Place& at : places) {
        std::vector<std::uint8_t> big(Big * Big, 0);
        const std::uint32_t whole = hatchfont::DrawText({big.data(), Big, Big, Big}, text,
                                                        Origin + at.x, Origin + at.y, 9, 1, 42);
        std::vector<std::uint8_t> buffer(Pad + H * Stride + Pad, 0xEE);
        const std::uint32_t clipped =
            hatchfont::DrawText({buffer.data() + Pad, W, H, Stride}, text, at.x, at.y, 9, 1, 42);
        EXPECT_EQ(clipped, whole) << "the generator advances for clipped strokes too";
        for (int i = 0; i < static_cast<int>(buffer.size()); ++i) {
            const int offset = i - Pad;
            const int row = offset >= 0 ? offset / Stride : -1;
            const int column = offset >= 0 ? offset % Stride : -1;
            const bool inside = row >= 0 && row < H && column < W;
            const std::uint8_t want =
                inside ? (big[(Origin + row) * Big + Origin + column] ? 9 : 0xEE) : 0xEE;
            ASSERT_EQ(buffer[i], want) << "at (" << at.x << ", " << at.y << "), byte " << offset;
        }
    }
}

TEST(FontCore, AnImageWithoutPixelsGetsNothingButTheStateMoves) {
    std::uint32_t expected = 0;
    StrokesOf("Hi", 0, 0, 0, 3, &expected);
    std::uint8_t pixel = 0xEE;
    for (Image image : {Image{nullptr, 10, 10, 10}, Image{&pixel, 0, 1, 1}, Image{&pixel, 1, 0, 1},
                        Image{&pixel, -5, -5, 1}}) {
        EXPECT_EQ(hatchfont::DrawText(image, "Hi", 0, 0, 1, 0, 3), expected);
        EXPECT_EQ(pixel, 0xEE);
    }
}

TEST(FontCore, ABottomUpImageWithANegativeStrideIsDrawnTheSame) {
    constexpr int W = 60, H = 45;
    std::vector<std::uint8_t> topDown(W * H, 0), bottomUp(W * H, 0);
    hatchfont::DrawText({topDown.data(), W, H, W}, "Ab", 3, 2, 7, 0, 11);
    hatchfont::DrawText({bottomUp.data() + (H - 1) * W, W, H, -W}, "Ab", 3, 2, 7, 0, 11);
    for (int row = 0; row < H; ++row)
        ASSERT_TRUE(std::equal(topDown.begin() + row * W, topDown.begin() + (row + 1) * W,
                               bottomUp.begin() + (H - 1 - row) * W))
            << "row " << row;
}

// The box holds every stroke from any state, and some state reaches each of its edges.
TEST(FontCore, TextBoxIsTheSmallestBoxForAnyGeneratorState) {
    const std::tuple<std::string_view, int, int, int> cases[] = {
        {"a", 0, 0, 0},    {"Hello, World!", 10, 20, 2},
        {"($)", -5, 0, 0}, {"gjpqy", 0, 100, 0},
        {".", 3, 3, 0},    {"  -  ", 0, 0, 0},
        {"ab", 0, 0, -40}, {"\xc3\xa9t\xc3\xa9", 0, 0, 5},
        {"\"", 7, 7, 0},
    };
    for (const auto& [text, x, y, spacing] : cases) {
        const Box box = hatchfont::TextBox(text, x, y, spacing);
        Box reached{box.right, box.bottom, box.left, box.top};
        for (std::uint32_t state = 0; state < 4000; state += 7) {
            for (const Stroke& s : StrokesOf(text, x, y, spacing, state * 2654435761u)) {
                ASSERT_GE(s.left, box.left);
                ASSERT_LE(s.right, box.right);
                ASSERT_GE(s.row, box.top);
                ASSERT_LE(s.row, box.bottom);
                reached = {std::min(reached.left, s.left), std::min(reached.top, s.row),
                           std::max(reached.right, s.right), std::max(reached.bottom, s.row)};
            }
        }
        EXPECT_EQ(reached.left, box.left) << text;
        EXPECT_EQ(reached.top, box.top) << text;
        EXPECT_EQ(reached.right, box.right) << text;
        EXPECT_EQ(reached.bottom, box.bottom) << text;
    }
    // A ten-row capital at (0, 0) spans the grid's rows 0-30 (its lowest lit row is 2), and
    // an eleven-row parenthesis reaches 4 rows higher.
    const Box h = hatchfont::TextBox("H", 0, 0, 0);
    EXPECT_EQ(h.top, 0);
    EXPECT_EQ(h.bottom, 30);
    EXPECT_EQ(hatchfont::TextBox("(", 0, 0, 0).top, -4);
}

TEST(FontCore, FarPositionsAndLongTextsDoNotWrapRound) {
    // Pens past the 32-bit range: worked out in 64 bits, so nothing lands on the image.
    std::string text(3000, '-');
    std::vector<std::uint8_t> canvas(100 * 50, 0);
    hatchfont::DrawText({canvas.data(), 100, 50, 100}, text, 2147483000, 0, 1, 2147483000, 0);
    EXPECT_TRUE(std::all_of(canvas.begin(), canvas.end(), [](auto v) { return v == 0; }));
    const Box box = hatchfont::TextBox(text, 2147483000, 0, 2147483000);
    EXPECT_EQ(box.right, 2147483000LL + 2999LL * (2147483000LL + 18) + 16);
}

} // namespace
