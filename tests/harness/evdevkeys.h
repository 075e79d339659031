// Key names as the desktop tests write them ("a", "Return", "ctrl+Pause") turned into the
// evdev key codes that a compositor's own key injection takes (KWin's fake input, mutter's
// RemoteDesktop), on a US layout. Only the keys the tests type are named.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace harness {

// The evdev codes to press, in order, for `key` (modifiers first: "ctrl", "shift", "alt",
// "super", joined by "+"; a capital letter is Shift with its small letter), released in
// the reverse order; nullopt for a name it does not know.
std::optional<std::vector<int>> EvdevKeys(const std::string& key);

// The steps "press:CODE" ... "release:CODE" of the tests' key helpers for those codes.
std::vector<std::string> PressAndRelease(const std::vector<int>& codes);

} // namespace harness
