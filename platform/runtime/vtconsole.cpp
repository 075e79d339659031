#include "platform/vtconsole.h"

#include "platform/keys.h"

#include <linux/keyboard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifdef __linux__
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/sysmacros.h>
#endif

namespace vtconsole {
namespace {

constexpr unsigned ShiftBit = 0, CtrlBit = 2; // of the modifier tables
constexpr unsigned KeysymTypes = 15; // KT_LATIN .. KT_BRL: higher types are Unicode characters

int Table(const State& s) {
    int t = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (s.held[static_cast<std::size_t>(bit)] > 0) t |= 1 << bit;
    return t;
}

// The modifier table bit of a modifier key's entry value (KT_SHIFT), the left and right
// Shift and Ctrl keys counted as Shift and Ctrl; 4 or more for none of the four.
unsigned ModifierBit(unsigned value) {
    if (value == KG_SHIFTL || value == KG_SHIFTR) return ShiftBit;
    if (value == KG_CTRLL || value == KG_CTRLR) return CtrlBit;
    return value;
}

bool Missing(std::uint16_t entry) { return entry == K_HOLE || entry == K_NOSUCHMAP; }

// The first byte of `c` in UTF-8, as a terminal would send it: the character itself
// below 128.
std::uint8_t LeadByte(unsigned c) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (c < 0x800) return static_cast<std::uint8_t>(0xC0 | (c >> 6));
    if (c < 0x10000) return static_cast<std::uint8_t>(0xE0 | (c >> 12));
    return static_cast<std::uint8_t>(0xF0 | (c >> 18));
}

// The key of function key entry `value` (KT_FN).
std::uint8_t FunctionScan(unsigned value) {
    using namespace keys;
    if (value < 10) return static_cast<std::uint8_t>(F1 + value);
    switch (value) {
    case 10: return F11;
    case 11: return F12;
    case KVAL(K_FIND): return Home;
    case KVAL(K_INSERT): return Insert;
    case KVAL(K_REMOVE): return Delete;
    case KVAL(K_SELECT): return End;
    case KVAL(K_PGUP): return PageUp;
    case KVAL(K_PGDN): return PageDown;
    default: return 0;
    }
}

// The key of keypad entry `value` (KT_PAD): its character with Num Lock on, else the
// cursor key that the digit stands for.
keys::Pressed PadKey(unsigned value, bool numLock) {
    using namespace keys;
    constexpr char Chars[] = "0123456789+-*/\r,.?()."; // K_P0 .. K_PDECIMAL
    const bool cursor =
        !numLock && (value <= 9 || value == KVAL(K_PDOT) || value == KVAL(K_PCOMMA));
    if (cursor) {
        constexpr std::uint8_t Cursor[] = {Insert, End,   Down, PageDown, Left,
                                           0,      Right, Home, Up,       PageUp};
        return {.scan = value <= 9 ? Cursor[value] : Delete};
    }
    if (value < sizeof Chars - 1) return {.character = static_cast<std::uint8_t>(Chars[value])};
    return {};
}

// The cursor key of entry `value` (KT_CUR): down, left, right, up.
std::uint8_t CursorScan(unsigned value) {
    using namespace keys;
    constexpr std::uint8_t Scan[] = {Down, Left, Right, Up};
    return value < 4 ? Scan[value] : 0;
}

// A press of key number `number`: its key by the key rule, if it is one. The keymap's
// entry for the modifiers held gives the character with them (Shift and Ctrl applied
// already); an entry taken from the plain table gets Ctrl by the rule.
void Press(State& s, const Keymap& keymap, int number, std::vector<keys::Press>& out) {
    const int table = Table(s);
    const bool ctrl = (table & (1 << CtrlBit)) != 0;
    const auto add = [&](keys::Pressed key, bool withCtrl = false) {
        out.push_back(keys::Decide(key, withCtrl, false));
    };
    if (number == PauseKey && ctrl) {
        add({.pause = true}, true);
        return;
    }
    if (number >= KeyNumbers) { // no keymap entry: a key without a code
        add({});
        return;
    }
    const auto at = [&](int t) {
        return keymap[static_cast<std::size_t>(t)][static_cast<std::size_t>(number)];
    };
    std::uint16_t entry = at(table);
    bool ctrlFromPlain = false;
    if (Missing(entry) && table != 0) { // no entry with these modifiers: the plain key
        entry = at(table & (1 << ShiftBit));
        if (Missing(entry)) entry = at(0);
        ctrlFromPlain = ctrl;
    }
    const unsigned type = KTYP(entry), value = KVAL(entry);
    if (type >= KeysymTypes) { // a Unicode character
        add({.character = LeadByte(static_cast<unsigned>(entry ^ 0xf000))});
        return;
    }
    switch (type) {
    case KT_LETTER:
    case KT_LATIN: {
        unsigned c = value;
        if (type == KT_LETTER && s.capsLock) {
            const std::uint16_t other = at(table ^ (1 << ShiftBit));
            if (!Missing(other) && KTYP(other) < KeysymTypes) c = KVAL(other);
        }
        add({.character = LeadByte(c)}, ctrlFromPlain);
        return;
    }
    case KT_FN: add({.scan = FunctionScan(value)}); return;
    case KT_PAD: add(PadKey(value, s.numLock)); return;
    case KT_CUR: add({.scan = CursorScan(value)}); return;
    case KT_SHIFT:
        if (const unsigned bit = ModifierBit(value); bit < 4) ++s.held[bit];
        return;
    case KT_LOCK:
    case KT_SLOCK:
    case KT_ASCII:
    case KT_DEAD:
    case KT_DEAD2: return; // a lock, or the first half of a composed character
    case KT_SPEC:
        if (entry == K_ENTER) {
            add({.character = '\r'});
        } else if (entry == K_BREAK) {
            add({.pause = true}, true);
        } else if (entry == K_CAPS || entry == K_CAPSON) {
            s.capsLock = entry == K_CAPSON || !s.capsLock;
        } else if (entry == K_NUM || entry == K_BARENUMLOCK) {
            s.numLock = !s.numLock;
        } else if (entry != K_HOLD && entry != K_COMPOSE) {
            add({}); // a key the console acts on itself
        }
        return;
    default: add({}); return; // Alt with a key, console switches
    }
}

// A release of key number `number`: the modifier it let go of, if any.
void Release(State& s, const Keymap& keymap, int number) {
    if (number >= KeyNumbers) return;
    const std::uint16_t entry = keymap[0][static_cast<std::size_t>(number)];
    if (KTYP(entry) != KT_SHIFT) return;
    const unsigned bit = ModifierBit(KVAL(entry));
    if (bit < 4 && s.held[bit] > 0) --s.held[bit];
}

constexpr unsigned VirtualConsoleMajor = 4; // TTY_MAJOR: tty0 .. tty63, then ttyS0 ...
constexpr unsigned LastVirtualConsole = 63; // MAX_NR_CONSOLES

// The modes that KeepModes kept (-1: none), the descriptor they were read from, and the
// console's own device, for its modes after a hang-up.
volatile std::sig_atomic_t keyboardBefore = -1, displayBefore = -1, modesFd = -1;
char consolePath[32] = {};

// The device number of the terminal behind `fd` (not that of /dev/tty); false when the
// kernel cannot tell it.
bool TerminalDevice(int fd, unsigned& major, unsigned& minor) {
#if defined(__linux__) && defined(TIOCGDEV)
    unsigned int device = 0;
    if (fd < 0 || ioctl(fd, TIOCGDEV, &device) != 0) return false;
    major = ::major(device);
    minor = ::minor(device);
    return true;
#else
    (void)fd;
    (void)major;
    (void)minor;
    return false;
#endif
}

} // namespace

