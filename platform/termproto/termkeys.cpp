/*
 * Finds the key at the front of a byte buffer. ParseKey chooses by the first byte between
 * characters and escape sequences, and gets scan codes from ScanOfLetter or ScanOfTilde according
 * to the final byte. It keeps no state between calls, so an unfinished sequence must be passed
 * again from its start.
 */
#include "platform/termkeys.h"

#include "platform/keys.h"

namespace termkeys {
namespace {

constexpr std::uint8_t Esc = 0x1B;
constexpr int MaxSequence = 32; // longer runs without a final byte are cut off as one key

using namespace keys;

Key Extended(int length, std::uint8_t scan) { return {length, 0, scan}; }

std::uint8_t ScanOfLetter(char c) {
    switch (c) {
    case 'A': return Up;
    case 'B': return Down;
    case 'C': return Right;
    case 'D': return Left;
    case 'H': return Home;
    case 'F': return End;
    case 'P': return F1;
    case 'Q': return F1 + 1;
    case 'R': return F1 + 2;
    case 'S': return F1 + 3;
    default: return 0;
    }
}

// The key of "ESC [ n ~".
std::uint8_t ScanOfTilde(int n) {
    switch (n) {
    case 1:
    case 7: return Home;
    case 2: return Insert;
    case 3: return Delete;
    case 4:
    case 8: return End;
    case 5: return PageUp;
    case 6: return PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    // The numbers skip 16, so F1 to F5 come from 11 to 15 and F6 to F10 from 17 to 21: 17 gives 59
    // + 5 = 64.
    case 15: return static_cast<std::uint8_t>(F1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(F1 + 5 + n - 17);
    case 23: return F11;
    case 24: return F12;
    default: return 0;
    }
}

int Utf8Length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // ASCII, stray continuation bytes and bytes that cannot start a character count as one byte.
    return 1;
}

} // namespace

Key ParseKey(std::string_view bytes, bool complete) {
    const int size = static_cast<int>(bytes.size());
    if (size == 0) return {};
    const auto at = [&](int i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t first = at(0);

    if (first != Esc) {
        int want = Utf8Length(first);
        int have = 1;
        while (have < want && have < size && (at(have) & 0xC0) == 0x80)
            ++have;
        // Waits only if the buffer ran out; a character broken by a wrong byte is taken as far as
        // it goes, and that byte starts the next key.
        if (have < want && have == size && !complete) return {};
        return {have, first, 0};
    }
    // A lone ESC may be the Esc key or the start of a sequence; only `complete` decides.
    if (size == 1) return complete ? Key{1, Esc, 0} : Key{};

    const std::uint8_t second = at(1);
    if (second == 'O') { // SS3: ESC O letter
        if (size == 2) return complete ? Extended(2, 0) : Key{};
        return Extended(3, ScanOfLetter(static_cast<char>(at(2))));
    }
    if (second != '[') return Extended(2, 0); // Alt with a key
    // CSI: parameter and intermediate bytes, then one final byte 0x40-0x7E.
    int n = 0;
    // Only the first parameter picks the key; later ones are skipped, so "ESC [ 3 ; 5 ~" is still
    // Delete.
    bool firstNumber = true;
    for (int i = 2; i < size && i < MaxSequence; ++i) {
        std::uint8_t b = at(i);
        if (b >= 0x40 && b <= 0x7E) {
            if (b == '~') return Extended(i + 1, ScanOfTilde(n));
            return Extended(i + 1, ScanOfLetter(static_cast<char>(b)));
        }
        // The offending byte is not consumed.
        if (b < 0x20 || b > 0x3F) return Extended(i, 0); // not part of a sequence
        if (b >= '0' && b <= '9' && firstNumber) {
            n = n * 10 + (b - '0');
            // The cap prevents overflow, and 1000 matches no key.
            if (n > 1000) n = 1000;
        } else {
            firstNumber = false;
        }
    }
    if (size >= MaxSequence) return Extended(MaxSequence, 0);
    return complete ? Extended(size, 0) : Key{};
}

} // namespace termkeys
