/*
 * Builds the font's glyph strings and their lookup data at compile time and, at run time, answers
 * which cells belong to a character. The glyphs are written as pictures in one list; checks on
 * that list stop the build if a picture breaks the layout rules. One pass then joins the pictures
 * into a single character array, a second cuts that array into one view per glyph in the same
 * order, and a third maps byte values to table positions. GetGlyph only reads these constants, so
 * it needs no set-up call and shares no changeable state.
 */
#include "hatchfont/glyphs.h"

#include <cstddef>
#include <cstdint>

namespace hatchfont {

namespace {

// A glyph string is a text string: at most 255 cells, so at most 51 rows of five.
constexpr std::size_t MaxCells = 255;
// The division rounds up so that a partly filled row still has room: (255 + 4) / 5 is 51. A short
// top row does not raise the limit, since 52 rows would need at least 1 + 51 * 5 = 256 cells. A
// glyph written with more rows does not compile.
constexpr std::size_t MaxRows = (MaxCells + GlyphColumns - 1) / GlyphColumns;

// One glyph as it is written below: its key and its rows, top row first; the rows after
// the last one written are empty.
struct GlyphRows {
    // Plain char may be signed, hence the casts to unsigned char where a key is compared or used
    // as an index. The views in rows point to string literals, so they stay valid when this struct
    // is copied.
    char key;
    std::array<std::string_view, MaxRows> rows;
};

// The glyphs, in lookup order (the glyph sheet shows them in this order). Each is written
// as it looks, top row first, "1" lit and "0" unlit, five cells a row; the top row may be
// shorter, its cells filling from the left. Only the build reads them (consteval): it checks
// the rules below and makes each glyph string from them, bottom row first.
consteval auto WrittenGlyphs() {
    // clang-format off
    constexpr GlyphRows glyphs[] = {
        {'a', {"01111",
               "10001",
               "10001",
               "10001",
               "01111",
               "00000",
               "00000"}},

        {'b', {"10000",
               "10000",
               "10000",
               "11110",
               "10001",
               "10001",
               "10001",
               "11110",
               "00000",
               "00000"}},

        {'c', {"01110",
               "10001",
               "10000",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'d', {"00001",
               "00001",
               "00001",
               "01111",
               "10001",
               "10001",
               "10001",
               "01111",
               "00000",
               "00000"}},

        {'e', {"01110",
               "10001",
               "11111",
               "10000",
               "01110",
               "00000",
               "00000"}},

        {'f', {"00110",
               "01000",
               "01000",
               "11100",
               "01000",
               "01000",
               "01000",
               "01000",
               "00000",
               "00000"}},

        {'g', {"01111",
               "10001",
               "10001",
               "10001",
               "01111",
               "00001",
               "00110"}},

        {'h', {"10000",
               "10000",
               "10000",
               "11110",
               "10001",
               "10001",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'i', {"00100",
               "00000",
               "00000",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00000",
               "00000"}},

        {'j', {"00010",
               "00000",
               "00000",
               "00010",
               "00010",
               "00010",
               "00010",
               "00010",
               "00010",
               "01100"}},

        {'k', {"10000",
               "10000",
               "10000",
               "10001",
               "10010",
               "10100",
               "11010",
               "10001",
               "00000",
               "00000"}},

        {'l', {"00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00000",
               "00000"}},

        {'m', {"11010",
               "10101",
               "10101",
               "10101",
               "10101",
               "00000",
               "00000"}},

        {'n', {"10110",
               "11001",
               "10001",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'o', {"01110",
               "10001",
               "10001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'p', {"11110",
               "10001",
               "10001",
               "10001",
               "11110",
               "10000",
               "10000"}},

        {'q', {"01111",
               "10001",
               "10001",
               "10001",
               "01111",
               "00001",
               "00001"}},

        {'r', {"10110",
               "11001",
               "10000",
               "10000",
               "10000",
               "00000",
               "00000"}},

        {'s', {"01110",
               "10000",
               "01110",
               "00001",
               "11110",
               "00000",
               "00000"}},

        {'t', {"01000",
               "01000",
               "01000",
               "11100",
               "01000",
               "01000",
               "01000",
               "00110",
               "00000",
               "00000"}},

        {'u', {"10001",
               "10001",
               "10001",
               "10011",
               "01101",
               "00000",
               "00000"}},

        {'v', {"10001",
               "10001",
               "01010",
               "01010",
               "00100",
               "00000",
               "00000"}},

        {'w', {"10101",
               "10101",
               "10101",
               "01010",
               "01010",
               "00000",
               "00000"}},

        {'x', {"10001",
               "01010",
               "00100",
               "01010",
               "10001",
               "00000",
               "00000"}},

        {'y', {"10001",
               "10001",
               "01010",
               "01010",
               "00100",
               "00100",
               "11000"}},

        {'z', {"11111",
               "00010",
               "00100",
               "01000",
               "11111",
               "00000",
               "00000"}},

        {'A', {"00100",
               "01010",
               "01010",
               "10001",
               "10001",
               "11111",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'B', {"11100",
               "10010",
               "10010",
               "11110",
               "10001",
               "10001",
               "10001",
               "11110",
               "00000",
               "00000"}},

        {'C', {"00110",
               "01001",
               "10000",
               "10000",
               "10000",
               "10000",
               "01001",
               "00110",
               "00000",
               "00000"}},

        {'D', {"11100",
               "10010",
               "10001",
               "10001",
               "10001",
               "10001",
               "10010",
               "11100",
               "00000",
               "00000"}},

        {'E', {"11111",
               "10000",
               "10000",
               "11110",
               "10000",
               "10000",
               "10000",
               "11111",
               "00000",
               "00000"}},

        {'F', {"11111",
               "10000",
               "10000",
               "11110",
               "10000",
               "10000",
               "10000",
               "10000",
               "00000",
               "00000"}},

        {'G', {"00110",
               "01001",
               "10000",
               "10000",
               "10111",
               "10001",
               "01001",
               "00111",
               "00000",
               "00000"}},

        {'H', {"10001",
               "10001",
               "10001",
               "11111",
               "10001",
               "10001",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'I', {"01110",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "01110",
               "00000",
               "00000"}},

        {'J', {"00111",
               "00010",
               "00010",
               "00010",
               "00010",
               "00010",
               "10010",
               "01100",
               "00000",
               "00000"}},

        {'K', {"10001",
               "10010",
               "10100",
               "11000",
               "11000",
               "10100",
               "10010",
               "10001",
               "00000",
               "00000"}},

        {'L', {"10000",
               "10000",
               "10000",
               "10000",
               "10000",
               "10000",
               "10000",
               "11111",
               "00000",
               "00000"}},

        {'M', {"10001",
               "11011",
               "10101",
               "10001",
               "10001",
               "10001",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'N', {"10001",
               "11001",
               "10101",
               "10011",
               "10001",
               "10001",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'O', {"01110",
               "10001",
               "10001",
               "10001",
               "10001",
               "10001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'P', {"11110",
               "10001",
               "10001",
               "10001",
               "11110",
               "10000",
               "10000",
               "10000",
               "00000",
               "00000"}},

        {'Q', {"01110",
               "10001",
               "10001",
               "10001",
               "10001",
               "10101",
               "10011",
               "01111",
               "00001",
               "00000"}},

        {'R', {"11110",
               "10001",
               "10001",
               "10001",
               "11110",
               "10100",
               "10010",
               "10001",
               "00000",
               "00000"}},

        {'S', {"01110",
               "10001",
               "10000",
               "01100",
               "00010",
               "00001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'T', {"11111",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00000",
               "00000"}},

        {'U', {"10001",
               "10001",
               "10001",
               "10001",
               "10001",
               "10001",
               "10011",
               "01101",
               "00000",
               "00000"}},

        {'V', {"10001",
               "10001",
               "10001",
               "01010",
               "01010",
               "01010",
               "00100",
               "00100",
               "00000",
               "00000"}},

        {'W', {"10001",
               "10001",
               "10001",
               "10101",
               "10101",
               "01010",
               "01010",
               "01010",
               "00000",
               "00000"}},

        {'X', {"10001",
               "10001",
               "01010",
               "00100",
               "00100",
               "01010",
               "10001",
               "10001",
               "00000",
               "00000"}},

        {'Y', {"10001",
               "10001",
               "01010",
               "01010",
               "00100",
               "00100",
               "00100",
               "00100",
               "00000",
               "00000"}},

        {'Z', {"11111",
               "00010",
               "00010",
               "00100",
               "00100",
               "01000",
               "01000",
               "11111",
               "00000",
               "00000"}},

        {'0', {"01110",
               "10001",
               "10001",
               "10001",
               "10001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'1', {"00010",
               "00110",
               "01010",
               "00010",
               "00010",
               "00010",
               "00010",
               "00000",
               "00000"}},

        {'2', {"01110",
               "10001",
               "00001",
               "00010",
               "00100",
               "01000",
               "11111",
               "00000",
               "00000"}},

        {'3', {"11111",
               "00010",
               "00110",
               "00001",
               "00001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'4', {"00010",
               "00110",
               "01010",
               "10010",
               "11111",
               "00010",
               "00010",
               "00000",
               "00000"}},

        {'5', {"11111",
               "10000",
               "11110",
               "10001",
               "00001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'6', {"0",
               "00110",
               "01000",
               "01000",
               "11110",
               "10001",
               "10001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'7', {"11111",
               "00001",
               "00010",
               "00010",
               "00100",
               "00100",
               "01000",
               "01000",
               "00000"}},

        {'8', {"01110",
               "10001",
               "10001",
               "01110",
               "10001",
               "10001",
               "01110",
               "00000",
               "00000"}},

        {'9', {"01110",
               "10001",
               "10001",
               "10001",
               "01111",
               "00010",
               "00010",
               "01100",
               "00000"}},

        {'.', {"00100",
               "00000",
               "00000"}},

        {',', {"00100",
               "01000",
               "00000"}},

        {'?', {"01110",
               "10001",
               "00001",
               "00010",
               "00100",
               "00000",
               "00000",
               "00100",
               "00000",
               "00000"}},

        {'!', {"00100",
               "00100",
               "00100",
               "00100",
               "00100",
               "00000",
               "00000",
               "00100",
               "00000",
               "00000"}},

        {'=', {"01110",
               "00000",
               "01110",
               "00000",
               "00000",
               "00000"}},

        {'+', {"00100",
               "00100",
               "11111",
               "00100",
               "00100",
               "00000",
               "00000",
               "00000"}},

        {'-', {"11111",
               "00000",
               "00000",
               "00000",
               "00000",
               "00000"}},

        {'(', {"00010",
               "00100",
               "00100",
               "01000",
               "01000",
               "01000",
               "00100",
               "00100",
               "00010",
               "00000",
               "00000"}},

        {')', {"01000",
               "00100",
               "00100",
               "00010",
               "00010",
               "00010",
               "00100",
               "00100",
               "01000",
               "00000",
               "00000"}},

        {'$', {"00001",
               "00010",
               "00010",
               "00010",
               "00111",
               "00010",
               "00010",
               "00010",
               "00100",
               "00100",
               "11000"}},

        {'&', {"01100",
               "10010",
               "01100",
               "10101",
               "10010",
               "10010",
               "01101",
               "00000",
               "00000"}},

        {'*', {"10101",
               "01110",
               "11111",
               "01110",
               "10101",
               "00000",
               "00000",
               "00000"}},

        {'%', {"01000",
               "10101",
               "01010",
               "00100",
               "00100",
               "01010",
               "10101",
               "00010",
               "00000",
               "00000"}},

        {':', {"00100",
               "00000",
               "00000",
               "00000",
               "00100",
               "00000",
               "00000"}},

        {';', {"00100",
               "00000",
               "00000",
               "00000",
               "00100",
               "01000",
               "00000"}},

        {'"', {"0",
               "00001",
               "00001",
               "00000",
               "00000",
               "00000",
               "00000",
               "00000",
               "00000",
               "00000"}},

        {' ', {"00000"}},
    };
    // clang-format on
    return std::to_array(glyphs);
}

// Counts the rows up to the first empty one. A row of "00000" is not empty, so the blank rows
// under a letter count: 'a' has 7 rows, the last two blank. Those two hold it above the space that
// 'g' uses for its tail; without them 'a' would sit lower than its neighbours.
consteval std::size_t RowCount(const GlyphRows& g) {
    std::size_t n = 0;
    // The bound is tested first: for a glyph that fills all 51 rows, reading rows[51] would be
    // outside the array, which the compiler rejects in a constant expression.
    while (n < MaxRows && !g.rows[n].empty())
        ++n;
    return n;
}

// Adds up the actual row sizes instead of multiplying rows by five, because a top row may be
// short: '6' has 11 rows but 1 + 10 * 5 = 51 cells, not 55. TotalCells and MakeTable both rely on
// this count, so it has to match what MakeCells copies.
consteval std::size_t CellCount(const GlyphRows& g) {
    std::size_t n = 0;
    for (std::size_t r = 0; r < RowCount(g); ++r)
        n += g.rows[r].size();
    return n;
}

// Looks at all 51 row slots, not just the first RowCount ones; an unused slot is an empty view and
// adds no characters. A letter O typed for a zero, for example, gives false.
consteval bool CellsAreBinary() {
    for (const GlyphRows& g : WrittenGlyphs())
        for (const std::string_view& row : g.rows)
            for (char c : row)
                if (c != '0' && c != '1') return false;
    return true;
}

// At least one row, every row five cells but the top one (one to five), and no row
// written after an empty one.
consteval bool RowsAreWhole() {
    for (const GlyphRows& g : WrittenGlyphs()) {
        const std::size_t n = RowCount(g);
        // A top row of size 0 shows up as n == 0, so only the upper limit is left to test. A
        // character that lights nothing still needs a row, as the space has with its single
        // "00000".
        if (n == 0 || g.rows[0].size() > GlyphColumns) return false;
        // Starts at 1 because only the top row may be short. The glyph string has no row marks, so
        // a cell's place gives its position: cell k lies in row k / 5 from the bottom, column k %
        // 5. The top row comes last in the string, so its missing cells shift nothing; a short row
        // lower down would displace the cells after it.
        for (std::size_t r = 1; r < n; ++r)
            if (g.rows[r].size() != GlyphColumns) return false;
        // Catches a gap. With rows "11111", "", "11111", RowCount stops at 1 and MakeCells would
        // silently leave out the third row; here slot 2 is found filled and the result is false.
        for (std::size_t r = n; r < MaxRows; ++r)
            if (!g.rows[r].empty()) return false;
    }
    return true;
}

// The font library reads text as UTF-8, so only a key below 0x80 can be drawn from it.
consteval bool KeysAreAscii() {
    // The cast matters where plain char is signed: there the byte 0xE9 has the value -23 and would
    // pass a plain comparison with 0x80, while as unsigned char it is 233 and is refused.
    for (const GlyphRows& g : WrittenGlyphs())
        if (static_cast<unsigned char>(g.key) >= 0x80) return false;
    return true;
}

// Compares each pair of keys once; j starts at i + 1 so that no key meets itself. Two entries with
// one key would share a slot in MakeIndex, where the later one overwrites the earlier, and the
// earlier glyph could no longer be reached through GetGlyph.
consteval bool KeysAreDistinct() {
    const auto glyphs = WrittenGlyphs();
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        for (std::size_t j = i + 1; j < glyphs.size(); ++j)
            if (glyphs[i].key == glyphs[j].key) return false;
    return true;
}

static_assert(CellsAreBinary(), "a glyph's cells are \"0\" or \"1\"");
static_assert(RowsAreWhole(), "a glyph's rows have five cells, but its top row may have fewer");
static_assert(KeysAreAscii(), "a key is an ASCII character");
static_assert(KeysAreDistinct(), "each key has one glyph");
// MakeTable loops up to GlyphCount, not to the end of the written list, so a count that is too
// small would leave the last glyphs out of the table. A glyph added to the list, which has 79
// entries, needs the count raised as well.
static_assert(WrittenGlyphs().size() == GlyphCount,
              "GlyphCount (glyphs.h) is the number of glyphs");

// A separate pass that only counts, because the size is part of MakeCells' return type and must be
// known before that function can run. It covers the same rows as the copying loops, so the copy
// exactly fills the array.
consteval std::size_t TotalCells() {
    std::size_t n = 0;
    for (const GlyphRows& g : WrittenGlyphs())
        n += CellCount(g);
    return n;
}

// Every glyph string, one after another: each glyph's rows, bottom row first.
consteval std::array<char, TotalCells()> MakeCells() {
    // Starting from the bottom row puts the foot of each glyph at the start of its string,
    // whatever its height: '.' with 3 rows and 'b' with 10 line up without blank rows written
    // above the dot.
    std::array<char, TotalCells()> cells{};
    std::size_t at = 0;
    // Rows go in from the last to the first, while the cells in a row stay left to right. The
    // condition r-- > 0 compares and then decrements, so the body sees RowCount - 1 down to 0 and
    // never the wrapped value of the unsigned r. For '.', with rows "00100", "00000", "00000", r
    // is 2, 1, 0 and the string is "000000000000100".
    for (const GlyphRows& g : WrittenGlyphs())
        for (std::size_t r = RowCount(g); r-- > 0;)
            for (char c : g.rows[r])
                cells[at++] = c;
    return cells;
}

// The storage that the table's views point into. It has to be a namespace-scope constant, because
// a constexpr view may not point to a local array or a temporary. The glyphs follow one another
// with no terminating null, so a view is to be read by its size, not as a C string.
constexpr std::array<char, TotalCells()> Cells = MakeCells();

// Cuts Cells into one view per glyph by adding up lengths in the order in which MakeCells copied
// them: 'a' gets offset 0 and 35 cells, 'b' offset 35 and 50 cells, 'c' offset 85 and 35 cells. If
// the two functions walked the list differently, keys would be paired with the wrong cells.
consteval std::array<GlyphEntry, GlyphCount> MakeTable() {
    const auto glyphs = WrittenGlyphs();
    std::array<GlyphEntry, GlyphCount> table{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::size_t n = CellCount(glyphs[i]);
        table[i] = {glyphs[i].key, std::string_view(Cells.data() + at, n)};
        at += n;
    }
    return table;
}

} // namespace

// Marked extern because a constexpr object at namespace scope has internal linkage by default, and
// other source files could not refer to it. The compiler computes it, so code that runs before
// main can read it too.
extern constexpr std::array<GlyphEntry, GlyphCount> GlyphTable = MakeTable();

namespace {

// Byte value -> table position + 1 (0: no entry), made at build time from the table.
constexpr std::array<std::uint8_t, 256> MakeIndex() {
    std::array<std::uint8_t, 256> index{};
    // Positions are stored one higher so that 0 stays free: 'a' at position 0 becomes 1, 'A' at 26
    // becomes 27, and the space at 78 becomes 79. The values fit in a byte, as distinct keys below
    // 0x80 allow at most 128 glyphs.
    for (std::size_t i = 0; i < GlyphTable.size(); ++i)
        index[static_cast<unsigned char>(GlyphTable[i].key)] = static_cast<std::uint8_t>(i + 1);
    return index;
}

// Has a slot for each of the 256 values of an 8-bit unsigned char, so GetGlyph can index with its
// argument without a range check.
constexpr std::array<std::uint8_t, 256> GlyphIndex = MakeIndex();

} // namespace

// Returns a view into Cells, which stays valid for the whole run. A character with no glyph, such
// as '#', gives an empty view, while the space gives five unlit cells; neither has a lit cell, and
// HatchText moves its pen on after both. The lookup takes two array reads, however long the table
// is.
std::string_view GetGlyph(unsigned char c) {
    std::uint8_t slot = GlyphIndex[c];
    // Slot 0 has to be sorted out first, as 0 - 1u would wrap round to a huge index. For 'B', byte
    // 66, the slot is 28 and the entry is GlyphTable[27].
    return slot == 0 ? std::string_view{} : GlyphTable[slot - 1u].cells;
}

} // namespace hatchfont
