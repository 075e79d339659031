// The Linux virtual console: which terminals count as one, the only ones from which the
// kernel display may be lit; and the keys that it sends in medium-raw mode, read through
// its keymap: the characters and extended keys the console's key wait hands out,
// Ctrl+Pause as Ctrl-Break whatever the keymap says, modifiers and locks alone as no key.
#include "platform/keys.h"
#include "platform/vtconsole.h"

#include <gtest/gtest.h>

#include <linux/keyboard.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// These tests check two things: which descriptors and device numbers count as a virtual console,
// and which keys come out of medium-raw keyboard bytes. The terminal tests use a table of numbers,
// a real pseudo-terminal and descriptors that are no terminal. The key tests build bytes with
// Press, Release and Tap, pass them to Feed with the keymap from TestKeymap, and compare the keys
// collected. State carries held modifiers, locks and half-received key numbers from one Feed call
// to the next, so each sequence starts with a new one.
TEST(VirtualConsole, ByDeviceNumber) {
    struct Case {
        unsigned major, minor;
        bool virtualConsole;
        const char* device;
    };
    // Major 4 is shared with serial ports, so the rows test both edges of the minor range: 1 and
    // 63 count, 0 and 64 do not. The rows 5:1, 3:1, 7:1 and 0:1 have a minor inside that range and
    // must fail on the major alone.
    const Case cases[] = {
        {4, 1, true, "/dev/tty1"},
        {4, 2, true, "/dev/tty2"},
        {4, 63, true, "/dev/tty63, the last virtual console"},
        {4, 0, false, "/dev/tty0, whichever console is in front"},
        {4, 64, false, "/dev/ttyS0, a serial port"},
        {4, 255, false, "/dev/ttyS191"},
        {5, 0, false, "/dev/tty, the process's own terminal"},
        {5, 1, false, "/dev/console"},
        {136, 0, false, "/dev/pts/0, a pseudo-terminal (SSH, a terminal window)"},
        {3, 1, false, "/dev/ttyp1, an old-style pseudo-terminal"},
        {204, 64, false, "/dev/ttyAMA0, an ARM serial port"},
        {7, 1, false, "/dev/vcs1, a console's screen memory, not a terminal"},
        {0, 1, false, "no device"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vtconsole::IsVirtualConsole(c.major, c.minor), c.virtualConsole) << c.device;
}

// The major number of a "major:minor" device name; 0 when there is none.
unsigned MajorOf(const std::string& name) { return static_cast<unsigned>(std::atoi(name.c_str())); }

TEST(VirtualConsole, APseudoTerminalIsNotEvenThroughDevTty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    // O_NOCTTY keeps this process from taking the terminal as its own; the child below needs it
    // free to become its controlling terminal.
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    EXPECT_FALSE(vtconsole::OnVirtualConsole(slave));
    const std::string device = vtconsole::DeviceName(slave);
    // Linux gives pseudo-terminal slaves the majors 136 to 143.
    EXPECT_TRUE(MajorOf(device) >= 136 && MajorOf(device) <= 143) << device;

    // As the controlling terminal, opened as /dev/tty (5:0) the way the console opens it:
    // the number is still the pseudo-terminal's own.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        // Only a session leader without a controlling terminal acquires one by opening it, so this
        // must come before the open without O_NOCTTY.
        setsid();
        int own = open(slaveName.c_str(), O_RDWR); // becomes the controlling terminal
        int tty = open("/dev/tty", O_RDWR);
        // A failed expectation in the child would not reach the parent's test result, so the child
        // sends what it saw through the pipe and the parent judges it.
        std::string seen = vtconsole::DeviceName(tty);
        seen += vtconsole::OnVirtualConsole(tty) ? " virtual" : " not";
        [[maybe_unused]] ssize_t n = write(report[1], seen.data(), seen.size());
        close(own);
        // _exit leaves without running the exit handlers or flushing the output buffers copied
        // from the parent.
        _exit(tty >= 0 ? 0 : 1);
    }
    // While the parent held this end open, the read below would never see end of file if the child
    // died without writing.
    close(report[1]);
    char buf[64] = {};
    ssize_t n = read(report[0], buf, sizeof buf - 1);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no /dev/tty in the child";
    // A failed read gives -1, which must not become a huge length. For a slave numbered 136:5 the
    // text expected is "136:5 not".
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), device + " not");
    close(slave);
    close(master);
}

TEST(VirtualConsole, NonTerminalsAreNot) {
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(vtconsole::OnVirtualConsole(null));
    // /dev/null is a character device with a number of its own, yet the name expected is
    // "unknown", as it is no terminal.
    EXPECT_EQ(vtconsole::DeviceName(null), "unknown");
    close(null);
    EXPECT_FALSE(vtconsole::OnVirtualConsole(-1));
}

