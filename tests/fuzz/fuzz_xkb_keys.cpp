// Fuzzes the keysym rule of the Wayland and X11 displays: any keysym with any Ctrl and
// Shift state gives one result, the same every time, and the one that the rule's table
// below gives. The table's characters come from libxkbcommon's own keysym-to-Unicode
// mapping, not from the rule's code. Also the number row's keysym: any key code and levels.
#include "platform/xkbkeys.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Modifier and lock keys, which alone are no key.
constexpr std::uint32_t ModifiersAndLocks[][2] = {
    {XKB_KEY_Shift_L, XKB_KEY_Hyper_R}, // Shift, Ctrl, Caps and Shift Lock, Meta, Alt, Super, Hyper
    {XKB_KEY_ISO_Lock, XKB_KEY_ISO_Level5_Lock}, // AltGr (ISO_Level3_Shift), the group locks
    {XKB_KEY_Mode_switch, XKB_KEY_Mode_switch},  {XKB_KEY_Num_Lock, XKB_KEY_Num_Lock},
    {XKB_KEY_Scroll_Lock, XKB_KEY_Scroll_Lock},
};

// Keys without a character and their PC scan codes.
constexpr std::uint32_t ScanCodes[][2] = {
    {XKB_KEY_F1, 59},     {XKB_KEY_F2, 60},  {XKB_KEY_F3, 61},    {XKB_KEY_F4, 62},
    {XKB_KEY_F5, 63},     {XKB_KEY_F6, 64},  {XKB_KEY_F7, 65},    {XKB_KEY_F8, 66},
    {XKB_KEY_F9, 67},     {XKB_KEY_F10, 68}, {XKB_KEY_F11, 133},  {XKB_KEY_F12, 134},
    {XKB_KEY_Home, 71},   {XKB_KEY_Up, 72},  {XKB_KEY_Prior, 73}, {XKB_KEY_Left, 75},
    {XKB_KEY_Right, 77},  {XKB_KEY_End, 79}, {XKB_KEY_Down, 80},  {XKB_KEY_Next, 81},
    {XKB_KEY_Insert, 82},
};

// The control keys that give their character.
constexpr std::uint32_t Controls[] = {XKB_KEY_BackSpace, XKB_KEY_Tab, XKB_KEY_Return,
                                      XKB_KEY_Escape, XKB_KEY_Delete};

// The key's ASCII character by the table: a printable one of the Latin-1 or Unicode
// keysyms, or one of the control keys; else 0.
std::uint32_t Character(std::uint32_t keysym) {
    const bool latinOrUnicode = keysym <= 0xFF || (keysym >> 24) == 1;
    const std::uint32_t c = xkb_keysym_to_utf32(keysym);
    if (latinOrUnicode && c >= 0x20 && c <= 0x7E) return c;
    for (std::uint32_t k : Controls)
        if (k == keysym) return c;
    return 0;
}

keys::Press Expected(std::uint32_t keysym, bool ctrl, bool shift) {
    for (const auto& range : ModifiersAndLocks)
        if (keysym >= range[0] && keysym <= range[1]) return {keys::Kind::Ignored, 0, 0};
    if (keysym == XKB_KEY_Pause && ctrl) return {keys::Kind::Break, 0, 0};
    if (const std::uint32_t c = Character(keysym); c != 0) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (ctrl && letter) return {keys::Kind::Key, static_cast<std::uint8_t>(c & 0x1F), 0};
        if (shift && c >= 'a' && c <= 'z')
            return {keys::Kind::Key, static_cast<std::uint8_t>(c - 'a' + 'A'), 0};
        return {keys::Kind::Key, static_cast<std::uint8_t>(c), 0};
    }
    for (const auto& [k, scan] : ScanCodes)
        if (k == keysym) return {keys::Kind::Key, 0, static_cast<std::uint8_t>(scan)};
    return {keys::Kind::Key, 0, 0};
}

std::uint32_t Word(const std::uint8_t* data) {
    return static_cast<std::uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
}

// Keysyms near those the table names come more often than their share of 2^32.
std::uint32_t Keysym(std::uint32_t raw, std::uint8_t how) {
    switch (how % 4) {
    case 0: return 0xff00 | (raw & 0xff);      // the keyboard's own keys
    case 1: return raw & 0xff;                 // Latin-1
    case 2: return 0x1000000 | (raw & 0xffff); // Unicode
    default: return raw;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::uint32_t keysym = Keysym(Word(data), data[4] >> 2);
    const bool ctrl = (data[4] & 1) != 0, shift = (data[4] & 2) != 0;
    const keys::Press got = keys::Decide(xkbkeys::PressedOf(keysym), ctrl, shift);
    const keys::Press again = keys::Decide(xkbkeys::PressedOf(keysym), ctrl, shift);
    const keys::Press want = Expected(keysym, ctrl, shift);
    Check(got.kind == again.kind && got.code == again.code && got.scan == again.scan);
    Check(got.kind == want.kind && got.code == want.code && got.scan == want.scan);

    // The number row: a key's digit where either level has it, else its first level.
    const std::uint32_t code = data[5] % 16;
    const std::uint32_t level1 = Keysym(Word(data + 5), data[4]);
    const std::uint32_t level2 = data[8] < 128 ? XKB_KEY_0 + data[8] % 10 : Word(data + 1);
    const std::uint32_t digit = code == 11 ? XKB_KEY_0 : XKB_KEY_1 + (code - 2);
    const bool numberRow = code >= 2 && code <= 11;
    const std::uint32_t keysymOf = xkbkeys::KeysymOf(code, level1, level2);
    Check(keysymOf == (numberRow && (level1 == digit || level2 == digit) ? digit : level1));
    return 0;
}
