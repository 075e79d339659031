// The text that hatchtext reads from standard input, as the bytes came: a leading UTF-8 byte
// order mark (Notepad's "UTF-8 with BOM", PowerShell 5.1's files) is dropped, and UTF-16 in
// either byte order, told by its byte order mark (PowerShell 5.1's `>`, Notepad's
// "Unicode"), becomes UTF-8. Other bytes stay as they are: whether they are UTF-8 is the
// caller's check. No I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textinput {

// The text of `bytes` as UTF-8 in `text` (see above). Returns false, with `error` set, for
// UTF-16 that breaks off or holds a surrogate without its other half.
bool Decode(std::string_view bytes, std::string& text, std::string& error);

// Appends code point `c` (at most U+10FFFF, no surrogate) to `out` as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t c);

} // namespace textinput
