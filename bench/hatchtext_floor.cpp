// The floor for timing hatchtext: the least a program does to turn a text on standard input
// into a PNG file of the same picture. It lays the lines out with the font library, draws
// them into one buffer and writes it through the same PNG encoder, with a plain write and
// nothing else: no options, no checks, no terminal, no write-whole-or-nothing.
//   hatchtext_floor FILE.png < TEXT
#include "hatchfont/hatchfont.h"
#include "pngimage.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string text(std::istreambuf_iterator<char>(std::cin), {});
    std::vector<std::string_view> lines;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t end = std::min(text.find('\n', from), text.size());
        lines.push_back(std::string_view(text).substr(from, end - from));
        from = end + 1;
    }
    constexpr int Margin = 2;
    hatchfont::Box box{0, 0, -1, -1};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        hatchfont::Box b = hatchfont::TextBox(lines[i], 0, static_cast<int>(45 * i), 0);
        if (b.right < b.left) continue;
        box = box.right < box.left
                  ? b
                  : hatchfont::Box{std::min(box.left, b.left), std::min(box.top, b.top),
                                   std::max(box.right, b.right), std::max(box.bottom, b.bottom)};
    }
    const int width = static_cast<int>(box.right - box.left + 1 + 2 * Margin);
    const int height = static_cast<int>(box.bottom - box.top + 1 + 2 * Margin);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        state = hatchfont::DrawText({pixels.data(), width, height, width}, lines[i],
                                    static_cast<int>(Margin - box.left),
                                    static_cast<int>(Margin - box.top + 45 * i), 15, 0, state);
    std::string png, error;
    if (!pngimage::EncodePalette({pixels.data(), width, height, false}, 1, png, error)) return 1;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size()) return 1;
    return std::fclose(out) == 0 ? 0 : 1;
}
