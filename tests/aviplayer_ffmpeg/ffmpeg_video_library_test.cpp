// The FFmpeg video library, step by step (as the player's open takes the steps): opening clips of every codec the
// player meets, their reported length, timing and format, and frames that match the source whatever order they
// are asked for in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>

#include "aviplayer/decode/clip_opening.h"
#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "aviplayer/ffmpeg/stored_chunk_reader.h"
#include "bytes_read.h"
#include "opendml_index.h"
#include "rle_clip_writer.h"
#include "test_clips.h"

namespace {

constexpr uint32_t fourCc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

BitmapInfoHeader headerOf(const uint8_t* block) {
    BitmapInfoHeader header;
    std::memcpy(&header, block, sizeof(header));
    return header;
}

int64_t strideOf(int width, int bitCount) { return (int64_t{width} * bitCount + 31) / 32 * 4; }

// A delivered bitmap as a 24-bit picture, read strictly by the rules of the packed bitmap.
ClipPicture pictureOf(const uint8_t* block) {
    const BitmapInfoHeader header = headerOf(block);
    const int colours = header.bitCount <= 8 ? (header.clrUsed ? int(header.clrUsed) : 1 << header.bitCount) : 0;
    const uint8_t* table = block + header.size;
    const uint8_t* pixels = table + 4 * colours;
    const int64_t stride = strideOf(header.width, header.bitCount);
    ClipPicture picture{header.width, header.height, {}};
    for (int y = 0; y < header.height; ++y) {
        const uint8_t* row = pixels + (header.height - 1 - y) * stride;
        for (int x = 0; x < header.width; ++x) {
            uint8_t bgr[3];
            switch (header.bitCount) {
            case 8: std::memcpy(bgr, table + 4 * row[x], 3); break;
            case 16: {
                const int value = row[2 * x] | row[2 * x + 1] << 8;
                for (int c = 0; c < 3; ++c) {
                    const int five = (value >> (5 * c)) & 31;
                    bgr[c] = static_cast<uint8_t>(five << 3 | five >> 2);
                }
                break;
            }
            case 24: std::memcpy(bgr, row + 3 * x, 3); break;
            default: std::memcpy(bgr, row + 4 * x, 3); break;
            }
            picture.bgr.insert(picture.bgr.end(), bgr, bgr + 3);
        }
    }
    return picture;
}

double meanDifference(const ClipPicture& a, const ClipPicture& b) {
    if (a.bgr.size() != b.bgr.size() || a.bgr.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.bgr.size(); ++i) sum += std::abs(int(a.bgr[i]) - int(b.bgr[i]));
    return sum / double(a.bgr.size());
}

// The source as palette indices: raw pal8 output is each picture's indices followed by its 256 colours.
std::vector<IndexedPicture> indexedSourceFrames() {
    const std::string path = makeClip("source.pal8", "-f rawvideo -pix_fmt pal8");
    const std::vector<uint8_t> bytes = path.empty() ? std::vector<uint8_t>() : readFileBytes(path);
    const size_t pixels = size_t{kClipWidth} * kClipHeight;
    std::vector<IndexedPicture> frames;
    for (size_t offset = 0; offset + pixels + 1024 <= bytes.size(); offset += pixels + 1024) {
        IndexedPicture frame{{bytes.begin() + offset, bytes.begin() + offset + pixels},
                             {bytes.begin() + offset + pixels, bytes.begin() + offset + pixels + 1024}};
        for (int i = 0; i < 256; ++i) frame.palette[4 * i + 3] = 0;
        frames.push_back(std::move(frame));
    }
    return frames;
}

ClipPicture expand(const std::vector<uint8_t>& indices, const std::vector<uint8_t>& palette) {
    ClipPicture picture{kClipWidth, kClipHeight, {}};
    for (uint8_t index : indices) picture.bgr.insert(picture.bgr.end(), &palette[4 * index], &palette[4 * index + 3]);
    return picture;
}

constexpr int kRleKeyInterval = 5;

std::string makeRleClip() {
    static const std::string path = [] {
        const std::string target = clipFolder() + "msrle.avi";
        const auto frames = indexedSourceFrames();
        return frames.size() == kClipFrames && writeRleClip(target, kClipWidth, kClipHeight, frames, kRleKeyInterval)
                   ? target
                   : std::string();
    }();
    return path;
}

// What the run-length clip shows: the lower half of each frame over the upper half of its last key frame.
std::vector<ClipPicture> rleClipPictures() {
    const auto frames = indexedSourceFrames();
    std::vector<ClipPicture> pictures;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::vector<uint8_t> shown = frames[i - i % kRleKeyInterval].indices;
        const size_t lower = size_t(firstDeltaRow(kClipHeight)) * kClipWidth;
        std::copy(frames[i].indices.begin() + lower, frames[i].indices.end(), shown.begin() + lower);
        pictures.push_back(expand(shown, frames[0].palette));
    }
    return pictures;
}

// Stored bottom row first: the muxer takes the rows as given, so they are turned over first.
std::string rawClip() { return makeClip("raw24up.avi", "-vf vflip -c:v rawvideo -pix_fmt bgr24 -flipped_raw_rgb 1"); }

// The reduced clips' references are what ffmpeg decodes from them: it dithers as it reduces the source.
std::string raw8Clip() { return makeClip("raw8.avi", "-c:v rawvideo -pix_fmt pal8"); }
std::string raw8BottomUpClip() {
    return makeClip("raw8up.avi", "-vf vflip -c:v rawvideo -pix_fmt pal8 -flipped_raw_rgb 1");
}
std::string raw16Clip() { return makeClip("raw16.avi", "-c:v rawvideo -pix_fmt rgb555le"); }

// The source as 16-bit pixels show it: the top five bits of each colour, repeated below.
ClipPicture fiveBitPicture(ClipPicture picture) {
    for (auto& byte : picture.bgr) byte = static_cast<uint8_t>((byte & 0xF8) | byte >> 5);
    return picture;
}

std::vector<ClipPicture> fiveBitFrames(std::vector<ClipPicture> frames) {
    std::transform(frames.begin(), frames.end(), frames.begin(), fiveBitPicture);
    return frames;
}

struct CodecCase {
    const char* name;
    std::function<std::string()> make;  // the clip's path; empty when it cannot be made
    uint32_t codec;
    int storedBitCount;
    int storedHeight;
    std::function<std::vector<ClipPicture>()> expected;
    // Mean difference per colour byte from `expected`; 0: equal. Lossy clips of this small, colourful picture
    // stay near 10; a picture upside down or with red and blue exchanged is near 30.
    double tolerance;
    const char* optionalEncoder = nullptr;  // an encoder that ffmpeg may lack; the case is then skipped
};

void PrintTo(const CodecCase& codecCase, std::ostream* out) { *out << codecCase.name; }

