// The plasma at 1920x1080 beside memset of the same frame: whole frames with the default texts and with 16
// pairs in each direction. The row kernel's versions side by side: bench/kernels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plasma/plasma_effect.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void BM_MemsetFrame(benchmark::State& state) {
    std::vector<int> frame(kWidth * kHeight);
    for (auto _ : state) {
        // The mask keeps the fill value from 0 to 255, the one byte that memset repeats.
        std::memset(frame.data(), static_cast<int>(state.iterations() & 255), frame.size() * sizeof(int));
        // Together with the clobber below, this makes the pixels count as read, so the compiler
        // cannot drop the writes being timed.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * frame.size() * sizeof(int));
}
BENCHMARK(BM_MemsetFrame);

// Joins sixteen "number,number" pairs with semicolons. The first number is 1 to 7, the second 0 to
// 3.999: a draw of 5234 leaves 1234 and prints as 1.234000. A fixed seed repeats the text from run
// to run.
std::string sixteenPairs(unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (int pair = 0; pair < 16; ++pair) {
        text += (pair ? ";" : "") + std::to_string(random() % 7 + 1) + "," +
                std::to_string((random() % 4000) / 1000.0);
    }
    return text;
}

void renderFrames(benchmark::State& state, const std::string& x, const std::string& y) {
    PlasmaEffect effect;
    effect.applyTexts(x, y);
    std::vector<int> frame(kWidth * kHeight);
    // Done ahead of the timed loop, so this cost stays out of the figures.
    effect.renderFrame(nullptr, 0, frame.data(), nullptr, kWidth, kHeight);  // builds the tables
    for (auto _ : state) {
        effect.renderFrame(nullptr, 0, frame.data(), nullptr, kWidth, kHeight);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    // Counted as in the memset benchmark, so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * frame.size() * sizeof(int));
}

void BM_PlasmaDefaultTexts(benchmark::State& state) { renderFrames(state, "1,1", "1,1"); }
BENCHMARK(BM_PlasmaDefaultTexts);

// Different seeds give the two directions different texts.
void BM_PlasmaSixteenPairsEachWay(benchmark::State& state) { renderFrames(state, sixteenPairs(1), sixteenPairs(2)); }
BENCHMARK(BM_PlasmaSixteenPairsEachWay);

}  // namespace
