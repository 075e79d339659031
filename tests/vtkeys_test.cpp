// The keys that a virtual console in medium-raw mode sends, read through its keymap: the
// characters and extended keys the console's key wait hands out, Ctrl+Pause as Ctrl-Break
// whatever the keymap says, modifiers and locks alone as no key.
#include "platform/keys.h"
#include "platform/vtkeys.h"

#include <gtest/gtest.h>

#include <linux/keyboard.h>

#include <string>
#include <vector>

namespace {

// Key numbers of a PC keyboard (linux/input-event-codes.h).
constexpr int A = 30, S = 31, E = 18, Enter = 28, LeftShift = 42, LeftCtrl = 29, AltGr = 100,
              CapsLock = 58, NumLock = 69, Keypad7 = 71, Up = 103, F1 = 59, Pause = 119;

constexpr unsigned short Shift = 1, AltGrTable = 2, Ctrl = 4;

// A small keymap as KDGKBENT would give it: a US layout's few keys, one Unicode entry.
vtkeys::Keymap TestKeymap() {
    vtkeys::Keymap map{};
    for (auto& table : map)
        table.fill(K_HOLE);
    for (int t = 0; t < vtkeys::Tables; ++t) {
        map[t][LeftShift] = K(KT_SHIFT, KG_SHIFT);
        map[t][LeftCtrl] = K(KT_SHIFT, KG_CTRL);
        map[t][AltGr] = K(KT_SHIFT, KG_ALTGR);
        map[t][CapsLock] = K_CAPS;
        map[t][NumLock] = K_NUM;
        map[t][Keypad7] = K(KT_PAD, 7);
        map[t][Enter] = K_ENTER;
        map[t][Up] = K(KT_CUR, 3);
        map[t][F1] = K(KT_FN, 0);
        map[t][Pause] = K_PAUSE;
    }
    map[0][A] = K(KT_LETTER, 'a');
    map[Shift][A] = K(KT_LETTER, 'A');
    map[Ctrl][A] = K(KT_LATIN, 1);
    map[0][S] = K(KT_LETTER, 's'); // no Ctrl entry: Ctrl is applied to the plain letter
    map[Shift][S] = K(KT_LETTER, 'S');
    map[0][E] = K(KT_LETTER, 'e');
    map[AltGrTable][E] = 0x20AC ^ 0xf000; // the euro sign, as a Unicode entry
    return map;
}

std::string Press(int n) { return std::string(1, static_cast<char>(n)); }
std::string Release(int n) { return std::string(1, static_cast<char>(n | 0x80)); }
std::string Tap(int n) { return Press(n) + Release(n); }

struct Want {
    bool isBreak;
    int code, scan;
};

TEST(VirtualConsoleKeys, ThroughTheKeymap) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Want> keys;
    };
    const Case cases[] = {
        {"a letter", Tap(A), {{false, 'a', 0}}},
        {"Shift with a letter",
         Press(LeftShift) + Tap(A) + Release(LeftShift) + Tap(A),
         {{false, 'A', 0}, {false, 'a', 0}}},
        {"Ctrl with a letter, from the keymap", Press(LeftCtrl) + Tap(A), {{false, 1, 0}}},
        {"Ctrl with a letter that has no Ctrl entry", Press(LeftCtrl) + Tap(S), {{false, 19, 0}}},
        {"Ctrl+Pause", Press(LeftCtrl) + Tap(Pause), {{true, 0, 0}}},
        {"Pause alone", Tap(Pause), {{false, 0, 0}}},
        {"modifiers alone", Tap(LeftShift) + Tap(LeftCtrl) + Tap(AltGr), {}},
        {"Caps Lock: no key, then capitals",
         Tap(CapsLock) + Tap(A) + Tap(CapsLock) + Tap(A),
         {{false, 'A', 0}, {false, 'a', 0}}},
        {"Enter", Tap(Enter), {{false, '\r', 0}}},
        {"a cursor key", Tap(Up), {{false, 0, keys::Up}}},
        {"a function key", Tap(F1), {{false, 0, keys::F1}}},
        {"the keypad without and with Num Lock",
         Tap(Keypad7) + Tap(NumLock) + Tap(Keypad7),
         {{false, 0, keys::Home}, {false, '7', 0}}},
        {"AltGr with a Unicode entry: its first UTF-8 byte",
         Press(AltGr) + Tap(E),
         {{false, 0xE2, 0}}},
        {"a key without a keymap entry (number 200, three bytes)",
         std::string("\x00\x81\x48\x80\x81\x48", 6),
         {{false, 0, 0}}},
    };
    const vtkeys::Keymap map = TestKeymap();
    for (const Case& c : cases) {
        vtkeys::State state;
        std::vector<vtkeys::Key> keys;
        vtkeys::Feed(state, map, c.bytes, keys);
        ASSERT_EQ(keys.size(), c.keys.size()) << c.what;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].isBreak, c.keys[i].isBreak) << c.what << ", key " << i;
            EXPECT_EQ(keys[i].code, c.keys[i].code) << c.what << ", key " << i;
            EXPECT_EQ(keys[i].scan, c.keys[i].scan) << c.what << ", key " << i;
        }
    }
}

TEST(VirtualConsoleKeys, KeyNumberSplitAcrossReads) {
    const vtkeys::Keymap map = TestKeymap();
    vtkeys::State state;
    std::vector<vtkeys::Key> keys;
    const std::string bytes("\x00\x81\x48", 3); // key number 200 pressed
    vtkeys::Feed(state, map, bytes.substr(0, 1), keys);
    vtkeys::Feed(state, map, bytes.substr(1, 1), keys);
    EXPECT_TRUE(keys.empty());
    vtkeys::Feed(state, map, bytes.substr(2), keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, 0);
}

TEST(VirtualConsoleKeys, CtrlPauseIsBreakWhateverTheKeymap) {
    vtkeys::Keymap map = TestKeymap();
    for (auto& table : map)
        table[Pause] = K(KT_LATIN, 'p'); // a keymap that makes Pause a letter
    vtkeys::State state;
    std::vector<vtkeys::Key> keys;
    vtkeys::Feed(state, map, Press(LeftCtrl) + Tap(Pause) + Release(LeftCtrl) + Tap(Pause), keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].isBreak);
    EXPECT_FALSE(keys[1].isBreak);
    EXPECT_EQ(keys[1].code, 'p');
}

} // namespace
