// The glyph table's lookup: every byte gets its table entry or the empty glyph, and the
// glyph strings run bottom row first. The rules on the glyphs' rows are checked by the build
// where they are written (glyphs.cpp); the shapes show in the glyph sheet golden image.
#include "hatchfont/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using hatchfont::GetGlyph;
using hatchfont::GlyphEntry;
using hatchfont::GlyphTable;

const hatchfont::GlyphEntry* EntryOf(unsigned char c) {
    const auto* at = std::find_if(
        hatchfont::GlyphTable.begin(), hatchfont::GlyphTable.end(),
        [&](const hatchfont::GlyphEntry& g) { return static_cast<unsigned char>(g.key) == c; });
    return at == hatchfont::GlyphTable.end() ? nullptr : at;
}

TEST(GlyphTable, EveryByteGetsItsEntryOrTheEmptyGlyph) {
    for (int c = 0; c < 256; ++c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const hatchfont::GlyphEntry* entry = EntryOf(byte);
        std::string_view glyph = hatchfont::GetGlyph(byte);
        if (entry == nullptr) {
            EXPECT_TRUE(glyph.empty()) << "byte " << c;
        } else {
            // The stored text itself, not a copy of it.
            EXPECT_EQ(glyph.data(), entry->cells.data()) << "byte " << c;
            EXPECT_EQ(glyph.size(), entry->cells.size()) << "byte " << c;
        }
    }
    // A lookup keeps nothing: a byte without an entry after one with an entry is empty.
    ASSERT_NE(EntryOf('a'), nullptr);
    ASSERT_EQ(EntryOf('#'), nullptr);
    EXPECT_FALSE(hatchfont::GetGlyph('a').empty());
    EXPECT_TRUE(hatchfont::GetGlyph('#').empty());
}

// The stored glyph string runs bottom row first: "g" hangs below the baseline, its bottom
// row (the first five cells) lighting columns 2 and 3, its top row (the last five) 1 to 4.
TEST(GlyphTable, GlyphStringsRunBottomRowFirst) {
    EXPECT_EQ(hatchfont::GetGlyph('g'), "00110000010111110001100011000101111");
    EXPECT_EQ(hatchfont::GetGlyph(' '), "00000");
    EXPECT_NE(hatchfont::GetGlyph('a'), hatchfont::GetGlyph('A'));
}

} // namespace