const CodecCase kCodecCases[] = {
    {"raw24BottomUp", rawClip, 0, 24, kClipHeight, sourceFrames, 0},
    {"raw24TopDown", [] { return makeClip("raw24down.avi", "-c:v rawvideo -pix_fmt bgr24"); }, 0, 24,
     -kClipHeight, sourceFrames, 0},
    {"raw8", raw8Clip, 0, 8, -kClipHeight, [] { return framesDecodedByFfmpeg(raw8Clip()); }, 0},
    {"raw8BottomUp", raw8BottomUpClip, 0, 8, kClipHeight, [] { return framesDecodedByFfmpeg(raw8BottomUpClip()); },
     0},
    {"raw16", raw16Clip, 0, 16, -kClipHeight, [] { return fiveBitFrames(framesDecodedByFfmpeg(raw16Clip())); }, 0},
    {"raw32", [] { return makeClip("raw32.avi", "-c:v rawvideo -pix_fmt bgra"); }, 0, 32, -kClipHeight,
     sourceFrames, 0},
    {"msrle", makeRleClip, 1, 8, kClipHeight, rleClipPictures, 0},
    {"msvideo1", [] { return makeClip("msvideo1.avi", "-c:v msvideo1"); }, fourCc("MSVC"), 16,
     kClipHeight, sourceFrames, 16},
    {"cinepak", [] { return makeClip("cinepak.avi", "-c:v cinepak"); }, fourCc("cvid"), 24,
     kClipHeight, sourceFrames, 16},
    {"mjpeg", [] { return makeClip("mjpeg.avi", "-c:v mjpeg -q:v 2"); }, fourCc("MJPG"), 24,
     kClipHeight, sourceFrames, 16},
    {"mpeg4", [] { return makeClip("mpeg4.avi", "-c:v mpeg4 -q:v 2 -g 10 -bf 2"); },
     fourCc("FMP4"), 24, kClipHeight, sourceFrames, 16},
    {"h264", [] { return makeClip("h264.avi", "-c:v libx264 -crf 15 -g 10 -pix_fmt yuv420p"); }, fourCc("H264"), 24,
     kClipHeight, sourceFrames, 16, "libx264"},
    // dav1d stamps its frames with presentation times alone, which AVI does not store.
    {"av1", [] { return makeClip("av1.avi", "-c:v libaom-av1 -cpu-used 8 -g 10"); }, fourCc("AV01"), 24,
     kClipHeight, sourceFrames, 16, "libaom-av1"},
};

// Opens a clip on `library` as the player does, step by step; false (with the failure recorded) when a step fails.
bool openClipAsPlayer(StepwiseVideoLibrary* library, const std::string& path, BitmapInfoHeader* format = nullptr) {
    int32_t formatSize = 0;
    BitmapInfoHeader stored{};
    uint32_t codec = 0;
    if (!library || library->openFile(path.c_str()) != 0 || !library->openVideoStream() ||
        !library->readStreamInfo(&codec) || !library->readFormatSize(library->streamStart(), &formatSize)) {
        ADD_FAILURE() << "cannot open " << path;
        return false;
    }
    std::vector<uint8_t> buffer(formatSize);
    EXPECT_TRUE(library->readFormat(library->streamStart(), buffer.data(), formatSize));
    std::memcpy(&stored, buffer.data(), sizeof(stored));
    BitmapInfoHeader wanted{};
    wanted.size = sizeof(wanted);
    wanted.width = stored.width;
    wanted.height = stored.height;
    wanted.planes = 1;
    wanted.bitCount = stored.bitCount;
    wanted.compression = kBitmapRgb;
    if (!(stored.bitCount > 8 && library->openDecoder(&wanted)) && !library->openDecoder(nullptr)) {
        ADD_FAILURE() << "no decoder for " << path;
        return false;
    }
    if (format) *format = stored;
    return true;
}

// A new library with the clip opened as the player does; null when a step fails.
std::unique_ptr<StepwiseVideoLibrary> openAsPlayer(const std::string& path, BitmapInfoHeader* format = nullptr) {
    auto library = createFfmpegStepwiseLibrary();
    return openClipAsPlayer(library.get(), path, format) ? std::move(library) : nullptr;
}

// The clip of a case into `path`; left empty with the test skipped (optional encoder missing) or failed.
void makeCaseClip(const CodecCase& codecCase, std::string* path) {
    *path = codecCase.make();
    if (!path->empty()) return;
    if (codecCase.optionalEncoder && !encoderAvailable(codecCase.optionalEncoder)) {
        GTEST_SKIP() << "the installed ffmpeg has no " << codecCase.optionalEncoder;
    }
    FAIL() << "cannot make the " << codecCase.name << " clip";
}

class VideoLibraryCodec : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override { makeCaseClip(GetParam(), &path_); }

    std::vector<ClipPicture> decodeAll(StepwiseVideoLibrary& library, const std::vector<int>& order) {
        std::vector<ClipPicture> pictures(kClipFrames);
        for (int index : order) {
            const uint8_t* frame = library.decodeFrame(index);
            if (!frame) {
                ADD_FAILURE() << "frame " << index << " missing";
                continue;
            }
            pictures[index] = pictureOf(frame);
        }
        return pictures;
    }

    std::string path_;
};

TEST_P(VideoLibraryCodec, ReportsLengthTimingAndFormat) {
    const CodecCase& codecCase = GetParam();
    auto library = createFfmpegStepwiseLibrary();
    ASSERT_EQ(library->openFile(path_.c_str()), 0);
    EXPECT_EQ(library->fileLengthFrames(), kClipFrames);
    ASSERT_TRUE(library->openVideoStream());
    uint32_t codec = 0xFFFFFFFF;
    ASSERT_TRUE(library->readStreamInfo(&codec));
    EXPECT_EQ(codec, codecCase.codec);
    EXPECT_EQ(library->streamStart(), 0);
    EXPECT_EQ(library->sampleToTimeMs(kClipFrames) / kClipFrames, 40);

    int32_t size = 0;
    ASSERT_TRUE(library->readFormatSize(0, &size));
    const int colours = codecCase.storedBitCount <= 8 ? 1 << codecCase.storedBitCount : 0;
    EXPECT_EQ(size, int32_t(sizeof(BitmapInfoHeader)) + 4 * colours);
    std::vector<uint8_t> format(size);
    ASSERT_TRUE(library->readFormat(0, format.data(), size));
    const BitmapInfoHeader header = headerOf(format.data());
    EXPECT_EQ(header.size, sizeof(BitmapInfoHeader));
    EXPECT_EQ(header.width, kClipWidth);
    EXPECT_EQ(header.height, codecCase.storedHeight);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, codecCase.storedBitCount);
    EXPECT_EQ(header.compression, codecCase.codec);
    EXPECT_EQ(int(header.clrUsed), colours);
}

TEST_P(VideoLibraryCodec, DeliversEveryFrameInOrderLikeTheSource) {
    const CodecCase& codecCase = GetParam();
    const std::vector<ClipPicture> expected = codecCase.expected();
    ASSERT_EQ(expected.size(), size_t(kClipFrames));
    BitmapInfoHeader stored{};
    auto library = openAsPlayer(path_, &stored);
    ASSERT_TRUE(library);
    for (int index = 0; index < kClipFrames; ++index) {
        const uint8_t* frame = library->decodeFrame(index);
        ASSERT_TRUE(frame) << "frame " << index;
        const BitmapInfoHeader header = headerOf(frame);
        EXPECT_EQ(header.size, sizeof(BitmapInfoHeader));
        EXPECT_EQ(header.width, kClipWidth);
        EXPECT_EQ(header.height, kClipHeight);
        // The player asks for the stored depth above 8 bits and for the default format otherwise.
        EXPECT_EQ(header.bitCount, stored.bitCount <= 8 ? 8 : stored.bitCount);
        EXPECT_EQ(header.compression, kBitmapRgb);
        const ClipPicture picture = pictureOf(frame);
        if (codecCase.tolerance == 0) {
            EXPECT_TRUE(picture == expected[index]) << "frame " << index;
        } else {
            // Lossy: near its source picture, and nearer to it than to the pictures beside it.
            const double difference = meanDifference(picture, expected[index]);
            EXPECT_LT(difference, codecCase.tolerance) << "frame " << index;
            if (index > 0) {
                EXPECT_LT(difference, meanDifference(picture, expected[index - 1])) << "frame " << index;
            }
            if (index + 1 < kClipFrames) {
                EXPECT_LT(difference, meanDifference(picture, expected[index + 1])) << "frame " << index;
            }
        }
        EXPECT_EQ(library->decodeFrame(index), frame) << "asking again gives the same frame";
    }
    EXPECT_EQ(library->decodeFrame(kClipFrames), nullptr) << "no frame after the end";
}

