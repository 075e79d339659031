// Fuzzes hatchtext's reading of standard input: any bytes give valid UTF-8 text or an error
// that names the byte beginning no character. A decoder of its own here says which: UTF-16
// of either order by its mark, else UTF-8 after an optional mark. The text must carry the
// same code points as the input, and encoding them again must give the input back.
#include "textinput.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::size_t Valid = std::string_view::npos;

// The code points of UTF-8 `s` into `out`; the offset of the first sequence that is not
// the shortest form of a scalar value, else Valid.
std::size_t Utf8Points(std::string_view s, std::vector<std::uint32_t>& out) {
    for (std::size_t at = 0; at < s.size();) {
        const auto lead = static_cast<std::uint8_t>(s[at]);
        int length = 0;
        std::uint32_t c = 0;
        if (lead < 0x80) {
            length = 1, c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07;
        } else {
            return at;
        }
        if (s.size() - at < static_cast<std::size_t>(length)) return at;
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) return at;
            c = c << 6 | (b & 0x3F);
        }
        constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < Least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return at;
        out.push_back(c);
        at += static_cast<std::size_t>(length);
    }
    return Valid;
}

// UTF-16 units of `bytes` from offset 2 into code points; the offset of the first unit
// that begins no character (a byte left over, a low surrogate first, a high one without a
// low one after it), else Valid.
std::size_t Utf16Points(std::string_view bytes, bool big, std::vector<std::uint32_t>& out) {
    std::vector<std::uint32_t> units;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto b0 = static_cast<std::uint8_t>(bytes[at]);
        const auto b1 = static_cast<std::uint8_t>(bytes[at + 1]);
        units.push_back(big ? (b0 * 256u + b1) : (b1 * 256u + b0));
    }
    std::size_t i = 0;
    for (; i < units.size(); ++i) {
        const std::uint32_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (low) return 2 + 2 * i;
        if (!high) {
            out.push_back(u);
            continue;
        }
        if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
            return 2 + 2 * i;
        out.push_back(0x10000 + (u - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
        ++i;
    }
    return bytes.size() % 2 == 1 ? bytes.size() - 1 : Valid;
}

std::string Utf8Of(const std::vector<std::uint32_t>& points) {
    std::string out;
    for (std::uint32_t c : points) {
        const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        constexpr std::uint8_t Lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        std::string seq(static_cast<std::size_t>(length), '\0');
        for (int k = length - 1; k > 0; --k, c >>= 6)
            seq[static_cast<std::size_t>(k)] = static_cast<char>(0x80 | (c & 0x3F));
        seq[0] = static_cast<char>(Lead[length] | c);
        out += seq;
    }
    return out;
}

std::string Utf16Of(const std::vector<std::uint32_t>& points, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    const auto unit = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    };
    for (std::uint32_t c : points) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = "left over", error;
    const textinput::Decoded got = textinput::Decode(bytes, text, error);

    const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
    std::vector<std::uint32_t> points;
    std::size_t bad = Valid;
    std::string prefix;
    if (little || big) {
        bad = Utf16Points(bytes, big, points);
        prefix = std::string("the text is UTF-16 (") + (big ? "big" : "little") +
                 "-endian, by its byte order mark) but byte ";
        Check(got == (bad == Valid ? textinput::Decoded::Text : textinput::Decoded::BrokenUtf16));
    } else {
        const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        bad = Utf8Points(bytes.substr(mark), points);
        if (bad != Valid) bad += mark;
        prefix = "the text is not UTF-8: byte ";
        Check(got == (bad == Valid ? textinput::Decoded::Text : textinput::Decoded::NotUtf8));
    }
    if (bad != Valid) {
        Check(error == prefix + std::to_string(bad + 1) + " begins no character");
        return 0;
    }
    // Valid UTF-8 with the input's code points, which encode back to the input.
    std::vector<std::uint32_t> decoded;
    Check(Utf8Points(text, decoded) == Valid);
    Check(decoded == points);
    Check(Utf8Of(decoded) == text);
    if (little || big) Check(Utf16Of(decoded, big) == bytes);
    return 0;
}
