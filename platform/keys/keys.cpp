/*
 * Decides a key press by precedence: a lone modifier first, then Ctrl+Pause, then the scan code if
 * there is no character, else the character.
 */
#include "platform/keys.h"

namespace keys {

std::uint8_t WithModifiers(std::uint8_t c, bool ctrl, bool shift) {
    const bool small = c >= 'a' && c <= 'z', capital = c >= 'A' && c <= 'Z';
    // Tested before Shift, so Ctrl+Shift+c gives 3, as Ctrl+c does.
    if (ctrl && (small || capital)) return static_cast<std::uint8_t>(c & 0x1F);
    if (shift && small) return static_cast<std::uint8_t>(c - 'a' + 'A');
    return c;
}

Press Decide(Pressed p, bool ctrl, bool shift) {
    if (p.modifierOrLock) return {};
    if (p.pause && ctrl) return {Kind::Break, 0, 0};
    if (p.character == 0) return {Kind::Key, 0, p.scan};
    return {Kind::Key, WithModifiers(p.character, ctrl, shift), 0};
}

} // namespace keys
