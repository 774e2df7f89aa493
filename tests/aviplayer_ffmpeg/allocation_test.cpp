// What the video library allocates while a clip plays: once a clip is open and has played through once, no frame
// allocates a packet (a block the size of a chunk), and a clip that fits the blocks of the clip before it is
// opened without allocating a packet block anew. Every allocation this program's test thread makes is noted, by
// size: in the plain build by replacing the C library's allocation functions, in the AddressSanitizer build
// through the sanitizer's allocation hooks (the ThreadSanitizer build skips the tests: its hooks miss some of
// the allocations). The program also prints how many allocations of other kinds a frame makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "test_clips.h"

namespace {

// Allocations up to this size are bookkeeping (FFmpeg's references to blocks, say), not blocks of data.
constexpr size_t kBookkeepingBytes = 256;
// The sizes of the allocations noted, kept without allocating.
constexpr int kMaxNoted = 1 << 16;

struct Allocations {
    int64_t bookkeeping = 0;
    int64_t blocks = 0;
    size_t largest = 0;
    int sizesNoted = 0;
    size_t sizes[kMaxNoted];
};

thread_local bool counting = false;
thread_local Allocations counted;

[[maybe_unused]] void noteAllocation(size_t size) {
    if (!counting) return;
    ++(size > kBookkeepingBytes ? counted.blocks : counted.bookkeeping);
    counted.largest = std::max(counted.largest, size);
    if (counted.sizesNoted < kMaxNoted) counted.sizes[counted.sizesNoted++] = size;
}

void startCounting() {
    counted.bookkeeping = counted.blocks = 0;
    counted.largest = 0;
    counted.sizesNoted = 0;
    counting = true;
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
constexpr bool kCounting = false;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kCounting = true;
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
namespace {
// Both hooks are needed for either to be installed.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t size) { noteAllocation(size); }, [](const volatile void*) {});
}  // namespace
#else
constexpr bool kCounting = true;
// The C library's own allocator under its second names: each replacement counts, then hands on. The
// replacements are seen from the libraries whatever the build's default visibility.
#define FX_REPLACEMENT __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

FX_REPLACEMENT void* malloc(size_t size) noexcept {
    noteAllocation(size);
    return __libc_malloc(size);
}
FX_REPLACEMENT void* calloc(size_t count, size_t size) noexcept {
    noteAllocation(count * size);
    return __libc_calloc(count, size);
}
FX_REPLACEMENT void* realloc(void* block, size_t size) noexcept {
    noteAllocation(size);
    return __libc_realloc(block, size);
}
FX_REPLACEMENT void* memalign(size_t alignment, size_t size) noexcept {
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}
FX_REPLACEMENT void* aligned_alloc(size_t alignment, size_t size) noexcept {
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}
FX_REPLACEMENT int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    noteAllocation(size);
    void* memory = __libc_memalign(alignment, size);
    if (!memory) return ENOMEM;
    *block = memory;
    return 0;
}
}
#endif

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;
// A packet as FFmpeg allocates it: the chunk's data and this much padding.
constexpr size_t kPacketPadding = 64;

struct ClipKind {
    const char* name;
    const char* codec;  // the ffmpeg tool's encoder options
    const char* optionalEncoder;
    // Whether its decoder allocates nothing per frame beyond FFmpeg's small buffer references (the compressed
    // formats' decoders keep some allocations of their own).
    bool bookkeepingOnly;
};

void PrintTo(const ClipKind& kind, std::ostream* out) { *out << kind.name; }

const ClipKind kClipKinds[] = {
    {"raw", "-c:v rawvideo -pix_fmt bgr24", nullptr, true},
    {"rawBottomUp", "-vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1", nullptr, true},
    {"mjpeg", "-c:v mjpeg -q:v 4", nullptr, false},
    {"mpeg4", "-c:v mpeg4 -q:v 4 -g 12 -bf 2", nullptr, false},
    {"h264", "-c:v libx264 -g 12 -pix_fmt yuv420p", "libx264", false},
};

// A clip of `kind` showing `pattern`; empty when it cannot be made.
std::string makeClipOf(const ClipKind& kind, const std::string& pattern) {
    return makeFile(std::string(kind.name) + "-" + pattern + ".avi",
                    "-f lavfi -i " + pattern + "=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                        ":rate=25 -frames:v " + std::to_string(kFrames) + " " + kind.codec);
}

// The sizes of the clip's video chunks, as its index lists them.
std::set<size_t> chunkSizes(const std::string& path) {
    const std::vector<uint8_t> bytes = readFileBytes(path);
    const char tag[] = "idx1";
    const auto index = std::find_end(bytes.begin(), bytes.end(), tag, tag + 4);
    std::set<size_t> sizes;
    if (index == bytes.end() || bytes.end() - index < 8) return sizes;
    uint32_t indexBytes = 0;
    std::memcpy(&indexBytes, &*index + 4, 4);
    const size_t start = size_t(index - bytes.begin()) + 8;
    for (size_t entry = start; entry + 16 <= std::min(bytes.size(), start + indexBytes); entry += 16) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[entry + 12], 4);
        if (bytes[entry] == '0' && bytes[entry + 1] == '0' && size > 0) sizes.insert(size);
    }
    return sizes;
}

