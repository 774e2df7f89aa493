// Memory that cannot be had during a rebuild: the effect draws nothing rather than from incomplete tables,
// keeps its phase, and draws normally once memory can be had again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "plasma/plasma_effect.h"

namespace {

// Allocations left before the next one fails; negative: none fails.
long allocationsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t size) {
    if (allocationsBeforeFailure == 0) {
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) {
        --allocationsBeforeFailure;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// GCC sees free() meet a pointer from operator new once these replacements are inlined: here they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 13, kHeight = 7;

std::vector<int> renderWithAllocationsFailingAfter(PlasmaEffect& effect, long allocations) {
    std::vector<int> frame(kWidth * kHeight, 0x5A5A5A5A);
    allocationsBeforeFailure = allocations;
    effect.renderFrame(nullptr, 0, frame.data(), nullptr, kWidth, kHeight);
    allocationsBeforeFailure = -1;
    return frame;
}

TEST(PlasmaAllocation, FailingRebuildDrawsNothingUntilMemoryReturns) {
    PlasmaEffect model;
    model.applyTexts("1,2;4,3;2,0.5;1,3", "3,0.75;2,1.5");
    std::vector<int> expected(kWidth * kHeight);
    model.renderFrame(nullptr, 0, expected.data(), nullptr, kWidth, kHeight);

    // Every allocation of the rebuild fails once in turn, until the rebuild needs no more than are allowed.
    for (long allowed = 0;; ++allowed) {
        ASSERT_LT(allowed, 1000);
        PlasmaEffect effect;
        effect.applyTexts("1,2;4,3;2,0.5;1,3", "3,0.75;2,1.5");
        const std::vector<int> frame = renderWithAllocationsFailingAfter(effect, allowed);
        if (effect.tablesReady()) {
            EXPECT_EQ(frame, expected);
            break;
        }
        EXPECT_EQ(frame, std::vector<int>(kWidth * kHeight, 0x5A5A5A5A)) << allowed;
        EXPECT_EQ(effect.phase(), 0);
        EXPECT_TRUE(effect.columnTables().empty());
        EXPECT_TRUE(effect.rebuildRequested());

        std::vector<int> next(kWidth * kHeight);
        effect.renderFrame(nullptr, 0, next.data(), nullptr, kWidth, kHeight);
        EXPECT_TRUE(effect.tablesReady());
        EXPECT_EQ(next, expected) << allowed;
        EXPECT_EQ(effect.phase(), 1);
    }
}

}  // namespace