// The Windows builds' tests compare their frames with ffmpeg's own decoding of the same clip: on Linux the
// library gives exactly those pixels, so both platforms show the same frames.
class VideoLibraryLossyCodec : public VideoLibraryCodec {};

TEST_P(VideoLibraryLossyCodec, FramesAreFfmpegsOwnDecoding) {
    const std::vector<ClipPicture> expected = framesDecodedByFfmpeg(path_);
    ASSERT_EQ(expected.size(), size_t(kClipFrames));
    auto library = openAsPlayer(path_);
    ASSERT_TRUE(library);
    for (int index = 0; index < kClipFrames; ++index) {
        const uint8_t* frame = library->decodeFrame(index);
        ASSERT_TRUE(frame) << "frame " << index;
        EXPECT_TRUE(pictureOf(frame) == expected[index]) << "frame " << index;
    }
}

TEST_P(VideoLibraryCodec, AnyOrderGivesTheFramesOfSequentialDecoding) {
    std::vector<int> forward(kClipFrames);
    std::iota(forward.begin(), forward.end(), 0);
    auto sequential = openAsPlayer(path_);
    ASSERT_TRUE(sequential);
    const std::vector<ClipPicture> reference = decodeAll(*sequential, forward);
    for (int index = 1; index < kClipFrames; ++index) {
        ASSERT_FALSE(reference[index] == reference[index - 1]) << "the source must move for this test";
    }

    std::vector<int> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<int> backwards(forward.rbegin(), forward.rend());
    // Skipping forward (dropped frames), a jump of more than two seconds, then back to the start.
    std::vector<int> skipping = {0, 2, 3, 6, 9, 10, 11, 73, 74, 1, 4, 60, 61, 20, 21, 22};
    for (const std::vector<int>* order : {&shuffled, &backwards, &skipping}) {
        auto library = openAsPlayer(path_);
        ASSERT_TRUE(library);
        for (int index : *order) {
            const uint8_t* frame = library->decodeFrame(index);
            ASSERT_TRUE(frame) << "frame " << index;
            EXPECT_TRUE(pictureOf(frame) == reference[index]) << "frame " << index;
        }
    }
}

// Pixels decoded straight into the player's store as a picture; bits 24-31 must be 0.
ClipPicture pictureOfPixels(const std::vector<uint32_t>& pixels, int width, int height) {
    ClipPicture picture{width, height, {}};
    for (uint32_t pixel : pixels) {
        EXPECT_EQ(pixel >> 24, 0u);
        const uint8_t bgr[3] = {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16)};
        picture.bgr.insert(picture.bgr.end(), bgr, bgr + 3);
    }
    return picture;
}

TEST_P(VideoLibraryCodec, PixelsDecodedStraightAreThoseOfThePackedBitmap) {
    auto packed = openAsPlayer(path_);
    BitmapInfoHeader stored{};
    auto direct = openAsPlayer(path_, &stored);
    ASSERT_TRUE(packed && direct);
    std::vector<uint32_t> pixels(size_t{kClipWidth} * kClipHeight, 0xFFFFFFFF);
    const FramePixels target{pixels.data(), kClipWidth, kClipHeight};
    // Palettised clips keep to the packed bitmap (the player holds their colour table), and so do 16-bit ones
    // (the player expands them).
    if (stored.bitCount <= 8 || stored.bitCount == 16) {
        EXPECT_EQ(direct->decodeFrameInto(0, target), DirectDecode::NotOffered);
        return;
    }
    for (int index : {0, 1, 2, 40, 7, 74}) {
        const uint8_t* frame = packed->decodeFrame(index);
        ASSERT_TRUE(frame);
        ASSERT_EQ(direct->decodeFrameInto(index, target), DirectDecode::Decoded) << index;
        EXPECT_TRUE(pictureOfPixels(pixels, kClipWidth, kClipHeight) == pictureOf(frame)) << "frame " << index;
    }
    // Asked again, the frame is written again: the target may be another store.
    const std::vector<uint32_t> last = pixels;
    std::fill(pixels.begin(), pixels.end(), 5u);
    EXPECT_EQ(direct->decodeFrameInto(74, target), DirectDecode::Decoded);
    EXPECT_TRUE(pixels == last) << "asking again";
    std::fill(pixels.begin(), pixels.end(), 5u);
    EXPECT_EQ(direct->decodeFrameInto(kClipFrames, target), DirectDecode::NoFrame);
    EXPECT_EQ(pixels[0], 5u);
}

// A copy of the clip at `path` named `name`, its index (the idx1 chunk's entries) changed by `change`; empty when
// the clip has no index.
std::string withIndexChanged(const std::string& path, const std::string& name,
                             const std::function<void(uint8_t* index, size_t bytes)>& change) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    const char tag[] = "idx1";
    const auto index = std::find_end(bytes.begin(), bytes.end(), tag, tag + 4);
    if (bytes.end() - index < 8) return {};
    const size_t start = size_t(index - bytes.begin()) + 8;
    change(&bytes[start], bytes.size() - start);
    const std::string copy = clipFolder() + name;
    return writeFileBytes(copy, bytes) ? copy : std::string();
}

// The `number`th entry of stream 0 among an idx1 chunk's `bytes` of entries at `index`; null when it has none.
uint8_t* videoIndexEntry(uint8_t* index, size_t bytes, int number) {
    int video = 0;
    for (size_t entry = 0; entry + 16 <= bytes; entry += 16) {
        if (index[entry] == '0' && index[entry + 1] == '0' && video++ == number) return index + entry;
    }
    return nullptr;
}

// Plays the clips at `expectedPath` and `path` frame by frame from the start, side by side: every frame the second
// gives must be the first's, but for those within kDamageReach of frame `damaged`, whose chunk holds other bytes
// (a decoder that reorders frames shows it among them). The number of frames the second misses, or -1 when a clip
// cannot be opened or the first misses one.
constexpr int kDamageReach = 2;

int framesMissedBetween(StepwiseVideoLibrary* expected, StepwiseVideoLibrary* library, int passes, int damaged = -1) {
    if (!expected || !library) return -1;
    int missed = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int index = 0; index < kClipFrames; ++index) {
            const uint8_t* expectedFrame = expected->decodeFrame(index);
            const uint8_t* frame = library->decodeFrame(index);
            if (!expectedFrame) return -1;
            missed += !frame;
            if (frame && (damaged < 0 || std::abs(index - damaged) > kDamageReach)) {
                EXPECT_TRUE(pictureOf(frame) == pictureOf(expectedFrame)) << "frame " << index << ", pass " << pass;
            }
        }
    }
    return missed;
}

int framesMissedAgainst(const std::string& expectedPath, const std::string& path, int passes = 1) {
    return framesMissedBetween(openAsPlayer(expectedPath).get(), openAsPlayer(path).get(), passes);
}

// Where the header of the `number`th chunk of stream 0 stands, by the clip's idx1; 0 when the index lacks it.
size_t videoChunkPosition(const std::vector<uint8_t>& bytes, int number) {
    const char movi[] = "movi", idx1[] = "idx1";
    const size_t frameList = size_t(std::search(bytes.begin(), bytes.end(), movi, movi + 4) - bytes.begin());
    const size_t index = size_t(std::find_end(bytes.begin(), bytes.end(), idx1, idx1 + 4) - bytes.begin());
    if (frameList >= bytes.size() || index >= bytes.size()) return 0;
    for (size_t entry = index + 8, video = 0; entry + 16 <= bytes.size(); entry += 16) {
        if (bytes[entry] != '0' || bytes[entry + 1] != '0' || bytes[entry + 2] != 'd') continue;
        if (video++ == size_t(number)) return frameList + readLe32(bytes, entry + 8);
    }
    return 0;
}

