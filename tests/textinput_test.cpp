// Standard input's bytes as hatchtext's text: UTF-16 in both byte orders, characters beyond
// the basic plane among them, gives exactly their code points in UTF-8; every broken form
// is refused, naming the input's byte that begins no character.
#include "textinput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using textinput::Decoded;

// `units` as UTF-16 bytes of either order, after the order's mark.
std::string Utf16(const std::u16string& units, bool bigEndian) {
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t c : units) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

TEST(TextInput, Utf16InBothOrdersGivesItsCodePoints) {
    struct Case {
        const char* what;
        std::u16string units;
        std::string utf8; // the code points' UTF-8, byte by byte
    };
    const Case cases[] = {
        {"nothing after the mark", u"", ""},
        {"ASCII", u"Az\n", "Az\n"},
        {"two and three bytes", u"\u00fc\u20ac", "\xc3\xbc\xe2\x82\xac"},        // ü €
        {"the first beyond the basic plane", u"\U00010000", "\xf0\x90\x80\x80"}, // U+10000
        {"an emoji between letters", u"a\U0001F600b",
         "a\xf0\x9f\x98\x80"
         "b"},                                                      // U+1F600
        {"the last code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"}, // U+10FFFF
        {"two pairs in a row", u"\U0001D11E\U00020000",
         "\xf0\x9d\x84\x9e\xf0\xa0\x80\x80"}, // 𝄞 U+20000
        {"around the surrogates", u"\ud7ff\ue000\uffff", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
        {"a mark inside is a character", u"a\ufeff", "a\xef\xbb\xbf"},
    };
    for (const Case& c : cases) {
        for (const bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (big ? ", big-endian" : ", little-endian"));
            std::string text = "left over", error;
            EXPECT_EQ(textinput::Decode(Utf16(c.units, big), text, error), Decoded::Text) << error;
            EXPECT_EQ(text, c.utf8);
        }
    }
}

TEST(TextInput, EveryBrokenUtf16FormNamesItsByte) {
    struct Case {
        const char* what;
        std::u16string units;
        std::string after; // bytes after the units, in the input's own order
        int byte;          // the byte named, counted from 1 in the whole input (its mark too)
    };
    const Case cases[] = {
        {"one byte after the mark", u"", "x", 3},
        {"one byte after a character", u"ab", "x", 7},
        {"a low surrogate first", {0xdc00}, "", 3},
        {"a low surrogate after a character", {u'a', 0xdfff}, "", 5},
        {"a high surrogate last", {u'a', u'b', 0xd83d}, "", 7},
        {"a high surrogate, then one byte", {u'a', 0xd83d}, "x", 5},
        {"a high surrogate, then a letter", {u'a', 0xd83d, u'b'}, "", 5},
        {"a high surrogate, then the first unit past the low ones", {u'a', 0xd83d, 0xe000}, "", 5},
        {"two high surrogates", {0xd800, 0xdbff, 0xdc00}, "", 3},
        {"the halves swapped", {0xde00, 0xd83d}, "", 3},
        {"a whole pair, then a low surrogate", {0xd83d, 0xde00, 0xde00}, "", 7},
    };
    for (const Case& c : cases) {
        for (const bool big : {false, true}) {
            const std::string order = big ? "big-endian" : "little-endian";
            SCOPED_TRACE(std::string(c.what) + ", " + order);
            std::string text, error;
            EXPECT_EQ(textinput::Decode(Utf16(c.units, big) + c.after, text, error),
                      Decoded::BrokenUtf16);
            EXPECT_EQ(error, "the text is UTF-16 (" + order +
                                 ", by its byte order mark) but byte " + std::to_string(c.byte) +
                                 " begins no character");
        }
    }
}

// Without a UTF-16 mark the bytes are the text once they are UTF-8; a leading UTF-8 mark
// is dropped, and a fault is named by its byte in the input, the mark and any CR counted.
TEST(TextInput, Utf8IsKeptAndItsFaultsAreNamedByTheInputsByte) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text; // when valid
        int byte;         // 0: valid
    };
    const Case cases[] = {
        {"empty", "", "", 0},
        {"the mark alone", "\xef\xbb\xbf", "", 0},
        {"after the mark",
         "\xef\xbb\xbf"
         "a\xf0\x9f\x98\x80",
         "a\xf0\x9f\x98\x80", 0},
        {"a mark later is a character", "a\xef\xbb\xbf", "a\xef\xbb\xbf", 0},
        {"Latin-1",
         "Gr\xfc\xdf"
         "e",
         "", 3},
        {"after the mark, counted with it",
         "\xef\xbb\xbf"
         "ab\xff",
         "", 6},
        {"after CR LF, counted with the CR", "a\r\n\x80", "", 4},
        {"overlong", "a\xc0\x80", "", 2},
        {"a surrogate", "\xed\xa0\x80", "", 1},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "", 1},
        {"broken off", "ab\xe2\x82", "", 3},
        {"half a mark", "\xef\xbb", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text, error;
        const Decoded got = textinput::Decode(c.bytes, text, error);
        if (c.byte == 0) {
            EXPECT_EQ(got, Decoded::Text) << error;
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(got, Decoded::NotUtf8);
            EXPECT_EQ(error, "the text is not UTF-8: byte " + std::to_string(c.byte) +
                                 " begins no character");
        }
    }
}

} // namespace
