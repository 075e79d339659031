// Inside the platform: the PC scan codes that the key wait hands out, after a 0, for the
// keys that have no character (function and cursor keys), whichever display or terminal
// they come from.
#pragma once

#include <cstdint>

namespace scancode {

inline constexpr std::uint8_t F1 = 59; // F1 to F10 are 59 to 68
inline constexpr std::uint8_t F11 = 133, F12 = 134;
inline constexpr std::uint8_t Home = 71, Up = 72, PageUp = 73, Left = 75, Right = 77, End = 79,
                              Down = 80, PageDown = 81, Insert = 82, Delete = 83;
inline constexpr std::uint8_t AltF4 = 107;

} // namespace scancode