bool IsVirtualConsole(unsigned major, unsigned minor) {
    return major == VirtualConsoleMajor && minor >= 1 && minor <= LastVirtualConsole;
}

bool OnVirtualConsole(int fd) {
    if (fd < 0 || !isatty(fd)) return false;
    unsigned major = 0, minor = 0;
    if (TerminalDevice(fd, major, minor)) return IsVirtualConsole(major, minor);
#ifdef __linux__
    vt_stat state{};
    return ioctl(fd, VT_GETSTATE, &state) == 0; // only the virtual-console driver knows it
#else
    return false;
#endif
}

std::string DeviceName(int fd) {
    unsigned major = 0, minor = 0;
    if (!TerminalDevice(fd, major, minor)) return "unknown";
    return std::to_string(major) + ":" + std::to_string(minor);
}

void ReadKeymap(int fd, Keymap& keymap, State& state) {
    for (auto& table : keymap)
        table.fill(K_HOLE);
    for (int t = 0; t < Tables; ++t) {
        for (int k = 0; k < KeyNumbers; ++k) {
            kbentry e{static_cast<unsigned char>(t), static_cast<unsigned char>(k), 0};
            if (ioctl(fd, KDGKBENT, &e) != 0) break;
            if (e.kb_value == K_NOSUCHMAP) break; // the table is not allocated
            keymap[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)] = e.kb_value;
        }
    }
    unsigned char flags = 0;
    state = {};
    if (ioctl(fd, KDGKBLED, &flags) == 0) {
        state.capsLock = (flags & K_CAPSLOCK) != 0;
        state.numLock = (flags & K_NUMLOCK) != 0;
    }
}

void KeepModes(int fd) {
    int mode = 0;
    modesFd = fd;
    if (ioctl(fd, KDGKBMODE, &mode) == 0) keyboardBefore = mode;
    if (ioctl(fd, KDGETMODE, &mode) == 0) displayBefore = mode;
    unsigned int device = 0;
    if (ioctl(fd, TIOCGDEV, &device) == 0)
        std::snprintf(consolePath, sizeof consolePath, "/dev/tty%u", ::minor(device));
}

void GiveModesBack() {
    const int tty = modesFd, keyboard = keyboardBefore, shown = displayBefore;
    keyboardBefore = -1;
    displayBefore = -1;
    int fd = tty;
    if (keyboard >= 0 && ioctl(fd, KDSKBMODE, keyboard) != 0 && consolePath[0] != '\0' &&
        (fd = open(consolePath, O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0)
        ioctl(fd, KDSKBMODE, keyboard);
    if (shown >= 0 && fd >= 0) ioctl(fd, KDSETMODE, shown);
    if (fd != tty && fd >= 0) close(fd);
}

void Feed(State& state, const Keymap& keymap, std::string_view bytes,
          std::vector<keys::Press>& out) {
    std::string& in = state.pending;
    in.append(bytes);
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<std::uint8_t>(in[i]);
        int number = b & 0x7f;
        std::size_t length = 1;
        if (number == 0) { // 0 or 0x80, then the number's high and low seven bits
            if (in.size() - i < 3) break;
            number = (static_cast<std::uint8_t>(in[i + 1]) & 0x7f) << 7 |
                     (static_cast<std::uint8_t>(in[i + 2]) & 0x7f);
            length = 3;
        }
        if (b & 0x80) {
            Release(state, keymap, number);
        } else {
            Press(state, keymap, number, out);
        }
        i += length;
    }
    in.erase(0, i);
}

bool SendKeyNumbers(int fd) { return ioctl(fd, KDSKBMODE, K_MEDIUMRAW) == 0; }

} // namespace vtconsole