// A copy of the clip at `path` named `name`, indexed by OpenDML indexes instead of idx1, their entries changed by
// `change`; empty when the clip cannot be so indexed.
std::string withOpenDmlIndex(const std::string& path, const std::string& name,
                             const std::function<void(std::vector<ChunkIndexEntry>&)>& change) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    if (!indexByOpenDml(bytes, change)) return {};
    const std::string copy = clipFolder() + name;
    return writeFileBytes(copy, bytes) ? copy : std::string();
}

// Frame by frame from the start, the frames of a clip read by its index are those of the same clip read chunk
// after chunk as stored (its index hidden).
TEST_P(VideoLibraryCodec, IndexedClipGivesTheFramesOfItsChunksAsStored) {
    const std::string unindexed = withIndexChanged(path_, "unindexed.avi", [](uint8_t* index, size_t) {
        std::copy_n("JUNK", 4, index - 8);
    });
    ASSERT_FALSE(unindexed.empty());
    EXPECT_EQ(framesMissedAgainst(unindexed, path_), 0);
}

// An index entry whose size differs from its chunk's: reading by the index stops there and the chunks are found
// as stored from then on. At most the frame of that chunk is missed; every frame given is the right one.
TEST_P(VideoLibraryCodec, IndexEntryThatMisstatesItsChunkHandsOverToTheStoredChunks) {
    constexpr int kMisstated = 20;
    const std::string misstated = withIndexChanged(path_, "misstated.avi", [](uint8_t* index, size_t bytes) {
        if (uint8_t* entry = videoIndexEntry(index, bytes, kMisstated)) ++entry[12];  // the entry's size
    });
    ASSERT_FALSE(misstated.empty());
    const int missed = framesMissedAgainst(path_, misstated);
    EXPECT_GE(missed, 0);
    EXPECT_LE(missed, 1);
}

// An index that stops short of the stream's stated length: the frames it lacks still play.
TEST_P(VideoLibraryCodec, IndexCutShortLeavesNoFrameOut) {
    constexpr size_t kEntriesKept = 60;
    const std::string cut = withIndexChanged(path_, "cutshort.avi", [](uint8_t* index, size_t bytes) {
        // The later entries name a stream the clip does not have, which the reader passes over.
        for (size_t entry = 16 * kEntriesKept; entry + 16 <= bytes; entry += 16) std::copy_n("99", 2, index + entry);
    });
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(framesMissedAgainst(path_, cut), 0);
}

// An idx1 entry that points past the file's end: every frame, the one it names included, is found by the chunks as
// stored, in its place, pass after pass.
TEST_P(VideoLibraryCodec, IndexEntryPastTheEndLeavesNoFrameOut) {
    constexpr int kPastTheEnd = 10;
    const std::string damaged = withIndexChanged(path_, "pastend.avi", [](uint8_t* index, size_t bytes) {
        if (uint8_t* entry = videoIndexEntry(index, bytes, kPastTheEnd)) entry[11] = 0x40;  // its offset, a gigabyte on
    });
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(framesMissedAgainst(path_, damaged, 2), 0);
}

// Bytes that are no chunk inserted between two frames, twice (every later chunk moves, so the index no longer
// fits): the walk over the chunks as stored finds the next one past them, and no frame is lost.
TEST_P(VideoLibraryCodec, BytesBetweenChunksArePassedOver) {
    std::vector<uint8_t> bytes = readFileBytes(path_);
    // Later first, so that the earlier chunk's position still holds. Bytes no chunk id starts with, and text that
    // reads as a chunk too large for the file.
    for (const auto& [before, inserted] : {std::pair<int, uint8_t>{50, 'x'}, std::pair<int, uint8_t>{30, 0xFF}}) {
        const size_t chunk = videoChunkPosition(bytes, before);
        ASSERT_GT(chunk, 0u);
        const uint32_t size = readLe32(bytes, chunk + 4);
        const size_t after = chunk + 8 + size + (size & 1);
        bytes.insert(bytes.begin() + std::ptrdiff_t(after), 37, inserted);
    }
    const std::string damaged = clipFolder() + "inserted.avi";
    ASSERT_TRUE(writeFileBytes(damaged, bytes));
    EXPECT_EQ(framesMissedAgainst(path_, damaged, 2), 0);
}

// A chunk whose size changes after the clip was opened (and its index checked): where the index reads that chunk,
// the walk over the chunks as stored takes over, and finds the next chunk where it is. At most the frame of that
// chunk is missed, and every frame after it comes in its place.
TEST_P(VideoLibraryCodec, ChunkChangedAfterTheOpenHandsOverToTheWalk) {
    constexpr int kChanged = 20;
    std::vector<uint8_t> bytes = readFileBytes(path_);
    const size_t chunk = videoChunkPosition(bytes, kChanged);
    ASSERT_GT(chunk, 0u);
    const std::string changed = clipFolder() + "changed.avi";
    ASSERT_TRUE(writeFileBytes(changed, bytes));
    auto expected = openAsPlayer(path_);
    auto library = openAsPlayer(changed);
    ++bytes[chunk + 4];
    ASSERT_TRUE(writeFileBytes(changed, bytes));
    const int missed = framesMissedBetween(expected.get(), library.get(), 2, kChanged);
    EXPECT_GE(missed, 0);
    EXPECT_LE(missed, 1);
}

// Frame by frame from the start, twice round, the frames of a clip read by its OpenDML index are those of the same
// clip read by idx1, whatever damage its index shows.
TEST_P(VideoLibraryCodec, DamagedOpenDmlIndexLeavesNoFrameOut) {
    struct Damage {
        const char* name;
        std::function<void(std::vector<ChunkIndexEntry>&)> change;
    };
    const Damage damages[] = {
        {"intact", [](std::vector<ChunkIndexEntry>&) {}},
        // Nothing marked a key frame: every seek, and the start of every pass, begins at the first chunk.
        {"noKeyFrame",
         [](std::vector<ChunkIndexEntry>& entries) {
             for (ChunkIndexEntry& entry : entries) entry.size |= kNotKeyFrame;
         }},
        // Every offset beyond the file's end: the frames are found by the chunks as stored.
        {"pastTheEnd",
         [](std::vector<ChunkIndexEntry>& entries) {
             for (ChunkIndexEntry& entry : entries) entry.offset += 0x40000000u;
         }},
        // The offsets counted from a base a little off: each points into the data of some chunk.
        {"movedBase",
         [](std::vector<ChunkIndexEntry>& entries) {
             for (ChunkIndexEntry& entry : entries) entry.offset += 1000;
         }},
    };
    for (const Damage& damage : damages) {
        const std::string indexed =
            withOpenDmlIndex(path_, std::string("opendml-") + damage.name + ".avi", damage.change);
        ASSERT_FALSE(indexed.empty()) << damage.name;
        EXPECT_EQ(framesMissedAgainst(path_, indexed, 2), 0) << damage.name;
    }
}

