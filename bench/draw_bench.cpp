// The cost of drawing the demonstration screen into the in-memory screen, next to writing
// the same pixels with memset: once in one block (the memory limit) and once stroke by
// stroke (the least that any drawing of these strokes must do). The closing lines give
// the ratios (of the means, with --benchmark_repetitions).
#include "fontdemo/demoscreen.h"
#include "fontdemo/demostrokes.h"
#include "fontdemo/vgainit.h"
#include "hatchfont/hatchfont.h"
#include "platform/graph.h"
#include "platform/graphhooks.h"
#include "platform/system.h"

#include "ratios.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <vector>

namespace {

struct Stroke {
    int offset, length;
};

// The strokes that the demonstration screen draws from generator state 0, as the font
// library lays them out (the same strokes that HatchText draws).
std::vector<Stroke> DemoStrokes() {
    std::vector<Stroke> strokes;
    ForEachDemoStroke(0, [&](hatchfont::Stroke s, std::uint8_t) {
        strokes.push_back(
            {static_cast<int>(s.row * 640 + s.left), static_cast<int>(s.right - s.left + 1)});
    });
    return strokes;
}

std::int64_t PixelCount(const std::vector<Stroke>& strokes) {
    std::int64_t n = 0;
    for (const Stroke& s : strokes)
        n += s.length;
    return n;
}

void DemoScreen(benchmark::State& state) {
    const std::int64_t pixels = PixelCount(DemoStrokes());
    for (auto _ : state) {
        SetRandSeed(0);
        DrawDemoScreen();
        benchmark::DoNotOptimize(ScreenPixels().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["strokes"] = static_cast<double>(DemoStrokes().size());
}

void MemsetSamePixelsAtOnce(benchmark::State& state) {
    const std::int64_t pixels = PixelCount(DemoStrokes());
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(pixels));
    for (auto _ : state) {
        std::memset(buffer.data(), 15, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void MemsetSameStrokes(benchmark::State& state) {
    const std::vector<Stroke> strokes = DemoStrokes();
    std::vector<std::uint8_t> buffer(640 * 480);
    for (auto _ : state) {
        for (const Stroke& s : strokes) {
            std::memset(buffer.data() + s.offset, 15, static_cast<std::size_t>(s.length));
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * PixelCount(strokes));
}

BENCHMARK(DemoScreen);
BENCHMARK(MemsetSamePixelsAtOnce);
BENCHMARK(MemsetSameStrokes);

} // namespace

int main(int argc, char** argv) {
    UseMemoryDisplay(true);
    InitVga();
    return RunWithRatios(argc, argv, "DemoScreen", {"MemsetSamePixelsAtOnce", "MemsetSameStrokes"});
}
