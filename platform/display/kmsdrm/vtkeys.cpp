#include "platform/vtkeys.h"

#include "platform/keys.h"

#include <linux/keyboard.h>

namespace vtkeys {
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
Key PadKey(unsigned value, bool numLock) {
    using namespace keys;
    constexpr char Chars[] = "0123456789+-*/\r,.?()."; // K_P0 .. K_PDECIMAL
    const bool cursor =
        !numLock && (value <= 9 || value == KVAL(K_PDOT) || value == KVAL(K_PCOMMA));
    if (cursor) {
        constexpr std::uint8_t Cursor[] = {Insert, End,   Down, PageDown, Left,
                                           0,      Right, Home, Up,       PageUp};
        return {false, 0, value <= 9 ? Cursor[value] : Delete};
    }
    if (value < sizeof Chars - 1) return {false, static_cast<std::uint8_t>(Chars[value]), 0};
    return {false, 0, 0};
}

// The cursor key of entry `value` (KT_CUR): down, left, right, up.
std::uint8_t CursorScan(unsigned value) {
    using namespace keys;
    constexpr std::uint8_t Scan[] = {Down, Left, Right, Up};
    return value < 4 ? Scan[value] : 0;
}

// A press of key number `number`: its key, if it is one.
void Press(State& s, const Keymap& keymap, int number, std::vector<Key>& keys) {
    const int table = Table(s);
    const bool ctrl = (table & (1 << CtrlBit)) != 0;
    if (number == PauseKey && ctrl) {
        keys.push_back({true, 0, 0});
        return;
    }
    if (number >= KeyNumbers) { // no keymap entry: a key without a code
        keys.push_back({false, 0, 0});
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
        keys.push_back({false, LeadByte(static_cast<unsigned>(entry ^ 0xf000)), 0});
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
        if (c < 0x80) c = ::keys::WithModifiers(static_cast<std::uint8_t>(c), ctrlFromPlain, false);
        keys.push_back({false, LeadByte(c), 0});
        return;
    }
    case KT_FN: keys.push_back({false, 0, FunctionScan(value)}); return;
    case KT_PAD: keys.push_back(PadKey(value, s.numLock)); return;
    case KT_CUR: keys.push_back({false, 0, CursorScan(value)}); return;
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
            keys.push_back({false, '\r', 0});
        } else if (entry == K_BREAK) {
            keys.push_back({true, 0, 0});
        } else if (entry == K_CAPS || entry == K_CAPSON) {
            s.capsLock = entry == K_CAPSON || !s.capsLock;
        } else if (entry == K_NUM || entry == K_BARENUMLOCK) {
            s.numLock = !s.numLock;
        } else if (entry != K_HOLD && entry != K_COMPOSE) {
            keys.push_back({false, 0, 0}); // a key the console acts on itself
        }
        return;
    default: keys.push_back({false, 0, 0}); return; // Alt with a key, console switches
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

} // namespace

void Feed(State& state, const Keymap& keymap, std::string_view bytes, std::vector<Key>& keys) {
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
            Press(state, keymap, number, keys);
        }
        i += length;
    }
    in.erase(0, i);
}

} // namespace vtkeys