// An 8-bit clip whose colours change from frame to frame: each frame after the first carries its colour table in
// a palette-change chunk before it. Without a table in the stream's header the frames still get their colours.
TEST(VideoLibraryPalette, PaletteChangesColourTheFramesWithoutAHeaderTable) {
    const std::string changing = makeClip(
        "palette-changes.avi",
        "-vf \"split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1\" -c:v rawvideo -pix_fmt pal8");
    std::vector<uint8_t> bytes = readFileBytes(changing);
    const char pc[] = "00pc";
    ASSERT_NE(std::search(bytes.begin(), bytes.end(), pc, pc + 4), bytes.end()) << "the clip changes palettes";
    // The header's table becomes padding: the stream format keeps its 40 bytes.
    const char strf[] = "strf";
    const size_t format = size_t(std::search(bytes.begin(), bytes.end(), strf, strf + 4) - bytes.begin());
    ASSERT_LT(format, bytes.size());
    const uint32_t formatBytes = readLe32(bytes, format + 4);
    ASSERT_EQ(formatBytes, 40u + 1024u);
    writeLe(bytes, format + 4, 40, 4);
    writeLe(bytes, format + 8 + 32, 0, 4);  // colours used
    std::copy_n("JUNK", 4, bytes.begin() + format + 8 + 40);
    writeLe(bytes, format + 8 + 40 + 4, 1024 - 8, 4);
    const std::string untabled = clipFolder() + "palette-changes-untabled.avi";
    ASSERT_TRUE(writeFileBytes(untabled, bytes));

    auto expected = openAsPlayer(changing);
    auto library = openAsPlayer(untabled);
    ASSERT_TRUE(expected && library);
    // The first frame's colours were only in the header.
    for (int index = 1; index < kClipFrames; ++index) {
        const uint8_t* expectedFrame = expected->decodeFrame(index);
        const uint8_t* frame = library->decodeFrame(index);
        ASSERT_TRUE(expectedFrame && frame) << "frame " << index;
        EXPECT_TRUE(pictureOf(frame) == pictureOf(expectedFrame)) << "frame " << index;
    }
}

