// What the fuzz programs share: frames as the host hands them, the settings round trip every effect must keep,
// and a loud stop for a broken promise (libFuzzer keeps the input that caused it).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/vis_effect.h"

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace fuzz {

constexpr int kMaxFrameSide = 64;

// A host frame of exactly width × height pixels (so that any access beyond it is caught), filled from the input.
struct HostFrame {
    int width = 0;
    int height = 0;
    std::vector<int> pixels;
};

inline HostFrame takeFrame(FuzzedDataProvider& input) {
    HostFrame frame;
    frame.width = input.ConsumeIntegralInRange(1, kMaxFrameSide);
    frame.height = input.ConsumeIntegralInRange(1, kMaxFrameSide);
    // One colour and a step give varied pixels without taking 16 KiB of input per frame.
    uint32_t colour = input.ConsumeIntegral<uint32_t>();
    const uint32_t step = input.ConsumeIntegral<uint32_t>();
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    for (int& pixel : frame.pixels) {
        pixel = static_cast<int>(colour);
        colour += step;
    }
    return frame;
}

// Renders up to `maxFrames` frames of random small sizes, each with a fresh frame and the host's audio data.
inline void renderSomeFrames(VisEffect& effect, FuzzedDataProvider& input, int maxFrames) {
    std::vector<char> audio(kAudioDataBytes, 0);
    const int frames = input.ConsumeIntegralInRange(0, maxFrames);
    for (int i = 0; i < frames; ++i) {
        const int beat = input.ConsumeBool() ? 1 : 0;
        HostFrame frame = takeFrame(input);
        std::vector<int> frameOut(frame.pixels.size(), 0);
        FUZZ_CHECK(effect.renderFrame(audio.data(), beat, frame.pixels.data(), frameOut.data(), frame.width,
                                      frame.height) == 0);
    }
}

// Hands `block` to loadSettings as the host does: a buffer of exactly its length, or (as a host may) a negative
// length, which reads nothing.
inline void loadBlock(VisEffect& effect, std::vector<uint8_t> block, bool negativeLength) {
    const int length = negativeLength ? -1 - static_cast<int>(block.size()) : static_cast<int>(block.size());
    effect.loadSettings(block.data(), length);
}

// saveSettings into a buffer of exactly `maxBytes`, the most the effect may write; the block it reports.
inline std::vector<uint8_t> saveBlock(VisEffect& effect, int maxBytes) {
    std::vector<uint8_t> block(static_cast<size_t>(maxBytes), 0xA5);
    const int length = effect.saveSettings(block.data());
    FUZZ_CHECK(length >= 0 && length <= maxBytes);
    block.resize(static_cast<size_t>(length));
    return block;
}

// Whatever an effect loaded, what it saves must load into a new instance and save again byte for byte.
template <typename MakeEffect>
std::vector<uint8_t> checkStableRoundTrip(VisEffect& loaded, MakeEffect makeEffect, int maxBytes) {
    const std::vector<uint8_t> saved = saveBlock(loaded, maxBytes);
    auto again = makeEffect();
    loadBlock(*again, saved, false);
    FUZZ_CHECK(saveBlock(*again, maxBytes) == saved);
    return saved;
}

}  // namespace fuzz
