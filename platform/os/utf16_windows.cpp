/*
 * Converts text in two passes each way: the system first measures the result, then fills a string
 * of exactly that size.
 */
#include "platform/utf16.h"

#include <windows.h>

namespace utf16 {

std::wstring FromUtf8(std::string_view utf8) {
    const int length = static_cast<int>(utf8.size());
    // Empty input yields 0 here and so an empty string; with an explicit length no terminator is
    // counted.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
    return wide;
}

std::string ToUtf8(std::wstring_view wide) {
    const int length = static_cast<int>(wide.size());
    // Size in bytes, not units: the one unit U+20AC takes 3.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

} // namespace utf16
