// Inside the platform, on Windows: text between UTF-8, the programs' own, and UTF-16, the
// Windows API's. Invalid input becomes U+FFFD, as the system converts it; nothing else.
#pragma once

#include <string>
#include <string_view>

namespace utf16 {

// `utf8` as UTF-16.
std::wstring FromUtf8(std::string_view utf8);

// `wide` as UTF-8.
std::string ToUtf8(std::wstring_view wide);

} // namespace utf16