// Key numbers of a PC keyboard (linux/input-event-codes.h).
constexpr int A = 30, S = 31, E = 18, Enter = 28, LeftShift = 42, LeftCtrl = 29, AltGr = 100,
              CapsLock = 58, NumLock = 69, Keypad7 = 71, Up = 103, F1 = 59, Pause = 119;

// Table numbers are sums of modifier bits, 1 << KG_SHIFT, 1 << KG_ALTGR and 1 << KG_CTRL; Shift
// with Ctrl would be table 5.
constexpr unsigned short Shift = 1, AltGrTable = 2, Ctrl = 4;

// A small keymap as KDGKBENT would give it: a US layout's few keys, one Unicode entry.
vtconsole::Keymap TestKeymap() {
    vtconsole::Keymap map{};
    // Zero is a valid entry, K(KT_LATIN, 0), so unused slots need K_HOLE.
    for (auto& table : map)
        table.fill(K_HOLE);
    // These keys are the same in every table, so a modifier's release is still found while that
    // modifier selects another table.
    for (int t = 0; t < vtconsole::Tables; ++t) {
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
    // KT_LETTER entries follow Caps Lock; KT_LATIN ones do not.
    map[0][A] = K(KT_LETTER, 'a');
    map[Shift][A] = K(KT_LETTER, 'A');
    map[Ctrl][A] = K(KT_LATIN, 1);
    map[0][S] = K(KT_LETTER, 's'); // no Ctrl entry: Ctrl is applied to the plain letter
    map[Shift][S] = K(KT_LETTER, 'S');
    map[0][E] = K(KT_LETTER, 'e');
    // The stored value is 0xD0AC; the same XOR gives back 0x20AC, whose UTF-8 form starts with
    // 0xE2.
    map[AltGrTable][E] = 0x20AC ^ 0xf000; // the euro sign, as a Unicode entry
    return map;
}

std::string Press(int n) { return std::string(1, static_cast<char>(n)); }
// The top bit marks a release, so Tap(30) is 0x1E 0x9E. One byte holds key numbers 1 to 127 only.
std::string Release(int n) { return std::string(1, static_cast<char>(n | 0x80)); }
std::string Tap(int n) { return Press(n) + Release(n); }

// A character has its value in code and scan 0; an extended key has code 0 and its number in scan.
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
    // Ctrl+S has no entry of its own: 's' is 115, and its low five bits give 19.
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
    const vtconsole::Keymap map = TestKeymap();
    for (const Case& c : cases) {
        // Some rows leave Ctrl or AltGr held, which a shared state would carry into the next row.
        vtconsole::State state;
        std::vector<keys::Press> keys;
        vtconsole::Feed(state, map, c.bytes, keys);
        // The loop below indexes both lists, so a different count ends the test here.
        ASSERT_EQ(keys.size(), c.keys.size()) << c.what;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].kind == keys::Kind::Break, c.keys[i].isBreak)
                << c.what << ", key " << i;
            EXPECT_NE(keys[i].kind, keys::Kind::Ignored) << c.what << ", key " << i;
            EXPECT_EQ(keys[i].code, c.keys[i].code) << c.what << ", key " << i;
            EXPECT_EQ(keys[i].scan, c.keys[i].scan) << c.what << ", key " << i;
        }
    }
}

TEST(VirtualConsoleKeys, KeyNumberSplitAcrossReads) {
    const vtconsole::Keymap map = TestKeymap();
    vtconsole::State state;
    std::vector<keys::Press> keys;
    // The length is explicit because the leading zero byte would end a C string. The number is 1 *
    // 128 + 72, from the low seven bits of 0x81 and 0x48.
    const std::string bytes("\x00\x81\x48", 3); // key number 200 pressed
    vtconsole::Feed(state, map, bytes.substr(0, 1), keys);
    vtconsole::Feed(state, map, bytes.substr(1, 1), keys);
    EXPECT_TRUE(keys.empty());
    vtconsole::Feed(state, map, bytes.substr(2), keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, 0);
}

TEST(VirtualConsoleKeys, CtrlPauseIsBreakWhateverTheKeymap) {
    vtconsole::Keymap map = TestKeymap();
    for (auto& table : map)
        table[Pause] = K(KT_LATIN, 'p'); // a keymap that makes Pause a letter
    vtconsole::State state;
    std::vector<keys::Press> keys;
    vtconsole::Feed(state, map, Press(LeftCtrl) + Tap(Pause) + Release(LeftCtrl) + Tap(Pause),
                    keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].kind, keys::Kind::Break);
    // With Ctrl released, the same key follows the keymap again.
    EXPECT_EQ(keys[1].kind, keys::Kind::Key);
    EXPECT_EQ(keys[1].code, 'p');
}

} // namespace
