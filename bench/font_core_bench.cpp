// The font library drawing the demonstration screen's eight requests (the demo's own data)
// into a caller's 640 x 480 buffer, next to the floor: writing the same strokes with memset, one
// call per stroke, from a list worked out beforehand. The closing line gives the ratio (of the
// means, with --benchmark_repetitions). Links the font library alone.
#include "fontdemo/demostrokes.h"
#include "hatchfont/hatchfont.h"

#include "ratios.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <vector>

namespace {

constexpr int Width = 640, Height = 480;

struct Span {
    std::size_t offset, length;
    std::uint8_t color;
};

// The strokes of the screen from generator state 0, as offsets into the buffer.
std::vector<Span> DemoSpans() {
    std::vector<Span> spans;
    ForEachDemoStroke(0, [&](hatchfont::Stroke s, std::uint8_t colour) {
        spans.push_back({static_cast<std::size_t>(s.row * Width + s.left),
                         static_cast<std::size_t>(s.right - s.left + 1), colour});
    });
    return spans;
}

std::int64_t PixelCount(const std::vector<Span>& spans) {
    std::int64_t n = 0;
    for (const Span& r : spans)
        n += static_cast<std::int64_t>(r.length);
    return n;
}

void CoreDemoScreen(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(Width * Height);
    const hatchfont::Image image{buffer.data(), Width, Height, Width};
    for (auto _ : state) {
        std::uint32_t s = DrawDemoPicture(image, 0);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const std::vector<Span> spans = DemoSpans();
    state.SetItemsProcessed(state.iterations() * PixelCount(spans));
    state.counters["strokes"] = static_cast<double>(spans.size());
}

void MemsetSameStrokes(benchmark::State& state) {
    const std::vector<Span> spans = DemoSpans();
    std::vector<std::uint8_t> buffer(Width * Height);
    for (auto _ : state) {
        for (const Span& r : spans) {
            std::memset(buffer.data() + r.offset, r.color, r.length);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * PixelCount(spans));
}

BENCHMARK(CoreDemoScreen);
BENCHMARK(MemsetSameStrokes);

} // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv, "CoreDemoScreen", {"MemsetSameStrokes"});
}
