// Splitting what a terminal sends into its answers and keys.
#include "platform/termkeys.h"
#include "platform/termreply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds byte strings as a terminal would send them to the two splitting steps. ParseKey measures
// and decodes the one key at the front of a buffer; Separate takes the terminal's answers out of a
// buffer, records them in Answers and returns the keys, leaving an unfinished sequence in the
// buffer for the next read. The last argument of both says that nothing more is coming.
struct KeyCase {
    std::string bytes;
    // Bytes the key takes from the front; 0 means that more input is needed.
    int length;
    int code, scan;
};

TEST(ParseKey, EachKeyIsOneKeyWithItsScanCode) {
    // Bytes after the key are not counted: the x after the two-byte é stays for the next call. An
    // unknown sequence such as ESC [ 99 ~ is still taken whole, so its digits do not turn into
    // keys.
    const KeyCase cases[] = {
        {"a", 1, 'a', 0},        {"\x03", 1, 3, 0},         // Ctrl-C is a key
        {"\r", 1, '\r', 0},      {"\xc3\xa9x", 2, 0xc3, 0}, // UTF-8: one key
        {"\x1b[A", 3, 0, 72},    {"\x1b[D", 3, 0, 75},      // cursor keys
        {"\x1bOP", 3, 0, 59},    {"\x1bOS", 3, 0, 62},      // F1, F4 (SS3)
        {"\x1b[15~", 5, 0, 63},  {"\x1b[21~", 5, 0, 68},    // F5, F10
        {"\x1b[24~", 5, 0, 134}, {"\x1b[3~", 4, 0, 83},     // F12, Delete
        {"\x1b[1;5A", 6, 0, 72}, {"\x1b[99~", 5, 0, 0},     // Ctrl+Up; unknown
        {"\x1bx", 2, 0, 0},                                 // Alt+x
    };
    for (const KeyCase& c : cases) {
        termkeys::Key key = termkeys::ParseKey(c.bytes, false);
        // The first byte is left out of the message, which keeps a raw Esc out of the test log.
        EXPECT_EQ(key.length, c.length) << c.bytes.substr(1);
        EXPECT_EQ(key.code, c.code) << c.bytes.substr(1);
        EXPECT_EQ(key.scan, c.scan) << c.bytes.substr(1);
    }
}

TEST(ParseKey, AnUnfinishedSequenceWaitsUnlessNothingMoreIsComing) {
    // The last part is the first two bytes of a three-byte UTF-8 character.
    for (std::string part : {"\x1b", "\x1b[", "\x1b[1", "\x1bO", "\xe2\x82"}) {
        EXPECT_EQ(termkeys::ParseKey(part, false).length, 0) << part.substr(1);
        EXPECT_EQ(termkeys::ParseKey(part, true).length, static_cast<int>(part.size()));
    }
    EXPECT_EQ(termkeys::ParseKey("\x1b", true).code, 0x1b) << "a lone Esc is the Esc key";
}

TEST(Separate, TakesOutTheAnswersAndLeavesTheKeysInOrder) {
    struct Case {
        std::string bytes, keys;
        bool deviceAttributes, sixel, kitty;
    };
    const Case cases[] = {
        {"\x1b[?62;4;22c", "", true, true, false},
        {"\x1b[?64;22c", "", true, false, false},
        {"\x1b[?14c", "", true, false, false}, // 14 is not 4
        {"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", "", true, false, true},
        {"\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?62c", "", true, false, false},
        {"a\x1b[?4cb", "ab", true, true, false},
        {"\x1b[A\x1b[?1;2c", "\x1b[A", true, false, false},
        {"x\x1b[?6", "x", false, false, false}, // the rest waits for its end
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        // Fresh for each case, so that no flag carries over from the one before.
        termreply::Answers answers;
        EXPECT_EQ(termreply::Separate(bytes, answers, false), c.keys) << c.bytes.substr(1);
        EXPECT_EQ(answers.deviceAttributes, c.deviceAttributes) << c.bytes.substr(1);
        EXPECT_EQ(answers.sixel, c.sixel) << c.bytes.substr(1);
        EXPECT_EQ(answers.kitty, c.kitty) << c.bytes.substr(1);
    }
}

TEST(Separate, KeepsTheDeviceAttributesForNotes) {
    termreply::Answers answers;
    std::string bytes = "\x1b[?62;4;22c";
    termreply::Separate(bytes, answers, false);
    // Only the parameters are kept, without the leading ESC [ ? and the final c.
    EXPECT_EQ(answers.attributes, "62;4;22");
}

TEST(Separate, AnAnswerSplitAcrossReadsIsStillAnAnswer) {
    termreply::Answers answers;
    std::string bytes = "k\x1b[?62;";
    EXPECT_EQ(termreply::Separate(bytes, answers, false), "k");
    EXPECT_EQ(bytes, "\x1b[?62;");
    // The caller appends the next read to what was left, which gives the complete answer ESC [ ?
    // 62;4c.
    bytes += "4c";
    EXPECT_EQ(termreply::Separate(bytes, answers, false), "");
    EXPECT_TRUE(answers.deviceAttributes && answers.sixel);
    std::string lone = "\x1b";
    EXPECT_EQ(termreply::Separate(lone, answers, true), "\x1b") << "at the end, Esc is a key";
}

} // namespace
