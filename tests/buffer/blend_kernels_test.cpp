// Every SIMD twin against the plain kernel, bit for bit: random spans of every size up to 67 pixels, starts
// off any vector boundary, a and b distinct or the same span, and the pixels around the span untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "buffer/blend_kernels.h"
#include "host/cpu_features.h"

namespace {

struct Twin {
    const char* name;
    const BlendKernels& (*kernels)();
    bool (*available)();
};

bool always() { return true; }

const Twin kTwins[] = {{"sse2", sse2BlendKernels, always}, {"avx2", avx2BlendKernels, cpuHasAvx2}};

using RunKernel = std::function<void(const BlendKernels&, std::uint32_t*, const std::uint32_t*, std::size_t)>;

struct Kernel {
    std::string name;
    RunKernel run;
};

// The kernel of every mode; the adjustable one at lane factors that reach both ends and the rounding between.
const std::vector<Kernel>& allKernels() {
    static const std::vector<Kernel> kernels = [] {
        std::vector<Kernel> all;
        for (const BlendModeInfo& info : kBlendModes) {
            const BlendMode mode = info.mode;
            const bool adjustable = mode == kBlendAdjustable;
            for (unsigned laneFactor : adjustable ? std::vector<unsigned>{0, 1, 128, 255, 256} : std::vector<unsigned>{0}) {
                std::string name = info.name;
                if (adjustable) name += std::to_string(laneFactor);
                all.push_back({name, [mode, laneFactor](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b,
                                                        std::size_t n) { k[mode](a, b, n, laneFactor); }});
            }
        }
        return all;
    }();
    return kernels;
}

// Random pixels whose bytes are often 0, 255 or equal to the other buffer's, where saturation and
// rounding go wrong first.
std::vector<std::uint32_t> randomPixels(std::mt19937& random, std::size_t count,
                                        const std::vector<std::uint32_t>* other = nullptr) {
    std::vector<std::uint32_t> pixels(count);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int choice = pick(random);
            unsigned value = static_cast<unsigned>(byte(random));
            if (choice == 0) value = 0;
            if (choice == 1) value = 255;
            if (choice == 2 && other != nullptr) value = ((*other)[i] >> shift) & 0xFF;
            pixel |= static_cast<std::uint32_t>(value) << shift;
        }
        pixels[i] = pixel;
    }
    return pixels;
}

class BlendTwin : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    const Twin& twin() const { return kTwins[std::get<0>(GetParam())]; }
    const Kernel& kernel() const { return allKernels()[std::get<1>(GetParam())]; }
};

constexpr std::size_t kGuard = 9;  // pixels on each side of the span, which must stay as they were

TEST_P(BlendTwin, MatchesPlainKernelOnEverySizeAndStart) {
    if (!twin().available()) GTEST_SKIP() << twin().name << " not offered by this CPU";
    std::mt19937 random(1234);
    for (std::size_t n = 0; n <= 67; ++n) {
        for (std::size_t startA : {0, 1, 2, 3, 5, 7}) {
            const std::size_t startB = (startA * 3 + n) % 8;  // a and b off by different amounts
            const std::size_t size = kGuard + 8 + n + kGuard;
            const std::vector<std::uint32_t> a = randomPixels(random, size);
            const std::vector<std::uint32_t> b = randomPixels(random, size, &a);

            std::vector<std::uint32_t> expected = a, actual = a;
            kernel().run(plainBlendKernels(), expected.data() + kGuard + startA, b.data() + kGuard + startB, n);
            kernel().run(twin().kernels(), actual.data() + kGuard + startA, b.data() + kGuard + startB, n);
            ASSERT_EQ(actual, expected) << "n " << n << ", a at " << startA << ", b at " << startB;
        }
    }
}

TEST_P(BlendTwin, MatchesPlainKernelWhenBlendingASpanWithItself) {
    if (!twin().available()) GTEST_SKIP() << twin().name << " not offered by this CPU";
    std::mt19937 random(99);
    for (std::size_t n : {0, 1, 2, 3, 7, 8, 15, 16, 17, 63, 64, 65}) {
        for (std::size_t start : {0, 1, 3}) {
            const std::vector<std::uint32_t> pixels = randomPixels(random, kGuard + start + n + kGuard);
            std::vector<std::uint32_t> expected = pixels, actual = pixels;
            std::uint32_t* spanExpected = expected.data() + kGuard + start;
            std::uint32_t* spanActual = actual.data() + kGuard + start;
            kernel().run(plainBlendKernels(), spanExpected, spanExpected, n);
            kernel().run(twin().kernels(), spanActual, spanActual, n);
            ASSERT_EQ(actual, expected) << "n " << n << ", start " << start;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BufferBlend, BlendTwin,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kTwins))),
                                          testing::Range(0, static_cast<int>(allKernels().size()))),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kTwins[std::get<0>(info.param)].name) + "_" +
                                    allKernels()[std::get<1>(info.param)].name;
                         });

}  // namespace
