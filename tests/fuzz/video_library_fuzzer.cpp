// The Linux video library on damaged AVI files: opened from a file step by step as the player opens clips, its
// format read, frames decoded forwards, then with jumps back and ahead. Every frame it delivers must be a whole
// bitmap as its header describes it (the player's own frame copy reads it through).
//
// Work per input is bounded: at most kMaxFrames requests in all, and clips above kMaxFuzzedSide on a side are
// left after the open (the player accepts them; decoding them only makes a run slower, not different).
//
// Each clip is followed by a gigabyte of hole, as a clip stretched by truncation is, and no call may read more
// than the library's budget for it: whatever the headers claim, the render thread never waits long.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aviplayer/decode/clip_opening.h"
#include "aviplayer/decode/picture.h"
#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "tests/aviplayer_ffmpeg/bytes_read.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxFrames = 12;
constexpr int kMaxFuzzedSide = 1024;
constexpr off_t kSparseTailBytes = off_t{1} << 30;
// The reader's buffer may be filled once beyond what the budget leaves.
constexpr int64_t kReaderSlackBytes = int64_t{1} << 16;

std::string clipPath;

void removeClip() { std::remove(clipPath.c_str()); }

bool writeClip(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(clipPath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written &&
           truncate(clipPath.c_str(), static_cast<off_t>(size) + kSparseTailBytes) == 0;
}

// The bytes read since `start` stay within `budget`.
void checkReadsSince(int64_t start, int64_t budget) {
    FUZZ_CHECK(bytesReadByProcess() - start <= budget + kReaderSlackBytes);
}

// Decodes frame `index`; a delivered bitmap must convert into the player's frame at the clip's size.
void decode(StepwiseVideoLibrary& library, PictureStores& stores, int32_t index, const BitmapInfoHeader& format) {
    const int64_t start = bytesReadByProcess();
    const uint8_t* block = library.decodeFrame(index);
    checkReadsSince(start, clipReadBudgetBytes(format.width, format.height));
    if (block == nullptr) {
        return;
    }
    BitmapInfoHeader header;
    std::memcpy(&header, block, sizeof header);
    FUZZ_CHECK(header.width == format.width);
    FUZZ_CHECK(header.height == std::abs(format.height));
    FUZZ_CHECK(pictureOfBitmap(block, stores));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    clipPath = (std::filesystem::temp_directory_path() / ("video-library-fuzz-" + std::to_string(getpid()) + ".avi")).string();
    std::atexit(removeClip);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeClip(data, size)) {
        std::abort();
    }
    // The steps and checks of the player's open, in its order.
    std::unique_ptr<StepwiseVideoLibrary> library = createFfmpegStepwiseLibrary();
    const int64_t openStart = bytesReadByProcess();
    const int opened = library->openFile(clipPath.c_str());
    checkReadsSince(openStart, kBaseReadBudgetBytes);
    if (opened != 0) {
        return 0;
    }
    const int32_t length = library->fileLengthFrames();
    uint32_t codec = 0;
    if (!library->openVideoStream() || !library->readStreamInfo(&codec) || length <= 0) {
        return 0;
    }
    library->sampleToTimeMs(length);
    const int32_t start = library->streamStart();
    int32_t formatSize = 0;
    if (!library->readFormatSize(start, &formatSize) || formatSize < static_cast<int32_t>(sizeof(BitmapInfoHeader))) {
        return 0;
    }
    std::vector<uint8_t> formatBlock(static_cast<size_t>(formatSize));
    if (!library->readFormat(start, formatBlock.data(), formatSize)) {
        return 0;
    }
    BitmapInfoHeader format;
    std::memcpy(&format, formatBlock.data(), sizeof format);
    if (!frameSizeSupported(format.width, format.height) || format.width > kMaxFuzzedSide ||
        std::abs(format.height) > kMaxFuzzedSide) {
        return 0;
    }
    const int64_t decoderStart = bytesReadByProcess();
    const bool decoderOpened = openFrameDecoder(*library, format);
    // Up to two decoder requests: the clip's depth, then the library's default.
    checkReadsSince(decoderStart, 2 * clipReadBudgetBytes(format.width, format.height));
    if (!decoderOpened) {
        return 0;
    }

    PictureStores stores;
    const int32_t forward = std::min(length, kMaxFrames / 2);
    for (int32_t index = 0; index < forward; ++index) {
        decode(*library, stores, index, format);
    }
    // Back to the start, back to the middle, ahead to the end and past it.
    for (const int32_t index : {int32_t{0}, length / 2, length - 1, length, forward / 2, int32_t{-1}}) {
        decode(*library, stores, index, format);
    }
    library->close();
    return 0;
}
