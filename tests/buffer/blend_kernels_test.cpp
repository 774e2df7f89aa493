// Every SIMD twin of every blend mode against the plain kernel (tests/kernel_twins.h): a and b distinct and off
// by different amounts, or the same span, and the pixels around the span untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "buffer/blend_kernels.h"
#include "tests/kernel_twins.h"

namespace {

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
std::vector<std::uint32_t> mixedPixels(std::mt19937& random, std::size_t count,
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

class BlendTwins : public testing::TestWithParam<int> {
protected:
    const Kernel& kernel() const { return allKernels()[GetParam()]; }
};

TEST_P(BlendTwins, MatchThePlainKernel) {
    expectEveryVersionMatchesPlain(kBlendKernelVersions, [this](const BlendKernels* kernels, std::mt19937& random,
                                                                int n, int start) {
        const std::size_t startB = (start * 3 + n) % 8;  // a and b off by different amounts
        const std::size_t size = kGuardPixels + 8 + n + kGuardPixels;
        std::vector<std::uint32_t> a = mixedPixels(random, size);
        const std::vector<std::uint32_t> b = mixedPixels(random, size, &a);
        kernel().run(*kernels, a.data() + kGuardPixels + start, b.data() + kGuardPixels + startB, n);
        return a;
    });
}

TEST_P(BlendTwins, MatchThePlainKernelWhenBlendingASpanWithItself) {
    expectEveryVersionMatchesPlain(kBlendKernelVersions, [this](const BlendKernels* kernels, std::mt19937& random,
                                                                int n, int start) {
        std::vector<std::uint32_t> pixels = mixedPixels(random, kGuardPixels + start + n + kGuardPixels);
        std::uint32_t* span = pixels.data() + kGuardPixels + start;
        kernel().run(*kernels, span, span, n);
        return pixels;
    });
}

INSTANTIATE_TEST_SUITE_P(BufferBlend, BlendTwins, testing::Range(0, static_cast<int>(allKernels().size())),
                         [](const testing::TestParamInfo<int>& info) { return allKernels()[info.param].name; });

}  // namespace
