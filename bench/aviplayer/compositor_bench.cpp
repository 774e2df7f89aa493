// The video player's compositing of a 320 × 240 24-bit frame over a 1920 × 1080 host frame, beside a memcpy
// of the host frame in the same run. The row kernels' versions side by side: bench/kernels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "aviplayer/compositor.h"
#include "aviplayer/platform/bitmap_header.h"
#include "bench/aviplayer/keyed_settings.h"

namespace {

constexpr int kHostWidth = 1920;
constexpr int kHostHeight = 1080;
constexpr int kClipWidth = 320;
constexpr int kClipHeight = 240;

// The seed is fixed, so equal counts and masks give equal values on every run and the timings
// compare like with like. A mask of 0xFF leaves a value of 0-255 in each element; ~0u keeps all 32
// bits.
std::vector<uint32_t> randomPixels(size_t count, uint32_t mask) {
    std::mt19937 random(7);
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels) p = random() & mask;
    return pixels;
}

// A decoded 24-bit clip frame of random colours, bottom row first as decoders deliver it.
const DecodedFrame& clipFrame() {
    // Built once, on the first call; later calls return the same frame.
    static const DecodedFrame frame = [] {
        BitmapInfoHeader header = {};
        header.size = sizeof header;
        header.width = kClipWidth;
        header.height = kClipHeight;
        header.planes = 1;
        header.bitCount = 24;
        const size_t rowBytes = kClipWidth * 3;  // already a multiple of 4
        // Header and pixels share one block, as a packed bitmap: 40 + 960 × 240 = 230,440 bytes.
        std::vector<uint8_t> block(sizeof header + rowBytes * kClipHeight);
        std::memcpy(block.data(), &header, sizeof header);
        // One random value per byte of the block, header included, so that one index serves both;
        // the values at the header's positions go unused.
        const std::vector<uint32_t> colors = randomPixels(block.size(), 0xFF);
        for (size_t i = sizeof header; i < block.size(); ++i) block[i] = static_cast<uint8_t>(colors[i]);
        // Static, so the stores live on with the returned frame, while the block is freed when the
        // lambda ends.
        static PictureStores stores;
        DecodedFrame decoded;
        decoded.show(pictureOfBitmap(block.data(), stores));
        return decoded;
    }();
    return frame;
}

// The yardstick: each iteration copies 1920 × 1080 × 4 = 8,294,400 bytes.
void BM_MemcpyHostFrame(benchmark::State& state) {
    const std::vector<uint32_t> source = randomPixels(kHostWidth * kHostHeight, ~0u);
    std::vector<uint32_t> dest(source.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), source.size() * sizeof(uint32_t));
        // Nothing reads the copy, so without these two calls the compiler could drop it.
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyHostFrame);

CompositeParams replaceWithoutKeys() { return CompositeParams{}; }

CompositeParams allKeysAdjustable() {
    AviPlayerSettings settings = defaultPlayerSettings();
    // Changes the settings in place, so it must come before the parameters are derived from them.
    keyAllAdjustable(settings);
    return compositeParams(settings, chromaOfColor(settings.keyColor), 0);
}

// The host frame is filled once, outside the timed loop, so each iteration draws over the previous
// one's result. `kernels` must not be null.
void BM_Composite(benchmark::State& state, const CompositeParams& params, const CompositorKernels* kernels) {
    std::vector<uint32_t> host = randomPixels(kHostWidth * kHostHeight, ~0u);
    Compositor compositor(*kernels);
    for (auto _ : state) {
        compositor.draw(clipFrame(), host.data(), kHostWidth, kHostHeight, params);
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
}
// Each best and plain pair shares its parameters, so the difference in time comes from the
// kernels.
BENCHMARK_CAPTURE(BM_Composite, ReplaceNoKeys_best, replaceWithoutKeys(), &chosenCompositorKernels());
BENCHMARK_CAPTURE(BM_Composite, ReplaceNoKeys_plain, replaceWithoutKeys(), &compositorKernels_C);
BENCHMARK_CAPTURE(BM_Composite, AllKeysAdjustable_best, allKeysAdjustable(), &chosenCompositorKernels());
BENCHMARK_CAPTURE(BM_Composite, AllKeysAdjustable_plain, allKeysAdjustable(), &compositorKernels_C);

}  // namespace

BENCHMARK_MAIN();
