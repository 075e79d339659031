// The text that hatchtext reads from standard input, as the bytes came: a leading UTF-8 byte
// order mark (Notepad's "UTF-8 with BOM", PowerShell 5.1's files) is dropped, and UTF-16 in
// either byte order, told by its byte order mark (PowerShell 5.1's `>`, Notepad's
// "Unicode"), becomes UTF-8. Other bytes stay as they are, once they are known to be UTF-8.
// No I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textinput {

enum class Decoded {
    Text,        // `text` is valid UTF-8
    BrokenUtf16, // UTF-16 that breaks off or holds a surrogate without its other half
    NotUtf8,     // bytes without a UTF-16 byte order mark that are not UTF-8
};

// The text of `bytes` as UTF-8 in `text` (see above). Anything but Text sets `error`, which
// names the byte of `bytes` (counted from 1) that begins no character.
Decoded Decode(std::string_view bytes, std::string& text, std::string& error);

// Appends code point `c` (at most U+10FFFF, no surrogate) to `out` as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t c);

} // namespace textinput
