// Every SIMD twin of the compositor's kernels gives the plain version's bytes (tests/kernel_twins.h), with
// keyed-out pixels mixed in.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/kernels/bgr24_kernels.h"
#include "aviplayer/kernels/compositor_kernels.h"
#include "aviplayer/kernels/yuv_to_rgb_kernels.h"
#include "tests/kernel_twins.h"

namespace {

// Clip pixels: 24 colour bits, a quarter of them keyed out. Host pixels: any 32 bits.
std::vector<uint32_t> clipPixels(std::mt19937& random, size_t n) {
    std::vector<uint32_t> row(n);
    // Masking to 24 bits clears everything above the colour, so the only mark a clip pixel can
    // carry is kKeyedOut, set by a second draw on about one pixel in four.
    for (uint32_t& p : row) p = (random() & 0x00FFFFFF) | (random() % 4 == 0 ? kKeyedOut : 0);
    return row;
}

// A blend kernel over host pixels, with any weight it takes.
std::vector<uint32_t> blendOverHost(std::mt19937& random, int n, int start,
                                    const std::function<void(uint32_t*, const uint32_t*)>& blend) {
    // Both buffers get guard pixels on either side of the row. The whole host buffer is returned,
    // guards included, so a kernel that writes before or after its n pixels gives a result that
    // differs from the plain one.
    const size_t size = kGuardPixels + start + n + kGuardPixels;
    const std::vector<uint32_t> clip = clipPixels(random, size);
    std::vector<uint32_t> host = randomPixels(random, size);
    // The same offset goes to both pointers, so host pixel i always meets clip pixel i; start only
    // moves the row within its buffer.
    blend(host.data() + kGuardPixels + start, clip.data() + kGuardPixels + start);
    return host;
}

// The three unweighted rules share one signature, so a table of member pointers can pick the same
// field out of every version's kernel table.
TEST(CompositorKernels, BlendTwinsMatchThePlainVersions) {
    using Blend = void (*)(uint32_t*, const uint32_t*, int);
    const std::pair<const char*, Blend CompositorKernels::*> kernels[] = {
        {"replace", &CompositorKernels::replaceRow},
        {"add", &CompositorKernels::addSaturatedRow},
        {"half", &CompositorKernels::halfMixRow}};
    for (const auto& [name, kernel] : kernels) {
        SCOPED_TRACE(name);
        // The kernel is captured by an initialiser because a structured binding cannot be captured
        // by its plain name before C++20.
        expectEveryVersionMatchesPlain(kCompositorKernelVersions, [kernel = kernel](const CompositorKernels* kernels,
                                                                                   std::mt19937& random, int n,
                                                                                   int start) {
            // Capturing by reference is enough here: blendOverHost calls the blend before it
            // returns, while n and kernels are still alive.
            return blendOverHost(random, n, start, [&](uint32_t* dest, const uint32_t* clip) {
                (kernels->*kernel)(dest, clip, n);
            });
        });
    }
}

TEST(CompositorKernels, WeightedTwinsMatchThePlainVersion) {
    // The weights include the ends 1 and 254 with their neighbours, where a rounding difference
    // between twins is likeliest, and a few from the middle.
    for (int weight : {1, 2, 3, 125, 128, 253, 254, 77}) {
        SCOPED_TRACE(weight);
        expectEveryVersionMatchesPlain(kCompositorKernelVersions, [weight](const CompositorKernels* kernels,
                                                                          std::mt19937& random, int n, int start) {
            return blendOverHost(random, n, start, [&](uint32_t* dest, const uint32_t* clip) {
                kernels->weightedMixRow(dest, clip, n, weight);
            });
        });
    }
}

TEST(CompositorKernels, GatherTwinsMatchThePlainVersion) {
    expectEveryVersionMatchesPlain(kCompositorKernelVersions, [](const CompositorKernels* kernels,
                                                                 std::mt19937& random, int n, int start) {
        const std::vector<uint32_t> source = randomPixels(random, 97);
        // The index list has no guard after it and ends with the last index the kernel is given.
        std::vector<int32_t> columns(start + n);
        // The remainder keeps every index within the 97 source pixels, 0 to 96. Repeated and
        // descending indices occur freely.
        for (int32_t& c : columns) c = static_cast<int32_t>(random() % source.size());
        std::vector<uint32_t> out(kGuardPixels + start + n + kGuardPixels, 1);
        kernels->gatherRow(source.data(), columns.data() + start, out.data() + kGuardPixels + start, n);
        return out;
    });
}

// Key choice `choice` (0-63: each key on or off, inverted or not) with limits drawn at random within their
// ranges, now and then at either end of them; the chroma tolerance mostly small enough to split the pixels.
KeyLimits randomKeyLimits(std::mt19937& random, int choice) {
    // One draw in eight gives the low end, one in eight the high end, and the rest the value
    // passed in. That value is drawn before the call, so it uses up a random number even when an
    // end replaces it.
    const auto limit = [&random](int32_t low, int32_t high, int32_t drawn) {
        switch (random() % 8) {
        case 0: return low;
        case 1: return high;
        default: return drawn;
        }
    };
    KeyLimits keys;
    // Each flag takes one bit of the choice. Choice 37 is 32 + 4 + 1: the black and white keys are
    // on, and the chroma key is off although its invert flag is set, a combination the kernels
    // must also agree on.
    keys.lumaBlack = choice & 1;
    keys.lumaBlackInvert = choice & 2;
    keys.lumaWhite = choice & 4;
    keys.lumaWhiteInvert = choice & 8;
    keys.chroma = choice & 16;
    keys.chromaInvert = choice & 32;
    keys.blackMinSum = limit(0, 766, static_cast<int32_t>(random() % 767));
    // The cast comes before the subtraction because random() is unsigned: a remainder of 0 must
    // become -1, not wrap to a huge number. The result runs from -1 to 765, the same ends that
    // limit is given.
    keys.whiteMaxSum = limit(-1, 765, static_cast<int32_t>(random() % 767) - 1);
    const ChromaPoint key = chromaOfColor(random());
    keys.keyI = key.i;
    keys.keyQ = key.q;
    // Ordinary draws stay below 400000; only the one-in-eight case reaches the upper end, 1 << 24
    // or 16777216.
    keys.chromaMaxKeyed = limit(-1, 1 << 24, static_cast<int32_t>(random() % 400000));
    return keys;
}

TEST(CompositorKernels, KeyTwinsMatchThePlainVersion) {
    // Every key choice, over pixels with any bits 24-31.
    expectEveryVersionMatchesPlain(kCompositorKernelVersions, [](const CompositorKernels* kernels,
                                                                 std::mt19937& random, int n, int start) {
        // The results of all 64 choices are joined into one vector, because the comparison takes
        // one result per call. Each choice adds size pixels, so a differing position divided by
        // size gives the choice.
        std::vector<uint32_t> outs;
        for (int choice = 0; choice < 64; ++choice) {
            const KeyLimits keys = randomKeyLimits(random, choice);
            const size_t size = kGuardPixels + start + n + kGuardPixels;
            const std::vector<uint32_t> source = randomPixels(random, size);
            // Filling with 1 gives pixels outside the row a known value, so a stray write shows in
            // the comparison.
            std::vector<uint32_t> out(size, 1);
            kernels->keyRow(source.data() + kGuardPixels + start, out.data() + kGuardPixels + start, n, keys);
            outs.insert(outs.end(), out.begin(), out.end());
        }
        return outs;
    });
}

TEST(CompositorKernels, KeyBlendTwinsMatchThePlainVersion) {
    // Every rule (the weighted one at a few weights) under key choices drawn at random, over clip pixels with any
    // bits 24-31 and any host pixels.
    const std::pair<BlendRule, int> rules[] = {{BlendRule::Replace, 0},  {BlendRule::Additive, 0},
                                               {BlendRule::Half, 0},     {BlendRule::Weighted, 1},
                                               {BlendRule::Weighted, 77}, {BlendRule::Weighted, 254},
                                               {BlendRule::Keep, 0}};
    for (const auto& [rule, weight] : rules) {
        // The trace is one number: its last three digits are the weight and the digits before them
        // the rule, which works because weights stay below 1000.
        SCOPED_TRACE(static_cast<int>(rule) * 1000 + weight);
        expectEveryVersionMatchesPlain(kCompositorKernelVersions, [rule = rule, weight = weight](
                                                                      const CompositorKernels* kernels,
                                                                      std::mt19937& random, int n, int start) {
            std::vector<uint32_t> outs;
            // Eight rounds sample the 64 key choices for each rule instead of running them all,
            // with new limits, clip and host pixels in every round.
            for (int round = 0; round < 8; ++round) {
                const KeyLimits keys = randomKeyLimits(random, static_cast<int>(random() % 64));
                const size_t size = kGuardPixels + start + n + kGuardPixels;
                const std::vector<uint32_t> clip = randomPixels(random, size);
                std::vector<uint32_t> host = randomPixels(random, size);
                // The host row is both input and output, so the pixels compared afterwards include
                // those the keys left alone.
                kernels->keyBlendRow(host.data() + kGuardPixels + start, clip.data() + kGuardPixels + start, n,
                                     keys, rule, weight);
                outs.insert(outs.end(), host.begin(), host.end());
            }
            return outs;
        });
    }
}

TEST(YuvToRgbKernels, TwinsMatchThePlainVersionInBothRanges) {
    for (const bool fullRange : {false, true}) {
        SCOPED_TRACE(fullRange ? "full range" : "studio range");
        const YuvToRgbCoefficients coefficients = yuvToRgbCoefficients(fullRange);
        expectEveryVersionMatchesPlain(kYuvToRgbRowVersions, [&](YuvToRgbRowKernel kernel, std::mt19937& random,
                                                                 int n, int start) {
            const auto bytes = [&random](size_t count) {
                std::vector<uint8_t> plane(count);
                // The cast keeps the low byte of each draw, so samples cover 0 to 255, beyond
                // studio range too.
                for (uint8_t& sample : plane) sample = static_cast<uint8_t>(random());
                return plane;
            };
            // Each plane starts off its own boundary: the kernel is handed any three addresses.
            const std::vector<uint8_t> luma = bytes(start + n), blue = bytes(start + n / 2 + 1),
                                       red = bytes(start / 2 + n / 2 + 1);
            std::vector<uint32_t> out(kGuardPixels + start + n + kGuardPixels, 1);
            // With start 3, luma and blue begin 3 bytes in but red only 1, so a kernel cannot rely
            // on the planes sharing an alignment.
            kernel(luma.data() + start, blue.data() + start, red.data() + start / 2,
                   out.data() + kGuardPixels + start, n, coefficients);
            return out;
        });
    }
}

TEST(Bgr24Kernels, TwinsMatchThePlainVersion) {
    expectEveryVersionMatchesPlain(kBgr24RowVersions, [](Bgr24RowKernel kernel, std::mt19937& random, int n,
                                                         int start) {
        // The row ends where its last pixel does: a read past it would show under the address sanitizer.
        std::vector<uint8_t> row(3 * size_t(start + n));
        for (uint8_t& byte : row) byte = static_cast<uint8_t>(random());
        std::vector<uint32_t> out(kGuardPixels + start + n + kGuardPixels, 1);
        // The source offset is in bytes and the output offset in pixels: start 2 skips 6 bytes of
        // the row and 2 pixels of the output.
        kernel(row.data() + 3 * start, out.data() + kGuardPixels + start, n);
        return out;
    });
}

// The twin tests only compare versions with each other, so this one pins the plain kernels to
// results worked out by hand.
TEST(KernelDefinitions, FollowTheBlendRules) {
    uint32_t host[4] = {0xFFFFFFFF, 0x00808080, 0x00000000, 0x11223344};
    const uint32_t clip[4] = {0x00FFFFFF, 0x00808080, 0x00FFFFFF, 0x00FFFFFF | kKeyedOut};
    // Each byte is halved before adding: 0xFF gives 0x7F, and two of those make 0xFE. The top byte
    // adds 0x7F and 0.
    halfMixRow_C(host, clip, 1);
    // 0x80 + 0x80 would be 0x100, so each colour byte stops at 0xFF and nothing carries into the
    // next one.
    addSaturatedRow_C(host + 1, clip + 1, 1);
    // Over a black host, white at weight 125 gives 130 (0x82): the clip gets the share the weight
    // leaves. The second pixel is keyed out and keeps all 32 host bits.
    weightedMixRow_C(host + 2, clip + 2, 2, 125);
    EXPECT_EQ(host[0], 0x7FFEFEFEu);
    EXPECT_EQ(host[1], 0x00FFFFFFu);
    EXPECT_EQ(host[2], 0x00828282u);
    EXPECT_EQ(host[3], 0x11223344u);  // keyed out
}

}  // namespace