// The same clip with its header table: whatever frame a request jumps to, the frame takes the colours in force
// there (the header's table, then every change stored before it), pass after pass.
TEST(VideoLibraryPalette, EveryRequestShowsThePaletteInForceAtItsFrame) {
    const std::string changing = makeClip(
        "palette-changes.avi",
        "-vf \"split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1\" -c:v rawvideo -pix_fmt pal8");
    const std::vector<ClipPicture> expected = framesDecodedByFfmpeg(changing);
    ASSERT_EQ(expected.size(), size_t(kClipFrames));
    auto library = openAsPlayer(changing);
    ASSERT_TRUE(library);
    std::vector<int> order(2 * kClipFrames);
    for (int i = 0; i < 2 * kClipFrames; ++i) order[i] = i % kClipFrames;
    order.insert(order.end(), {40, 3, 0, 74, 1, 60, 59, 12});
    for (size_t step = 0; step < order.size(); ++step) {
        const uint8_t* frame = library->decodeFrame(order[step]);
        ASSERT_TRUE(frame) << "frame " << order[step] << ", step " << step;
        EXPECT_TRUE(pictureOf(frame) == expected[order[step]]) << "frame " << order[step] << ", step " << step;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoLibraryCodec, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<CodecCase> lossyCodecCases() {
    std::vector<CodecCase> lossy;
    std::copy_if(std::begin(kCodecCases), std::end(kCodecCases), std::back_inserter(lossy),
                 [](const CodecCase& codecCase) { return codecCase.tolerance != 0; });
    return lossy;
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoLibraryLossyCodec, ::testing::ValuesIn(lossyCodecCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The codec table of the Windows checks (scripts/make-test-clips.sh): every clip of it plays here with exactly the
// pixels ffmpeg decodes from it, the pixels the Windows builds are held to.
TEST(VideoLibraryCodecTable, EveryClipPlaysWithFfmpegsPixels) {
    const std::string folder = clipFolder() + "codec-table";
    const std::string script = FX_SOURCE_DIR "/scripts/make-test-clips.sh '" + folder + "'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    std::ifstream table(folder + "/codec-table.txt");
    const std::vector<std::string> names{std::istream_iterator<std::string>(table), std::istream_iterator<std::string>()};
    EXPECT_GE(names.size(), 25u) << "codecs the installed ffmpeg could write";
    constexpr int kTableFrames = 10;
    for (const std::string& name : names) [&] {
        SCOPED_TRACE(name);
        BitmapInfoHeader format{};
        auto library = openAsPlayer(folder + "/codec-" + name + ".avi", &format);
        ASSERT_TRUE(library);
        const std::vector<uint8_t> reference = readFileBytes(folder + "/codec-" + name + ".bgr");
        const size_t frameBytes = size_t(format.width) * std::abs(format.height) * 3;
        ASSERT_EQ(reference.size(), frameBytes * kTableFrames);
        for (int index = 0; index < kTableFrames; ++index) {
            const uint8_t* frame = library->decodeFrame(index);
            ASSERT_TRUE(frame) << "frame " << index;
            const auto expected = reference.begin() + static_cast<std::ptrdiff_t>(index * frameBytes);
            EXPECT_TRUE(pictureOf(frame).bgr == std::vector<uint8_t>(expected, expected + frameBytes))
                << "frame " << index;
        }
    }();
}

TEST(VideoLibraryDecoder, DeliversTheWantedDepth) {
    const std::vector<ClipPicture> source = sourceFrames();
    ASSERT_EQ(source.size(), size_t(kClipFrames));
    for (int bitCount : {16, 24, 32}) {
        auto library = createFfmpegStepwiseLibrary();
        ASSERT_EQ(library->openFile(rawClip().c_str()), 0);
        ASSERT_TRUE(library->openVideoStream());
        // A clip stored top row first asks with a negative height; the frames still come bottom row first.
        const BitmapInfoHeader wanted = rgbHeader(kClipWidth, -kClipHeight, bitCount);
        ASSERT_TRUE(library->openDecoder(&wanted)) << bitCount;
        const uint8_t* frame = library->decodeFrame(5);
        ASSERT_TRUE(frame);
        const BitmapInfoHeader header = headerOf(frame);
        EXPECT_EQ(header.bitCount, bitCount);
        EXPECT_EQ(header.height, kClipHeight);
        EXPECT_EQ(header.clrUsed, 0u);
        EXPECT_EQ(header.sizeImage, uint32_t(strideOf(kClipWidth, bitCount) * kClipHeight));
        EXPECT_TRUE(pictureOf(frame) == (bitCount == 16 ? fiveBitPicture(source[5]) : source[5])) << bitCount;
        // Sixteen-bit frames are the player's to expand.
        std::vector<uint32_t> pixels(size_t{kClipWidth} * kClipHeight);
        const DirectDecode direct =
            library->decodeFrameInto(6, FramePixels{pixels.data(), kClipWidth, kClipHeight});
        EXPECT_EQ(direct, bitCount == 16 ? DirectDecode::NotOffered : DirectDecode::Decoded) << bitCount;
    }
}

TEST(VideoLibraryDecoder, RefusesFormatsItCannotDeliver) {
    auto library = createFfmpegStepwiseLibrary();
    ASSERT_EQ(library->openFile(rawClip().c_str()), 0);
    EXPECT_FALSE(library->openDecoder(nullptr)) << "no stream yet";
    EXPECT_EQ(library->decodeFrame(0), nullptr);
    ASSERT_TRUE(library->openVideoStream());
    BitmapInfoHeader compressed = rgbHeader(kClipWidth, kClipHeight, 24);
    compressed.compression = fourCc("MJPG");
    const BitmapInfoHeader refused[] = {compressed, rgbHeader(kClipWidth, kClipHeight, 8),
                                        rgbHeader(kClipWidth, kClipHeight, 12),
                                        rgbHeader(kClipWidth / 2, kClipHeight, 24),
                                        rgbHeader(kClipWidth, kClipHeight + 1, 24)};
    for (const auto& wanted : refused) EXPECT_FALSE(library->openDecoder(&wanted));
    EXPECT_EQ(library->decodeFrame(0), nullptr);
    EXPECT_TRUE(library->openDecoder(nullptr));
    EXPECT_NE(library->decodeFrame(0), nullptr);
}

TEST(VideoLibraryDecoder, PalettisedClipsGiveTheirColourTable) {
    for (const std::string& path : {raw8Clip(), raw8BottomUpClip()}) {
        ASSERT_FALSE(path.empty());
        auto library = createFfmpegStepwiseLibrary();
        ASSERT_EQ(library->openFile(path.c_str()), 0);
        ASSERT_TRUE(library->openVideoStream());
        std::vector<uint8_t> format(sizeof(BitmapInfoHeader) + 1024);
        ASSERT_TRUE(library->readFormat(0, format.data(), int32_t(format.size())));
        ASSERT_TRUE(library->openDecoder(nullptr));
        const uint8_t* frame = library->decodeFrame(3);
        ASSERT_TRUE(frame);
        const BitmapInfoHeader header = headerOf(frame);
        EXPECT_EQ(header.bitCount, 8);
        EXPECT_EQ(header.clrUsed, 256u);
        EXPECT_EQ(std::memcmp(frame + header.size, format.data() + sizeof(BitmapInfoHeader), 1024), 0)
            << path << ": the frame's colour table is the stream's";
    }
}

TEST(VideoLibraryOpen, ReportsFailuresWithTheirText) {
    const std::string garbage = clipFolder() + "garbage.avi";
    std::vector<uint8_t> bytes(4096);
    std::mt19937 random(3);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    ASSERT_TRUE(writeFileBytes(garbage, bytes));
    const std::string empty = clipFolder() + "empty.avi";
    ASSERT_TRUE(writeFileBytes(empty, {}));
    // A file of another format named .avi is not read as that format.
    const std::string other = makeClip("other.avi", "-f mp4");
    ASSERT_FALSE(other.empty());

    for (const std::string& path : {garbage, empty, other, clipFolder() + "missing.avi"}) {
        auto library = createFfmpegStepwiseLibrary();
        const int code = library->openFile(path.c_str());
        EXPECT_NE(code, 0) << path;
        const std::string text = library->errorText(code);
        EXPECT_FALSE(text.empty()) << path;
        EXPECT_LE(text.size(), 259u);
        EXPECT_FALSE(library->openVideoStream());
        EXPECT_EQ(library->fileLengthFrames(), 0);
    }
    auto library = createFfmpegStepwiseLibrary();
    EXPECT_EQ(library->errorText(library->openFile((clipFolder() + "missing.avi").c_str())),
              "No such file or directory");
}

TEST(VideoLibraryOpen, RefusesWhatIsNoRegularFileWithoutWaiting) {
    // A named pipe would hold the open until some writer came; a folder or a device is no clip either.
    const std::string pipe = clipFolder() + "pipe.avi";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = clipFolder() + "folder.avi";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const std::string& path : {pipe, folder, std::string("/dev/zero")}) {
        auto library = createFfmpegStepwiseLibrary();
        const int code = library->openFile(path.c_str());
        EXPECT_NE(code, 0) << path;
        EXPECT_EQ(library->errorText(code), "Not a regular file") << path;
        EXPECT_FALSE(library->openVideoStream());
    }
}

TEST(VideoLibraryOpen, AudioOnlyClipHasNoVideoStream) {
    const std::string path = makeFile("audio.avi", "-f lavfi -i sine=duration=0.5 -c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    auto library = createFfmpegStepwiseLibrary();
    ASSERT_EQ(library->openFile(path.c_str()), 0);
    EXPECT_FALSE(library->openVideoStream());
    uint32_t codec = 0;
    EXPECT_FALSE(library->readStreamInfo(&codec));
    int32_t size = 0;
    EXPECT_FALSE(library->readFormatSize(0, &size));
}

TEST(VideoLibraryOpen, EmptyClipHasNoFrames) {
    const std::string path = makeFile("zero.avi", "-f lavfi -i testsrc=size=64x48 -frames:v 0 -c:v mjpeg");
    ASSERT_FALSE(path.empty());
    auto library = createFfmpegStepwiseLibrary();
    ASSERT_EQ(library->openFile(path.c_str()), 0);
    EXPECT_EQ(library->fileLengthFrames(), 0);
    ASSERT_TRUE(library->openVideoStream());
    EXPECT_EQ(library->sampleToTimeMs(0), 0);
    ASSERT_TRUE(library->openDecoder(nullptr));
    EXPECT_EQ(library->decodeFrame(0), nullptr);
}

TEST(VideoLibraryOpen, FrameDurationFollowsTheFrameRate) {
    struct Rate {
        const char* name;
        const char* rate;
        int32_t frameMs;
    };
    for (const Rate& rate : {Rate{"ntsc.avi", "30000/1001", 33}, Rate{"film.avi", "24", 41},
                             Rate{"slow.avi", "5", 200}}) {
        const std::string path = makeFile(
            rate.name, std::string("-f lavfi -i testsrc=size=32x16:rate=") + rate.rate + " -frames:v 100 -c:v mjpeg");
        ASSERT_FALSE(path.empty());
        auto library = createFfmpegStepwiseLibrary();
        ASSERT_EQ(library->openFile(path.c_str()), 0);
        const int32_t length = library->fileLengthFrames();
        ASSERT_EQ(length, 100);
        ASSERT_TRUE(library->openVideoStream());
        EXPECT_EQ(library->sampleToTimeMs(length) / length, rate.frameMs) << rate.rate;
        EXPECT_EQ(library->sampleToTimeMs(0), 0);
    }
}

TEST(VideoLibraryOpen, UnknownCodecHasNoDecoder) {
    std::vector<uint8_t> bytes = readFileBytes(makeClip("mjpeg.avi", "-c:v mjpeg -q:v 2"));
    ASSERT_FALSE(bytes.empty());
    // Rename the codec in the stream header and the format.
    const uint8_t name[] = {'M', 'J', 'P', 'G'};
    auto header = bytes.begin() + std::min<size_t>(bytes.size(), 1024);
    for (auto at = bytes.begin(); (at = std::search(at, header, name, name + 4)) != header;) {
        std::copy_n("ZZZZ", 4, at);
    }
    const std::string path = clipFolder() + "unknown.avi";
    ASSERT_TRUE(writeFileBytes(path, bytes));
    auto library = createFfmpegStepwiseLibrary();
    ASSERT_EQ(library->openFile(path.c_str()), 0);
    ASSERT_TRUE(library->openVideoStream());
    uint32_t codec = 0;
    ASSERT_TRUE(library->readStreamInfo(&codec));
    EXPECT_EQ(codec, fourCc("ZZZZ"));
    const BitmapInfoHeader wanted = rgbHeader(kClipWidth, kClipHeight, 24);
    EXPECT_FALSE(library->openDecoder(&wanted));
    EXPECT_FALSE(library->openDecoder(nullptr));
}

// MPEG-4 clips whose last chunk is marked as a key frame but holds a picture coded from others: once that chunk
// has been read, a jump to the end starts from the key frame before it, as the demuxer itself would do.
TEST(VideoLibraryDecoder, LastChunkMarkedKeyIsPassedByOnceReadAsNone) {
    const std::string source = makeClip("mpeg4.avi", "-c:v mpeg4 -q:v 2 -g 10 -bf 2");
    const std::string marked = withIndexChanged(source, "lastmarked.avi", [](uint8_t* index, size_t bytes) {
        size_t last = bytes;
        for (size_t entry = 0; entry + 16 <= bytes; entry += 16) {
            if (index[entry] == '0' && index[entry + 1] == '0') last = entry;
        }
        if (last < bytes) index[last + 4] |= 0x10;  // the entry's key frame flag
    });
    ASSERT_FALSE(marked.empty());
    auto intact = openAsPlayer(source);
    auto library = openAsPlayer(marked);
    ASSERT_TRUE(intact && library);
    const uint8_t* expected = intact->decodeFrame(kClipFrames - 1);
    ASSERT_TRUE(expected);
    for (int index = 0; index < kClipFrames; ++index) ASSERT_TRUE(library->decodeFrame(index)) << index;
    ASSERT_TRUE(library->decodeFrame(0));
    const uint8_t* actual = library->decodeFrame(kClipFrames - 1);
    ASSERT_TRUE(actual);
    EXPECT_TRUE(pictureOf(actual) == pictureOf(expected));
}

TEST(VideoLibraryDecoder, DroppedFrameLeavesTheOthersInPlace) {
    constexpr int kDropped = 7;
    const std::string path = clipFolder() + "dropped.avi";
    ASSERT_TRUE(writeRleClip(path, kClipWidth, kClipHeight, indexedSourceFrames(), kRleKeyInterval, kDropped));
    const std::vector<ClipPicture> expected = rleClipPictures();
    auto library = openAsPlayer(path);
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fileLengthFrames(), kClipFrames);
    for (int index : {5, 6, kDropped, 8, 9, 10, 11, 2, kDropped, 8}) {
        const uint8_t* frame = library->decodeFrame(index);
        if (index == kDropped) {
            EXPECT_EQ(frame, nullptr) << "an empty chunk has no picture of its own";
        } else {
            ASSERT_TRUE(frame) << index;
            EXPECT_TRUE(pictureOf(frame) == expected[index]) << index;
        }
    }
}

// A stream format whose size disagrees with the coded pictures: frames come at the format's size.
// The MJPEG clip with its format saying `width` × (3/4 `width`) frames, whatever size the pictures have; empty
// when it cannot be made.
std::string resizedClip(int32_t width) {
    std::vector<uint8_t> bytes = readFileBytes(makeClip("mjpeg.avi", "-c:v mjpeg -q:v 2"));
    const uint8_t chunk[] = {'s', 't', 'r', 'f'};
    const auto format = std::search(bytes.begin(), bytes.end(), chunk, chunk + 4);
    if (format == bytes.end()) return {};
    const size_t widthAt = size_t(format - bytes.begin()) + 12;  // after the chunk id, its size and biSize
    const int32_t height = width * 3 / 4;
    std::memcpy(&bytes[widthAt], &width, 4);
    std::memcpy(&bytes[widthAt + 4], &height, 4);
    const std::string path = clipFolder() + "resized" + std::to_string(width) + ".avi";
    return writeFileBytes(path, bytes) ? path : std::string();
}

TEST(VideoLibraryDecoder, FramesTakeTheSizeTheFormatGives) {
    // Smaller, and larger (not twice the height: that would read as two fields a frame).
    for (int32_t size : {17, 80}) {
        const int32_t width = size, height = size * 3 / 4;
        const std::string path = resizedClip(width);
        ASSERT_FALSE(path.empty());
        BitmapInfoHeader stored{};
        auto library = openAsPlayer(path, &stored);
        ASSERT_TRUE(library);
        EXPECT_EQ(stored.width, width);
        EXPECT_EQ(stored.height, height);
        for (int index = 0; index < kClipFrames; index += 7) {
            const uint8_t* frame = library->decodeFrame(index);
            ASSERT_TRUE(frame) << index;
            EXPECT_EQ(headerOf(frame).width, width);
            EXPECT_EQ(headerOf(frame).height, height);
            EXPECT_EQ(int64_t(headerOf(frame).sizeImage), strideOf(width, 24) * height);
        }
    }
}

TEST(VideoLibraryDecoder, ClipAfterClipGivesWhatAFreshLibraryGives) {
    // One library through clips of growing and shrinking sizes and of other depths, as the player changes clips.
    const std::string clips[] = {resizedClip(17), raw8Clip(), resizedClip(80), rawClip(), resizedClip(17)};
    auto reused = createFfmpegStepwiseLibrary();
    for (const std::string& path : clips) {
        ASSERT_FALSE(path.empty());
        auto fresh = openAsPlayer(path);
        ASSERT_TRUE(fresh && openClipAsPlayer(reused.get(), path));
        for (int index : {0, 3, 9}) {
            const uint8_t* expected = fresh->decodeFrame(index);
            const uint8_t* actual = reused->decodeFrame(index);
            ASSERT_TRUE(expected && actual) << path << " " << index;
            EXPECT_EQ(std::memcmp(expected, actual, sizeof(BitmapInfoHeader)), 0) << path << " " << index;
            EXPECT_TRUE(pictureOf(expected) == pictureOf(actual)) << path << " " << index;
        }
    }
}

// Damaged clips: whatever they give, the library neither crashes nor hangs, and what came whole still plays.
class VideoLibraryDamage : public ::testing::TestWithParam<CodecCase> {};

void decodeEverywhere(StepwiseVideoLibrary& library) {
    std::vector<int> order(kClipFrames + 5);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin() + kClipFrames / 2, order.end(), std::mt19937(11));
    for (int index : order) {
        const uint8_t* frame = library.decodeFrame(index);
        if (frame) {
            const BitmapInfoHeader header = headerOf(frame);
            EXPECT_EQ(header.width, kClipWidth);
            EXPECT_EQ(header.height, kClipHeight);
            volatile uint8_t last = frame[header.size + 4 * header.clrUsed +
                                         strideOf(header.width, header.bitCount) * header.height - 1];
            (void)last;
        }
    }
}

std::unique_ptr<StepwiseVideoLibrary> openDamaged(const std::string& path) {
    auto library = createFfmpegStepwiseLibrary();
    if (library->openFile(path.c_str()) != 0 || !library->openVideoStream()) return nullptr;
    library->fileLengthFrames();
    int32_t size = 0;
    if (!library->readFormatSize(0, &size)) return nullptr;
    std::vector<uint8_t> format(size);
    if (!library->readFormat(0, format.data(), size) || !library->openDecoder(nullptr)) return nullptr;
    return library;
}

TEST_P(VideoLibraryDamage, TruncatedClipPlaysWhatItHolds) {
    std::string source;
    makeCaseClip(GetParam(), &source);
    if (source.empty()) return;
    const std::vector<uint8_t> original = readFileBytes(source);
    for (int percent : {30, 60, 95}) {
        std::vector<uint8_t> bytes = original;
        bytes.resize(bytes.size() * percent / 100);
        const std::string path = clipFolder() + "truncated.avi";
        ASSERT_TRUE(writeFileBytes(path, bytes));
        auto library = openDamaged(path);
        ASSERT_TRUE(library) << percent << "%";
        EXPECT_NE(library->decodeFrame(0), nullptr) << percent << "%";
        decodeEverywhere(*library);
    }
}

TEST_P(VideoLibraryDamage, CorruptClipNeitherCrashesNorHangs) {
    std::string source;
    makeCaseClip(GetParam(), &source);
    if (source.empty()) return;
    const std::vector<uint8_t> original = readFileBytes(source);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::vector<uint8_t> bytes = original;
        std::mt19937 random(seed);
        // Headers included in one case; otherwise only the frame data.
        const size_t from = seed == 1 ? 0 : bytes.size() / 4;
        for (int i = 0; i < 64; ++i) bytes[from + random() % (bytes.size() - from)] = static_cast<uint8_t>(random());
        const std::string path = clipFolder() + "corrupt.avi";
        ASSERT_TRUE(writeFileBytes(path, bytes));
        if (auto library = openDamaged(path)) decodeEverywhere(*library);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoLibraryDamage, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Clips whose size or headers promise far more than they hold: no call may read much beyond its budget, and
// what the clip does hold still plays, loop after loop.
void overwriteAll(std::vector<uint8_t>* bytes, const char (&tag)[5], size_t fieldOffset, uint32_t value) {
    for (auto at = bytes->begin(); (at = std::search(at, bytes->end(), tag, tag + 4)) != bytes->end(); at += 4) {
        std::memcpy(&*at + fieldOffset, &value, sizeof value);
    }
}

// A clip made by `makeSource`, changed by `damage` and followed by `tail` more bytes: zeros written out, or a
// hole (truncate -s) when `sparse`.
struct OutsizedClip {
    const char* name;
    std::function<std::string()> makeSource;
    std::function<void(std::vector<uint8_t>*)> damage;
    int64_t tail;
    bool sparse;
};

void PrintTo(const OutsizedClip& clip, std::ostream* out) { *out << clip.name; }

std::string mpeg4DelayedClip() { return makeClip("mpeg4.avi", "-c:v mpeg4 -q:v 2 -g 10 -bf 2"); }
std::string mjpegClip() { return makeClip("mjpeg.avi", "-c:v mjpeg -q:v 2"); }

const OutsizedClip kOutsizedClips[] = {
    {"sparseTailDelayedDecoder", mpeg4DelayedClip, [](std::vector<uint8_t>*) {}, int64_t{1} << 30, true},
    {"headerClaimsMoreFrames", mjpegClip,
     [](std::vector<uint8_t>* bytes) {
         overwriteAll(bytes, "avih", 8 + 16, 1000000);  // the file's total frames
         overwriteAll(bytes, "strh", 8 + 32, 1000000);  // the stream's length
         overwriteAll(bytes, "dmlh", 8, 1000000);       // the extended header's total frames
     },
     int64_t{48} << 20, false},
    {"noIndexSparseTail", mpeg4DelayedClip,
     [](std::vector<uint8_t>* bytes) {
         const char index[] = "idx1";
         auto at = std::find_end(bytes->begin(), bytes->end(), index, index + 4);
         if (at != bytes->end()) std::copy_n("JUNK", 4, at);
     },
     int64_t{1} << 30, true},
};

class VideoLibraryBudget : public ::testing::TestWithParam<OutsizedClip> {};

TEST_P(VideoLibraryBudget, NoCallReadsBeyondItsBudgetAndTheClipStillPlays) {
    const OutsizedClip& clip = GetParam();
    std::vector<uint8_t> bytes = readFileBytes(clip.makeSource());
    ASSERT_FALSE(bytes.empty());
    clip.damage(&bytes);
    const std::string path = clipFolder() + clip.name + ".avi";
    if (clip.sparse) {
        ASSERT_TRUE(writeFileBytes(path, bytes));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes.size() + clip.tail)), 0);
    } else {
        bytes.resize(bytes.size() + clip.tail);
        ASSERT_TRUE(writeFileBytes(path, bytes));
    }
    BitmapInfoHeader format{};
    auto library = openAsPlayer(path, &format);
    ASSERT_TRUE(library);
    // The reader's own buffer may be filled once more than the budget asks.
    const int64_t allowed = clipReadBudgetBytes(format.width, format.height) + (int64_t{1} << 16);
    ASSERT_LT(allowed, clip.tail / 2);
    const int32_t length = std::min(library->fileLengthFrames(), kClipFrames + 20);
    ASSERT_GE(length, kClipFrames);
    for (int loop = 0; loop < 2; ++loop) {
        int delivered = 0;
        for (int32_t index = 0; index < length; ++index) {
            const int64_t before = bytesReadByProcess();
            delivered += library->decodeFrame(index) != nullptr;
            EXPECT_LE(bytesReadByProcess() - before, allowed) << "frame " << index << ", loop " << loop;
        }
        EXPECT_GE(delivered, kClipFrames - 3) << "loop " << loop;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoLibraryBudget, ::testing::ValuesIn(kOutsizedClips),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock that moves a millisecond each time it is read, whatever the machine's speed.
int64_t millisecondPerReading() {
    static int64_t now = 0;
    return now += 1000;
}

// A 4K clip cut off after 60% of its bytes and followed by zeros, as a downloader that reserves the file leaves it:
// the demuxer scans the zeros for a chunk, and the scan stops at its time limit (measured here in reads, on a
// clock that moves with each) long before the budget of bytes a 4K frame size allows. The same when the clip's
// index still follows the zeros: it no longer fits the file, and the walk over the chunks as stored scans them.
TEST(VideoLibraryBudget, ScanOfAZeroTailStopsAtItsTimeLimit) {
    const std::vector<uint8_t> whole = readFileBytes(
        makeFile("uhd.avi", "-f lavfi -i color=c=gray:size=3840x2160:rate=25 -frames:v 10 -c:v mpeg4 -g 1 -q:v 31"));
    ASSERT_FALSE(whole.empty());
    constexpr int64_t kZeroTail = int64_t{32} << 20;
    const char idx1[] = "idx1";
    const auto index = std::find_end(whole.begin(), whole.end(), idx1, idx1 + 4);
    ASSERT_NE(index, whole.end());
    for (const bool indexKept : {false, true}) {
        SCOPED_TRACE(indexKept ? "index kept" : "cut off");
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 6 / 10));
        bytes.resize(bytes.size() + kZeroTail);
        if (indexKept) bytes.insert(bytes.end(), index, whole.end());
        const std::string path = clipFolder() + "uhd-zero-tail.avi";
        ASSERT_TRUE(writeFileBytes(path, bytes));

        auto library = createFfmpegStepwiseLibrary(millisecondPerReading);
        ASSERT_TRUE(openClipAsPlayer(library.get(), path, nullptr));
        // Each read is 64 KiB at most, and the clock moves a millisecond a read: a scan reads a few megabytes.
        const int64_t allowed = int64_t{8} << 20;
        ASSERT_LT(allowed, kZeroTail);
        ASSERT_GT(clipReadBudgetBytes(3840, 2160), kZeroTail) << "the bytes alone would let the scan read all the zeros";
        for (int loop = 0; loop < 2; ++loop) {
            int delivered = 0;
            for (int32_t index = 0; index < 10; ++index) {
                const int64_t before = bytesReadByProcess();
                delivered += library->decodeFrame(index) != nullptr;
                EXPECT_LE(bytesReadByProcess() - before, allowed) << "frame " << index << ", loop " << loop;
            }
            EXPECT_GE(delivered, 3) << "the frames before the cut play, loop " << loop;
        }
    }
}

