// The one key rule, on its own: what the console gets for a press as its source sees it.
#include "platform/keys.h"

#include <gtest/gtest.h>

namespace {

using keys::Kind;

// Feeds a table of presses to keys::Decide and checks the kind, code and scan of each result. The
// modifier state goes in as arguments beside the press, so a row needs nothing but its own values.
TEST(Keys, OneRuleForEverySource) {
    struct Case {
        const char* what;
        // With the first flag set, the press is ignored even if it carries a character. The second
        // gives Break only together with Ctrl, and otherwise a key with code 0 and scan 0.
        keys::Pressed pressed;
        bool ctrl, shift;
        Kind kind;
        int code, scan;
    };
    // Ctrl maps letters of either case to 1 to 26: 'z' (122) and 'Z' (90) both give 26. '`' (96)
    // and '[' (91) lie just outside the letter ranges, so they catch a bound that is off by one.
    const Case cases[] = {
        {"a", {false, false, 'a', 0}, false, false, Kind::Key, 'a', 0},
        {"Shift+a", {false, false, 'a', 0}, false, true, Kind::Key, 'A', 0},
        {"Shift+A stays A", {false, false, 'A', 0}, false, true, Kind::Key, 'A', 0},
        {"Ctrl+a", {false, false, 'a', 0}, true, false, Kind::Key, 1, 0},
        {"Ctrl+c, Ctrl-C as a key", {false, false, 'c', 0}, true, false, Kind::Key, 3, 0},
        {"Ctrl+z", {false, false, 'z', 0}, true, false, Kind::Key, 26, 0},
        {"Ctrl on a capital", {false, false, 'Z', 0}, true, false, Kind::Key, 26, 0},
        {"Ctrl+Shift+a: Ctrl wins", {false, false, 'a', 0}, true, true, Kind::Key, 1, 0},
        {"Ctrl on a digit", {false, false, '1', 0}, true, false, Kind::Key, '1', 0},
        {"Shift on a sign", {false, false, '[', 0}, false, true, Kind::Key, '[', 0},
        {"Ctrl on a sign next to the letters",
         {false, false, '`', 0},
         true,
         false,
         Kind::Key,
         '`',
         0},
        {"Delete", {false, false, 127, 0}, true, true, Kind::Key, 127, 0},
        {"an extended key", {false, false, 0, keys::F1}, false, false, Kind::Key, 0, 59},
        {"an extended key with Ctrl", {false, false, 0, keys::Up}, true, true, Kind::Key, 0, 72},
        {"a key with neither", {false, false, 0, 0}, false, false, Kind::Key, 0, 0},
        {"Pause alone", {false, true, 0, 0}, false, true, Kind::Key, 0, 0},
        {"Ctrl+Pause", {false, true, 0, 0}, true, false, Kind::Break, 0, 0},
        {"Ctrl+Shift+Pause", {false, true, 0, 0}, true, true, Kind::Break, 0, 0},
        {"a modifier alone", {true, false, 0, 0}, true, true, Kind::Ignored, 0, 0},
        {"a lock key with a character", {true, false, 'a', 0}, false, false, Kind::Ignored, 0, 0},
    };
    for (const Case& c : cases) {
        const keys::Press p = keys::Decide(c.pressed, c.ctrl, c.shift);
        // EXPECT lets the remaining fields and rows run after a mismatch, and the label tells
        // which row failed.
        EXPECT_EQ(p.kind, c.kind) << c.what;
        EXPECT_EQ(p.code, c.code) << c.what;
        EXPECT_EQ(p.scan, c.scan) << c.what;
    }
}

} // namespace
