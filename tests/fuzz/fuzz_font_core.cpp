// Fuzzes the font library: any bytes as text (so any UTF-8, malformed or not), any position
// and spacing in the int range, any generator state, and a caller's image of any small size
// and stride. Nothing may be written outside the image (the sanitizers watch the buffer,
// and the bytes between rows must stay as they were); every written pixel must belong to a
// stroke that ForEachStroke hands over, every pixel of those strokes inside the image must
// be written, every stroke must lie in TextBox, and both must hand back the same state.
#include "hatchfont/hatchfont.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t Next(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v <<= 8;
            if (size > 0) {
                v |= *data++;
                --size;
            }
        }
        return v;
    }
};

constexpr std::uint8_t Untouched = 0xEE;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const int width = static_cast<int>(in.Next(1) % 160);
    const int height = static_cast<int>(in.Next(1) % 120);
    const int padding = static_cast<int>(in.Next(1) % 8);
    // Mostly near the image, sometimes anywhere in the int range.
    const std::uint32_t wide = in.Next(1);
    const auto coordinate = [&](std::uint32_t raw) {
        return (wide & 1) ? static_cast<int>(raw)
                          : static_cast<int>(static_cast<std::int16_t>(raw) % 400);
    };
    const int x = coordinate(in.Next(4));
    const int y = coordinate(in.Next(4));
    const int spacing = (wide & 2) ? static_cast<int>(in.Next(4))
                                   : static_cast<int>(static_cast<std::int8_t>(in.Next(1)));
    const std::uint32_t state = in.Next(4);
    const auto byte = static_cast<std::uint8_t>(in.Next(1));
    const std::uint8_t colour = byte == Untouched ? 0 : byte;
    const std::string_view text(reinterpret_cast<const char*>(in.data), std::min<std::size_t>(
                                                                            in.size, 64));

    const int stride = width + padding;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(stride) * height, Untouched);
    const std::uint32_t drawn = hatchfont::DrawText(
        {buffer.empty() ? nullptr : buffer.data(), width, height, stride}, text, x, y, colour,
        spacing, state);

    std::vector<std::uint8_t> must(buffer.size(), 0);
    const hatchfont::Box box = hatchfont::TextBox(text, x, y, spacing);
    bool any = false;
    const std::uint32_t handed =
        hatchfont::ForEachStroke(text, x, y, spacing, state, [&](hatchfont::Stroke s) {
            any = true;
            Check(s.left < s.right && s.right - s.left <= 4);
            Check(s.left >= box.left && s.right <= box.right);
            Check(s.row >= box.top && s.row <= box.bottom);
            if (s.row < 0 || s.row >= height) return;
            for (std::int64_t px = std::max<std::int64_t>(s.left, 0);
                 px <= std::min<std::int64_t>(s.right, width - 1); ++px)
                must[static_cast<std::size_t>(s.row * stride + px)] = 1;
        });
    Check(drawn == handed);
    Check(any == (box.right >= box.left));
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const bool inImage = static_cast<int>(i % static_cast<std::size_t>(stride)) < width;
        Check(buffer[i] == (inImage && must[i] ? colour : Untouched));
    }
    return 0;
}
