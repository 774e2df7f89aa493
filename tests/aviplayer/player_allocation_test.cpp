// Memory that cannot be had while a clip opens: the player says so, leaves no clip open, draws nothing, and
// opens the clip once memory can be had again; the library's own open fails at its step and opens again too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/aviplayer/player_fixture.h"
#include "tests/aviplayer/scripted_steps.h"

namespace {

// The size of the one allocation that fails while armed; 0: none fails.
std::size_t failingSize = 0;

void* allocate(std::size_t size) {
    if (failingSize != 0 && size == failingSize) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* memory = allocate(size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

// GCC sees free() meet a pointer from operator new once these replacements are inlined: here they belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

// A clip of a width no other allocation of the open shares, so that its frame buffer can be told apart.
constexpr int kClipWidth = 997, kClipHeight = 3;

struct AllocationCase {
    const char* name;
    std::size_t failingSize;
};

class PlayerAllocation : public PlayerFixture, public ::testing::WithParamInterface<AllocationCase> {};

TEST(SteppedLibraryAllocation, NoMemoryForTheStreamFormatFailsTheOpenUntilMemoryReturns) {
    StepScript script;
    script.formatSize = 1237;  // a size no other allocation of the open shares
    StepLog log;
    const std::unique_ptr<VideoLibrary> library = videoLibraryOfSteps(std::make_unique<ScriptedSteps>(script, log));
    ClipFacts facts;
    OpenFailure failure;
    failingSize = 1237;
    const bool opened = library->open("/clips/a.avi", facts, failure);
    failingSize = 0;
    EXPECT_FALSE(opened);
    EXPECT_EQ(failure.step, OpenStep::Memory);
    EXPECT_FALSE(log.anythingOpen);
    EXPECT_TRUE(library->open("/clips/a.avi", facts, failure));
}

TEST_P(PlayerAllocation, FailedOpenIsReportedAndTheClipOpensOnceMemoryReturns) {
    addClips({"a.avi", "big.avi"});
    platform.clips["/clips/big.avi"] =
        solidClip(100, kClipWidth, kClipHeight, [](int32_t) { return 0x00123456u; });
    play(0);
    ASSERT_TRUE(effect->playbackState().clipOpen);

    failingSize = GetParam().failingSize;
    effect->chooseClip(1);
    failingSize = 0;
    EXPECT_EQ(platform.messagesFake.errors(), std::vector<std::string>{"Error: can't allocate memory"});
    EXPECT_FALSE(effect->playbackState().clipOpen);
    EXPECT_FALSE(platform.log.anythingOpen);
    frame = hostFrame(4, 2, 0x00ABCDEF);
    render();
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00ABCDEF));

    effect->chooseClip(1);
    EXPECT_TRUE(effect->playbackState().clipOpen);
    render();
    EXPECT_EQ(frame, hostFrame(4, 2, 0x00123456));
    EXPECT_EQ(platform.messagesFake.errors().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PlayerAllocation,
    ::testing::Values(AllocationCase{"FrameBuffer", std::size_t{kClipWidth} * kClipHeight * sizeof(uint32_t)}),
    [](const ::testing::TestParamInfo<AllocationCase>& info) { return std::string(info.param.name); });

}  // namespace