// Whether an allocation made while counting is seen: the counting itself works.
bool allocationsAreSeen() {
    startCounting();
    void* volatile block = std::malloc(kBookkeepingBytes + 1);
    counting = false;
    std::free(block);
    return counted.blocks == 1;
}

// Opens `path` as the player does for a clip stored above 8 bits: frames at the stored depth, straight into
// the player's pixels.
bool openClip(StepwiseVideoLibrary& library, const std::string& path) {
    const BitmapInfoHeader wanted = rgbHeader(kWidth, kHeight, 24);
    return library.openFile(path.c_str()) == 0 && library.openVideoStream() && library.openDecoder(&wanted);
}

// Tests that count allocations: skipped where this build counts none.
class CountingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kCounting) GTEST_SKIP() << "allocations are not counted in this build";
        ASSERT_TRUE(allocationsAreSeen());
    }
};

class VideoLibraryAllocations : public CountingTest, public ::testing::WithParamInterface<ClipKind> {
protected:
    void SetUp() override {
        CountingTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (GetParam().optionalEncoder && !encoderAvailable(GetParam().optionalEncoder)) {
            GTEST_SKIP() << "the installed ffmpeg has no " << GetParam().optionalEncoder;
        }
    }

    void decode(StepwiseVideoLibrary& library, int index) {
        EXPECT_EQ(library.decodeFrameInto(index, FramePixels{pixels_.data(), kWidth, kHeight}),
                  DirectDecode::Decoded)
            << "frame " << index;
    }

    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(size_t{kWidth} * kHeight);
};

TEST_P(VideoLibraryAllocations, PlayingAllocatesNoPacketPerFrame) {
    const std::string path = makeClipOf(GetParam(), "testsrc");
    ASSERT_FALSE(path.empty());
    const std::set<size_t> chunks = chunkSizes(path);
    ASSERT_FALSE(chunks.empty());
    auto library = createFfmpegStepwiseLibrary();
    ASSERT_TRUE(openClip(*library, path));
    // Once through, as the blocks fill; then counted through again, as the player loops the clip (starting with
    // a seek back to the start).
    for (int index = 0; index < kFrames; ++index) decode(*library, index);
    startCounting();
    for (int index = 0; index < kFrames; ++index) decode(*library, index);
    counting = false;
    for (int i = 0; i < counted.sizesNoted; ++i) {
        EXPECT_EQ(chunks.count(counted.sizes[i] - kPacketPadding), 0u)
            << "a packet of " << counted.sizes[i] - kPacketPadding << " bytes";
    }
    // The colour converter, for one, is made once per clip, not per frame.
    if (GetParam().bookkeepingOnly) {
        EXPECT_EQ(counted.blocks, 0) << "the largest " << counted.largest << " bytes";
    }
    std::cout << GetParam().name << ", allocations per frame: " << double(counted.bookkeeping) / kFrames
              << " of up to " << kBookkeepingBytes << " bytes, " << double(counted.blocks) / kFrames
              << " larger (the largest " << counted.largest << " bytes)\n";
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoLibraryAllocations, ::testing::ValuesIn(kClipKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class VideoLibraryClipChange : public CountingTest {};

TEST_F(VideoLibraryClipChange, ClipThatFitsTakesNoNewBlock) {
    // Raw clips: nothing the library or the decoder allocates at an open comes near a chunk's size, so a block
    // that large would be a packet block made anew.
    const ClipKind& raw = kClipKinds[0];
    const std::string first = makeClipOf(raw, "testsrc");
    const std::string second = makeClipOf(raw, "smptebars");
    ASSERT_FALSE(first.empty() || second.empty());
    auto library = createFfmpegStepwiseLibrary();
    std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    const FramePixels target{pixels.data(), kWidth, kHeight};
    ASSERT_TRUE(openClip(*library, first));
    for (int index = 0; index < kFrames; ++index) {
        ASSERT_EQ(library->decodeFrameInto(index, target), DirectDecode::Decoded) << index;
    }
    startCounting();
    const bool opened = openClip(*library, second);
    for (int index = 0; opened && index < kFrames; ++index) {
        EXPECT_EQ(library->decodeFrameInto(index, target), DirectDecode::Decoded) << index;
    }
    counting = false;
    ASSERT_TRUE(opened);
    EXPECT_LT(counted.largest, size_t{kWidth} * kHeight * 3);
}

}  // namespace
