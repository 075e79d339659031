// The glyph table and its lookup: which bytes have an entry, the worked examples, and the
// lengths and lit rows of each class of glyph. The cells themselves show in the glyph
// sheet golden image.
#include "fontdemo/hatchdraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The table's keys in their listed order.
const std::string ListedKeys = "abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789.,?!=+-()$&*%:;\" ";

bool Lit(std::string_view glyph, int row, int column) {
    std::size_t i = static_cast<std::size_t>(row * 5 + column);
    return i < glyph.size() && glyph[i] == '1';
}

// Lowest and highest row holding a lit cell; {-1, -1} when none.
std::pair<int, int> LitRows(std::string_view glyph) {
    int low = -1, high = -1;
    for (std::size_t i = 0; i < glyph.size(); ++i) {
        if (glyph[i] != '1') continue;
        int row = static_cast<int>(i / 5);
        if (low < 0) low = row;
        high = row;
    }
    return {low, high};
}

TEST(GlyphTable, KeysAreTheListedOnesInOrderAndEveryOtherByteIsEmpty) {
    ASSERT_EQ(ListedKeys.size(), 79u);
    for (std::size_t i = 0; i < GlyphTable.size(); ++i)
        EXPECT_EQ(GlyphTable[i].key, ListedKeys[i]);
    int withEntry = 0;
    std::size_t cells = 0;
    for (int c = 0; c < 256; ++c) {
        std::string_view glyph = GetGlyph(static_cast<unsigned char>(c));
        bool listed = c != 0 && ListedKeys.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(!glyph.empty(), listed) << "byte " << c;
        withEntry += !glyph.empty();
        cells += glyph.size();
        EXPECT_TRUE(
            std::all_of(glyph.begin(), glyph.end(), [](char x) { return x == '0' || x == '1'; }));
    }
    EXPECT_EQ(withEntry, 79);
    EXPECT_EQ(cells, 3452u);
}

TEST(GlyphTable, WorkedExamples) {
    EXPECT_EQ(GetGlyph('g'), "00110000010111110001100011000101111");
    EXPECT_EQ(GetGlyph('a').size(), 35u);
    EXPECT_EQ(GetGlyph('A').size(), 50u);
    EXPECT_EQ(GetGlyph('A').substr(0, 10), "0000000000");
    // "g": row 0 lights columns 2 and 3, row 1 column 4, row 6 (the top) columns 1-4.
    EXPECT_TRUE(Lit(GetGlyph('g'), 0, 2) && Lit(GetGlyph('g'), 0, 3) && !Lit(GetGlyph('g'), 0, 4));
    EXPECT_TRUE(Lit(GetGlyph('g'), 1, 4));
    EXPECT_EQ(GetGlyph('g').substr(30), "01111");

    std::string_view six = GetGlyph('6');
    EXPECT_EQ(six.size(), 51u);
    EXPECT_EQ(six[50], '0'); // the only cell of row 10
    EXPECT_EQ(LitRows(six).second, 9);

    std::string_view quote = GetGlyph('"');
    EXPECT_EQ(quote.size(), 46u);
    EXPECT_EQ(std::count(quote.begin(), quote.end(), '1'), 2);
    EXPECT_TRUE(Lit(quote, 7, 4) && Lit(quote, 8, 4));

    EXPECT_EQ(GetGlyph(' '), "00000");
    EXPECT_TRUE(GetGlyph('#').empty());
}

struct ClassCase {
    std::string keys;
    std::size_t length;
    int lowLit, highLit;
};

TEST(GlyphTable, LengthsAndLitRowsByClass) {
    const ClassCase cases[] = {
        {"acemnorsuvwxz", 35, 2, 6},
        {"gpqy", 35, 0, 6},
        {"bdfhklt", 50, 2, 9},
        {"i", 50, 2, 9},
        {"j", 50, 0, 9},
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ", 50, 2, 9},
        {"Q", 50, 1, 9},
        {"0123458", 45, 2, 8},
        {"79", 45, 1, 8},
        {"6", 51, 2, 9},
        {".", 15, 2, 2},
        {",", 15, 1, 2},
        {":", 35, 2, 6},
        {";", 35, 1, 6},
        {"=", 30, 3, 5},
        {"-", 30, 5, 5},
        {"+*", 40, 3, 7},
        {"?!%", 50, 2, 9},
        {"&", 45, 2, 8},
        {"()", 55, 2, 10},
        {"$", 55, 0, 10},
        {"\"", 46, 7, 8},
        {" ", 5, -1, -1},
    };
    std::size_t covered = 0;
    for (const ClassCase& k : cases) {
        for (char key : k.keys) {
            std::string_view glyph = GetGlyph(static_cast<unsigned char>(key));
            EXPECT_EQ(glyph.size(), k.length) << key;
            EXPECT_EQ(LitRows(glyph), std::make_pair(k.lowLit, k.highLit)) << key;
            ++covered;
        }
    }
    EXPECT_EQ(covered, 79u);
    // "i": the dot alone in row 9, rows 7 and 8 unlit.
    for (int col = 0; col < 5; ++col)
        EXPECT_FALSE(Lit(GetGlyph('i'), 7, col) || Lit(GetGlyph('i'), 8, col));
}

} // namespace