// A clip of many small frames whose index does not fit: a jump far ahead walks the chunks between over a few
// calls, none of which walks them all, and then shows the frame asked for.
TEST(VideoLibraryBudget, AWalkFarAheadIsSpreadOverCalls) {
    constexpr int kFrames = 3 * StoredChunkReader::kChunksPerCall + 100;
    const std::string path = makeFile("many.avi", "-f lavfi -i testsrc=size=16x16:rate=25 -frames:v " +
                                                      std::to_string(kFrames) + " -c:v rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> expected = [&] {
        auto intact = openAsPlayer(path);
        const uint8_t* frame = intact ? intact->decodeFrame(kFrames - 1) : nullptr;
        return frame ? pictureOf(frame).bgr : std::vector<uint8_t>();
    }();
    ASSERT_FALSE(expected.empty());
    const std::string damaged = withIndexChanged(path, "many-misindexed.avi", [](uint8_t* index, size_t) {
        std::copy_n("99", 2, index);  // the first entry names a stream the clip lacks
    });
    ASSERT_FALSE(damaged.empty());
    auto library = openAsPlayer(damaged);
    ASSERT_TRUE(library);
    ASSERT_TRUE(library->decodeFrame(0));
    int calls = 1;
    const uint8_t* frame = nullptr;
    while (!frame && calls < 10) {
        frame = library->decodeFrame(kFrames - 1);
        ++calls;
    }
    ASSERT_TRUE(frame);
    EXPECT_GE(calls, 4) << "each call walks a share of the chunks";
    EXPECT_EQ(pictureOf(frame).bgr, expected);
}
