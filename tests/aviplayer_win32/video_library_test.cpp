// The AVIFile video library, driven through the player's interface the way the player opens and decodes a clip,
// on clips made by ffmpeg (and one RLE clip written here through the system's own AVI writer).
#include <gtest/gtest.h>

#include <windows.h>
#include <vfw.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aviplayer/platform/player_platform.h"

namespace {

const std::string kClipDir = FX_TEST_CLIP_DIR;
constexpr int kClipFrames = 10;
constexpr int kClipDurationMs = 400;  // 10 frames at 25 per second

struct Bgr {
    int b, g, r;
};

// Frames a clip was made from: raw BGR rows, top row first.
struct ReferenceFrames {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    Bgr at(int frame, int x, int y) const {
        const uint8_t* p = &bytes[((static_cast<size_t>(frame) * height + y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

ReferenceFrames loadReference(const std::string& name, int width, int height) {
    std::ifstream in(kClipDir + name, std::ios::binary);
    ReferenceFrames frames{width, height, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    EXPECT_EQ(frames.bytes.size(), static_cast<size_t>(width) * height * 3 * kClipFrames) << name;
    return frames;
}

// One decoded frame as the player reads it: header, colour table, rows padded to 4 bytes.
class DecodedFrame {
public:
    explicit DecodedFrame(const uint8_t* block) : block_(block) { std::memcpy(&header_, block, sizeof header_); }

    const BitmapInfoHeader& header() const { return header_; }

    int colourCount() const {
        if (header_.clrUsed != 0) {
            return static_cast<int>(header_.clrUsed);
        }
        return header_.bitCount <= 8 ? 1 << header_.bitCount : 0;
    }

    // Pixel (x, y) counted from the picture's top row, whichever way the rows are stored.
    Bgr at(int x, int y) const {
        const uint8_t* table = block_ + header_.size;
        const uint8_t* rows = table + 4 * colourCount();
        int height = std::abs(header_.height);
        int stride = (header_.width * header_.bitCount + 31) / 32 * 4;
        const uint8_t* row = rows + static_cast<size_t>(header_.height > 0 ? height - 1 - y : y) * stride;
        switch (header_.bitCount) {
            case 8: {
                const uint8_t* entry = table + 4 * row[x];
                return {entry[0], entry[1], entry[2]};
            }
            case 16: {  // 5-5-5
                int v = row[2 * x] | row[2 * x + 1] << 8;
                return {(v & 31) << 3, (v >> 5 & 31) << 3, (v >> 10 & 31) << 3};
            }
            case 24:
                return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            default:
                return {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
        }
    }

private:
    const uint8_t* block_;
    BitmapInfoHeader header_;
};

double meanError(const DecodedFrame& frame, const ReferenceFrames& reference, int index) {
    double sum = 0;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            Bgr a = frame.at(x, y);
            Bgr b = reference.at(index, x, y);
            sum += std::abs(a.b - b.b) + std::abs(a.g - b.g) + std::abs(a.r - b.r);
        }
    }
    return sum / (3.0 * reference.width * reference.height);
}

std::unique_ptr<VideoLibrary> newLibrary() { return nativePlayerPlatform().createVideoLibrary(); }

std::string fourCc(uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); }

// The stream's format as the player reads it: its size first, then its bytes.
std::vector<uint8_t> readStreamFormat(VideoLibrary& library) {
    int32_t size = 0;
    int32_t start = library.streamStart();
    if (!library.readFormatSize(start, &size) || size < static_cast<int32_t>(sizeof(BitmapInfoHeader))) {
        ADD_FAILURE() << "format size " << size;
        return {};
    }
    std::vector<uint8_t> format(size);
    EXPECT_TRUE(library.readFormat(start, format.data(), size));
    return format;
}

// The player's choice of decoder: uncompressed RGB at the stream's own depth above 8 bits, else (or when that
// fails) the library's default format.
bool openDecoderAsPlayer(VideoLibrary& library, const BitmapInfoHeader& format) {
    if (format.bitCount > 8) {
        BitmapInfoHeader wanted = {};
        wanted.size = sizeof wanted;
        wanted.width = format.width;
        wanted.height = format.height;
        wanted.planes = 1;
        wanted.bitCount = format.bitCount;
        wanted.compression = kBitmapRgb;
        if (library.openDecoder(&wanted)) {
            return true;
        }
    }
    return library.openDecoder(nullptr);
}

struct ClipCase {
    const char* file;
    const char* reference;
    int width, height;
    int formatHeight;      // negative: rows stored top row first
    int bitCount;          // of the stream's format
    int32_t formatSize;    // header plus colour table
    const char* codec;     // the stream's handler code as stored
    double maxMeanError;   // 0: lossless
};

void PrintTo(const ClipCase& clip, std::ostream* out) { *out << clip.file; }

class ClipDecoding : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipDecoding, OpensReportsItsFormatAndDecodesEveryFrame) {
    const ClipCase& clip = GetParam();
    ReferenceFrames reference = loadReference(clip.reference, clip.width, clip.height);
    auto library = newLibrary();
    ASSERT_TRUE(library);
    ASSERT_EQ(library->openFile((kClipDir + clip.file).c_str()), 0);
    EXPECT_EQ(library->fileLengthFrames(), kClipFrames);
    ASSERT_TRUE(library->openVideoStream());
    uint32_t codec = 0xFFFFFFFF;
    ASSERT_TRUE(library->readStreamInfo(&codec));
    EXPECT_EQ(fourCc(codec), std::string(clip.codec, 4));
    EXPECT_EQ(library->streamStart(), 0);
    EXPECT_EQ(library->sampleToTimeMs(kClipFrames), kClipDurationMs);
    EXPECT_EQ(library->sampleToTimeMs(1), kClipDurationMs / kClipFrames);

    std::vector<uint8_t> format = readStreamFormat(*library);
    ASSERT_FALSE(format.empty());
    EXPECT_EQ(static_cast<int32_t>(format.size()), clip.formatSize);
    BitmapInfoHeader header;
    std::memcpy(&header, format.data(), sizeof header);
    EXPECT_EQ(header.width, clip.width);
    EXPECT_EQ(header.height, clip.formatHeight);
    EXPECT_EQ(header.bitCount, clip.bitCount);

    ASSERT_TRUE(openDecoderAsPlayer(*library, header));
    for (int index = 0; index < kClipFrames; ++index) {
        const uint8_t* block = library->decodeFrame(index);
        ASSERT_NE(block, nullptr) << "frame " << index;
        DecodedFrame frame(block);
        ASSERT_EQ(frame.header().compression, kBitmapRgb);
        ASSERT_EQ(frame.header().width, clip.width);
        ASSERT_EQ(std::abs(frame.header().height), clip.height);
        if (clip.bitCount > 8) {
            EXPECT_EQ(frame.header().bitCount, clip.bitCount) << "RGB at the stream's own depth";
        }
        double error = meanError(frame, reference, index);
        if (clip.maxMeanError == 0) {
            ASSERT_EQ(error, 0) << "frame " << index;
        } else {
            EXPECT_LT(error, clip.maxMeanError) << "frame " << index;
            // The picture really is this frame's: another frame of the moving pattern is further off.
            EXPECT_LT(error, meanError(frame, reference, (index + kClipFrames / 2) % kClipFrames)) << index;
        }
    }
    library->close();
    EXPECT_EQ(library->decodeFrame(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ClipDecoding,
    testing::Values(ClipCase{"raw24-bottomup.avi", "palette.bgr", 50, 30, 30, 24, 40, "\0\0\0\0", 0},
                    ClipCase{"raw24-topdown.avi", "palette.bgr", 50, 30, -30, 24, 40, "\0\0\0\0", 0},
                    ClipCase{"raw8.avi", "palette.bgr", 50, 30, 30, 8, 40 + 1024, "\0\0\0\0", 0},
                    ClipCase{"msvideo1.avi", "truecolor.bgr", 48, 32, 32, 16, 40, "MSVC", 24},
                    ClipCase{"cinepak.avi", "truecolor.bgr", 48, 32, 32, 24, 40, "cvid", 24}),
    [](const testing::TestParamInfo<ClipCase>& info) {
        std::string name = info.param.file;
        std::string identifier;
        for (char c : name.substr(0, name.find('.'))) {
            identifier += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return identifier;
    });

}  // namespace
