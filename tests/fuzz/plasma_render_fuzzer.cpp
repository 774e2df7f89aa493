// The plasma drawn from any two texts and colours at random frame sizes: the tables never index outside the
// cosine table or the palette, whatever the frequencies (huge, infinite, negative) and weights, and every
// frame is exactly what the tables give pixel by pixel (the per-row sums, the reuse of rows with equal sums
// and the SIMD row kernel change nothing).
#include <string>
#include <vector>

#include "plasma/plasma_effect.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Pixel (x, y) from the tables: the waves' weighted cosines summed, wrapping, then looked up in the palette.
std::vector<int> expectedFrame(const PlasmaEffect& effect, int width, int height, int phase) {
    std::vector<int> frame(static_cast<size_t>(width) * height);
    const auto wave = [&](const std::vector<int32_t>& positions, int32_t weight, int at) {
        const uint32_t index = tableIndex(static_cast<uint32_t>(positions[at]) + static_cast<uint32_t>(phase));
        return static_cast<uint32_t>(weight) * static_cast<uint32_t>(effect.cosTable()[index]);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t sum = 0;
            for (size_t i = 0; i < effect.columnTables().size(); ++i) {
                sum += wave(effect.columnTables()[i], effect.weightsX()[i], x);
            }
            for (size_t j = 0; j < effect.rowTables().size(); ++j) {
                sum += wave(effect.rowTables()[j], effect.weightsY()[j], y);
            }
            frame[static_cast<size_t>(y) * width + x] = static_cast<int>(effect.palette()[tableIndex(sum)]);
        }
    }
    return frame;
}

void renderAndCompare(PlasmaEffect& effect, FuzzedDataProvider& input, int maxFrames) {
    std::vector<char> audio(kAudioDataBytes, 0);
    for (int frames = input.ConsumeIntegralInRange(0, maxFrames); frames > 0; --frames) {
        fuzz::HostFrame frame = fuzz::takeFrame(input);
        std::vector<int> frameOut(frame.pixels.size(), 0);
        const int phase = effect.phase();
        FUZZ_CHECK(effect.renderFrame(audio.data(), 0, frame.pixels.data(), frameOut.data(), frame.width,
                                      frame.height) == 0);
        FUZZ_CHECK(effect.tablesReady());
        FUZZ_CHECK(frame.pixels == expectedFrame(effect, frame.width, frame.height, phase));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    PlasmaEffect effect;
    effect.setColor1(input.ConsumeIntegral<uint32_t>());
    effect.setColor2(input.ConsumeIntegral<uint32_t>());
    const std::string coeffsX = input.ConsumeRandomLengthString(PlasmaEffect::kMaxTextLength + 8);
    const std::string coeffsY = input.ConsumeRandomLengthString(PlasmaEffect::kMaxTextLength + 8);
    effect.applyTexts(coeffsX, coeffsY);
    renderAndCompare(effect, input, 3);
    // A rebuild at the same size, as the settings window's "Recalculate" asks for one.
    effect.applyTexts(coeffsY, coeffsX);
    renderAndCompare(effect, input, 2);
    return 0;
}
