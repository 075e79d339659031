/*
 * Turns raw bytes into UTF-8, choosing the path by their first bytes. After a UTF-16 mark, units
 * are read one by one, surrogates joined and each code point re-encoded with AppendUtf8; otherwise
 * the bytes are checked whole, then copied without their mark. Both paths clear `text` first, but
 * a UTF-16 failure leaves the characters decoded before it there, so go by the result.
 */
#include "textinput.h"

#include "hatchfont/hatchfont.h"

#include <cstdint>

namespace textinput {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeMark = "\xFF\xFE", Utf16BeMark = "\xFE\xFF";

// UTF-16 after its byte order mark (2 bytes) as UTF-8.
Decoded FromUtf16(std::string_view bytes, bool bigEndian, std::string& text, std::string& error) {
    const std::string order = bigEndian ? "big-endian" : "little-endian";
    const auto unit = [&](std::size_t at) {
        // The cast stops a byte above 0x7F from sign-extending where char is signed, which would
        // spoil the OR.
        const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[at + k]); };
        return static_cast<std::uint32_t>(bigEndian ? b(0) << 8 | b(1) : b(1) << 8 | b(0));
    };
    const auto broken = [&](std::size_t at) {
        error = "the text is UTF-16 (" + order + ", by its byte order mark) but byte " +
                std::to_string(at + 1) + " begins no character";
        return Decoded::BrokenUtf16;
    };
    text.clear();
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        // An odd length leaves half a unit: with 5 bytes, `at` reaches 4 and the error names byte
        // 5.
        if (at + 1 >= bytes.size()) return broken(at);
        std::uint32_t c = unit(at);
        if (c >= 0xDC00 && c < 0xE000) return broken(at);
        if (c >= 0xD800 && c < 0xDC00) {
            if (at + 3 >= bytes.size()) return broken(at);
            const std::uint32_t low = unit(at + 2);
            if (low < 0xDC00 || low >= 0xE000) return broken(at);
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        AppendUtf8(text, c);
    }
    return Decoded::Text;
}

} // namespace

Decoded Decode(std::string_view bytes, std::string& text, std::string& error) {
    if (bytes.starts_with(Utf16LeMark)) return FromUtf16(bytes, false, text, error);
    if (bytes.starts_with(Utf16BeMark)) return FromUtf16(bytes, true, text, error);
    const std::size_t mark = bytes.starts_with(Utf8Mark) ? Utf8Mark.size() : 0;
    text.clear();
    if (const std::size_t bad = hatchfont::FindInvalidUtf8(bytes.substr(mark));
        bad != std::string_view::npos) {
        // The search began after the mark, so its size is added back: a fault right behind a
        // 3-byte mark is byte 4.
        error = "the text is not UTF-8: byte " + std::to_string(mark + bad + 1) +
                " begins no character";
        return Decoded::NotUtf8;
    }
    text.assign(bytes.substr(mark));
    return Decoded::Text;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace textinput
