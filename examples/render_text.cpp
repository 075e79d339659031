// Renders a text (the first argument, else "Hatch") into an image with the hatch font
// library and prints the image as text: '#' for a lit pixel, '.' for any other.
#include "hatchfont/hatchfont.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string text = argc > 1 ? argv[1] : "Hatch";
    const hatchfont::Box box = hatchfont::TextBox(text, 0, 0, 0); // whatever the jitter
    const int width = static_cast<int>(box.right - box.left + 1);
    const int height = static_cast<int>(box.bottom - box.top + 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 0);
    const std::uint32_t state = 0; // the same state always gives the same picture
    hatchfont::DrawText({pixels.data(), width, height, width}, text, static_cast<int>(-box.left),
                        static_cast<int>(-box.top), 1, 0, state);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            std::putchar(pixels[static_cast<std::size_t>(y) * width + x] ? '#' : '.');
        std::putchar('\n');
    }
}
