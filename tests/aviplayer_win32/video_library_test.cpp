// The AVIFile video library, step by step as the player's open takes the steps, and the platform's library (the
// system's first, the built-in one for what it cannot play) as the player opens and decodes a clip, on clips made
// by ffmpeg (and one RLE clip written here through the system's own AVI writer).
#include <gtest/gtest.h>

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <vfw.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "aviplayer/decode/picture.h"
#include "aviplayer/platform/player_platform.h"
#include "aviplayer/win32/win32_video_library.h"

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

// A decoded picture as the player shows it: 0x00RRGGBB pixels, or indices into its colour table.
class ShownFrame {
public:
    explicit ShownFrame(const Picture& picture) : picture_(picture) {}

    Bgr at(int x, int y) const {
        const uint32_t pixel = picture_.indexed() ? picture_.table()[picture_.indexRow(y)[x]] : picture_.row(y)[x];
        return {static_cast<int>(pixel & 0xFF), static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel >> 16 & 0xFF)};
    }

private:
    const Picture& picture_;
};

template <typename Frame>
double meanError(const Frame& frame, const ReferenceFrames& reference, int index) {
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

std::unique_ptr<StepwiseVideoLibrary> systemSteps() { return createWin32StepwiseLibrary(); }
std::unique_ptr<VideoLibrary> platformLibrary() { return nativePlayerPlatform().createVideoLibrary(); }

// Opens `path` in `library` as the player does; false when it does not open.
bool openClip(VideoLibrary& library, const std::string& path, ClipFacts* facts = nullptr) {
    ClipFacts opened;
    OpenFailure failure;
    return library.open(path.c_str(), facts ? *facts : opened, failure);
}

std::string fourCc(uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); }

// The stream's format as the player reads it: its size first, then its bytes.
std::vector<uint8_t> readStreamFormat(StepwiseVideoLibrary& library) {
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

// Uncompressed RGB of the given size and depth, as the player asks its decoder for.
BitmapInfoHeader rgbHeader(int width, int height, int bitCount) {
    BitmapInfoHeader header = {};  // compression 0: uncompressed
    header.size = sizeof header;
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bitCount);
    return header;
}

// The player's choice of decoder: uncompressed RGB at the stream's own depth above 8 bits, else (or when that
// fails) the library's default format.
bool openDecoderAsPlayer(StepwiseVideoLibrary& library, const BitmapInfoHeader& format) {
    if (format.bitCount > 8) {
        BitmapInfoHeader wanted = rgbHeader(format.width, format.height, format.bitCount);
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
    const char* codec;     // the stream's handler code; null for uncompressed streams
    double maxMeanError;   // 0: lossless
};

void PrintTo(const ClipCase& clip, std::ostream* out) { *out << clip.file; }

// Opens the clip step by step as the player does, checks what each step reports and compares every decoded frame
// with the frames the clip was made from.
void checkClip(const ClipCase& clip) {
    ReferenceFrames reference = loadReference(clip.reference, clip.width, clip.height);
    auto library = systemSteps();
    ASSERT_TRUE(library);
    ASSERT_EQ(library->openFile((kClipDir + clip.file).c_str()), 0);
    EXPECT_EQ(library->fileLengthFrames(), kClipFrames);
    ASSERT_TRUE(library->openVideoStream());
    uint32_t codec = 0xFFFFFFFF;
    ASSERT_TRUE(library->readStreamInfo(&codec));
    if (clip.codec != nullptr) {
        EXPECT_EQ(fourCc(codec), clip.codec);
    } else {
        // Uncompressed streams are stored with no handler code; the library reports them as "DIB ".
        EXPECT_TRUE(codec == 0 || fourCc(codec) == "DIB ") << fourCc(codec);
    }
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
        EXPECT_EQ(frame.header().height > 0, clip.formatHeight > 0) << "rows come in the stream's own order";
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

class ClipDecoding : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipDecoding, OpensReportsItsFormatAndDecodesEveryFrame) { checkClip(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Codecs, ClipDecoding,
    testing::Values(ClipCase{"raw24-bottomup.avi", "palette.bgr", 50, 30, 30, 24, 40, nullptr, 0},
                    ClipCase{"raw24-topdown.avi", "palette.bgr", 50, 30, -30, 24, 40, nullptr, 0},
                    ClipCase{"raw8.avi", "palette.bgr", 50, 30, 30, 8, 40 + 1024, nullptr, 0},
                    ClipCase{"msvideo1.avi", "truecolor.bgr", 48, 32, 32, 16, 40, "MSVC", 8},
                    ClipCase{"cinepak.avi", "truecolor.bgr", 48, 32, 32, 24, 40, "cvid", 4}),
    [](const testing::TestParamInfo<ClipCase>& info) {
        std::string name = info.param.file;
        std::string identifier;
        for (char c : name.substr(0, name.find('.'))) {
            identifier += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return identifier;
    });

// MS RLE: ffmpeg has no encoder for it, so the clip is written here with the system's AVI writer, run-length
// encoding the frames of the 8-bit clip.
std::vector<uint8_t> encodeRle8(const uint8_t* rows, int width, int height) {
    std::vector<uint8_t> out;
    int stride = (width + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x]) {
                ++run;
            }
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(row[x]);
            x += run;
        }
        out.push_back(0);
        out.push_back(y + 1 < height ? 0 : 1);  // end of line, or end of bitmap after the last row
    }
    return out;
}

void writeRleClip(const std::string& source, const std::string& target) {
    auto library = systemSteps();  // also keeps the AVI library started while writing
    ASSERT_EQ(library->openFile(source.c_str()), 0);
    ASSERT_TRUE(library->openVideoStream());
    ASSERT_TRUE(library->openDecoder(nullptr));
    DeleteFileA(target.c_str());
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, target.c_str(), OF_CREATE | OF_WRITE, nullptr), 0);
    PAVISTREAM stream = nullptr;
    for (int index = 0; index < kClipFrames; ++index) {
        const uint8_t* block = library->decodeFrame(index);
        ASSERT_NE(block, nullptr);
        DecodedFrame frame(block);
        ASSERT_EQ(frame.header().bitCount, 8);
        ASSERT_GT(frame.header().height, 0);
        std::vector<uint8_t> encoded =
            encodeRle8(block + frame.header().size + 4 * frame.colourCount(), frame.header().width,
                       frame.header().height);
        if (stream == nullptr) {
            AVISTREAMINFOA info = {};
            info.fccType = streamtypeVIDEO;
            info.fccHandler = mmioFOURCC('m', 'r', 'l', 'e');
            info.dwScale = 1;
            info.dwRate = 25;
            SetRect(&info.rcFrame, 0, 0, frame.header().width, frame.header().height);
            ASSERT_EQ(AVIFileCreateStream(file, &stream, &info), 0);
            std::vector<uint8_t> format(block, block + frame.header().size + 4 * frame.colourCount());
            BITMAPINFOHEADER* header = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
            header->biSize = sizeof(BITMAPINFOHEADER);
            header->biCompression = BI_RLE8;
            header->biSizeImage = 0;
            header->biClrUsed = frame.colourCount();
            ASSERT_EQ(AVIStreamSetFormat(stream, 0, format.data(), static_cast<LONG>(format.size())), 0);
        }
        ASSERT_EQ(AVIStreamWrite(stream, index, 1, encoded.data(), static_cast<LONG>(encoded.size()),
                                 AVIIF_KEYFRAME, nullptr, nullptr),
                  0);
    }
    AVIStreamRelease(stream);
    AVIFileRelease(file);
}

TEST(VideoLibrary, MsRleClipDecodesLikeTheRawClipItWasMadeFrom) {
    writeRleClip(kClipDir + "raw8.avi", kClipDir + "rle8.avi");
    if (HasFatalFailure()) {
        return;
    }
    checkClip(ClipCase{"rle8.avi", "palette.bgr", 50, 30, 30, 8, 40 + 1024, "mrle", 0});
}

TEST(VideoLibrary, SystemLibraryOpensMotionJpegButHasNoDecompressorEitherWay) {
    auto library = systemSteps();
    ASSERT_EQ(library->openFile((kClipDir + "mjpeg.avi").c_str()), 0);
    EXPECT_EQ(library->fileLengthFrames(), kClipFrames);
    ASSERT_TRUE(library->openVideoStream());
    uint32_t codec = 0;
    ASSERT_TRUE(library->readStreamInfo(&codec));
    EXPECT_EQ(fourCc(codec), "MJPG");
    std::vector<uint8_t> format = readStreamFormat(*library);
    ASSERT_FALSE(format.empty());
    BitmapInfoHeader header;
    std::memcpy(&header, format.data(), sizeof header);
    EXPECT_EQ(header.width, 48);
    EXPECT_EQ(header.height, 32);
    BitmapInfoHeader wanted = rgbHeader(header.width, header.height, header.bitCount);
    EXPECT_FALSE(library->openDecoder(&wanted));
    EXPECT_FALSE(library->openDecoder(nullptr));
    EXPECT_EQ(library->decodeFrame(0), nullptr);
}

// Opens a clip as the player does; false when a step fails or no decoder fits.
bool openAsPlayer(StepwiseVideoLibrary& library, const std::string& path) {
    if (library.openFile(path.c_str()) != 0 || !library.openVideoStream()) {
        return false;
    }
    std::vector<uint8_t> format = readStreamFormat(library);
    if (format.empty()) {
        return false;
    }
    BitmapInfoHeader header;
    std::memcpy(&header, format.data(), sizeof header);
    return openDecoderAsPlayer(library, header);
}

TEST(VideoLibrary, SystemDecompressorsKeepTheirClips) {
    // The built-in decoders take over only where the system has none: these clips stay with the system's.
    for (const char* name : {"msvideo1.avi", "cinepak.avi"}) {
        auto library = systemSteps();
        EXPECT_TRUE(openAsPlayer(*library, kClipDir + name)) << name;
        EXPECT_NE(library->decodeFrame(0), nullptr) << name;
    }
}

TEST(VideoLibrary, PlayerAndWorkerOpenDecodeAndCloseClipsAtOnce) {
    // A player on the host's thread, with the system's decompressors and the built-in decoders, and the worker
    // opening its next clip at the same time with the built-in decoders alone. The worker never reaches the
    // system's library, which is not safe to call from two threads at once.
    constexpr int kRounds = 10;
    auto playEach = [](VideoLibrary& library, std::vector<std::string> names, int* framesDecoded) {
        Picture picture;
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string& name : names) {
                if (!openClip(library, kClipDir + name)) {
                    return;
                }
                for (int frame = 0; frame < kClipFrames; ++frame) {
                    *framesDecoded += library.decode(frame, picture);
                }
                library.close();
            }
        }
    };
    const std::vector<std::string> workerClips{"mpeg4.avi", "h264.avi"};
    const std::vector<std::string> playerClips{"mjpeg.avi", "msvideo1.avi", "cinepak.avi"};
    auto workerLibrary = nativePlayerPlatform().createWorkerVideoLibrary();
    ASSERT_NE(workerLibrary, nullptr);
    auto playerLibrary = platformLibrary();
    int workerFrames = 0;
    int playerFrames = 0;
    std::thread worker(playEach, std::ref(*workerLibrary), workerClips, &workerFrames);
    playEach(*playerLibrary, playerClips, &playerFrames);
    worker.join();
    EXPECT_EQ(workerFrames, kRounds * static_cast<int>(workerClips.size()) * kClipFrames);
    EXPECT_EQ(playerFrames, kRounds * static_cast<int>(playerClips.size()) * kClipFrames);
}

class BuiltInDecoding : public testing::TestWithParam<const char*> {};

// Clips the system has no decompressor for play through the built-in decoders, every frame with the pixels
// ffmpeg decodes on Linux (the Linux library's own, see the Linux library's tests), whichever order the frames
// are asked for in.
TEST_P(BuiltInDecoding, ClipWithoutSystemDecompressorPlaysWithTheLinuxPixels) {
    const std::string name = GetParam();
    const std::string path = kClipDir + name + ".avi";
    EXPECT_FALSE(openAsPlayer(*systemSteps(), path)) << "the system decodes it itself";

    ReferenceFrames reference = loadReference(name + ".bgr", 48, 32);
    auto library = platformLibrary();
    ClipFacts facts;
    ASSERT_TRUE(openClip(*library, path, &facts));
    EXPECT_EQ(facts.length, kClipFrames);
    EXPECT_TRUE(library->decodesOnAnyThread());
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 2, 9, 0, 5, 4, 8, 1};
    Picture picture;
    for (int index : order) {
        ASSERT_TRUE(library->decode(index, picture)) << "frame " << index;
        ASSERT_EQ(picture.width(), 48);
        ASSERT_EQ(picture.height(), 32);
        ASSERT_FALSE(picture.indexed());
        EXPECT_EQ(meanError(ShownFrame(picture), reference, index), 0) << "frame " << index;
    }
    EXPECT_FALSE(library->decode(kClipFrames, picture));
}

// A damaged clip plays what it can: a frame or none for each request, never a crash or a hang.
TEST_P(BuiltInDecoding, DamagedClipGivesFramesOrNoneButReturns) {
    auto library = platformLibrary();
    if (!openClip(*library, kClipDir + "damaged-" + GetParam() + ".avi")) {
        return;  // the player says it cannot open it
    }
    Picture picture;
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < kClipFrames + 2; ++index) {
            if (library->decode(index, picture)) {
                EXPECT_EQ(picture.width(), 48);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltInCodecs, BuiltInDecoding, testing::Values("mjpeg", "mpeg4", "h264"));

// The codec table (scripts/make-test-clips.sh): every clip plays, through the built-in decoders where the system
// has no decompressor, each frame with the pixels ffmpeg decodes from it on Linux (as the Linux build does).
TEST(VideoLibrary, EveryCodecOfTheTablePlaysWithTheLinuxPixels) {
    std::ifstream table(kClipDir + "codec-table.txt");
    const std::vector<std::string> names{std::istream_iterator<std::string>(table), std::istream_iterator<std::string>()};
    EXPECT_GE(names.size(), 25u) << "codecs the installed ffmpeg could write";
    for (const std::string& name : names) [&] {
        SCOPED_TRACE(name);
        auto library = platformLibrary();
        ASSERT_TRUE(openClip(*library, kClipDir + "codec-" + name + ".avi"));
        ReferenceFrames reference;
        Picture picture;
        for (int index = 0; index < kClipFrames; ++index) {
            ASSERT_TRUE(library->decode(index, picture)) << "frame " << index;
            if (index == 0) {
                reference = loadReference("codec-" + name + ".bgr", picture.width(), picture.height());
            }
            EXPECT_EQ(meanError(ShownFrame(picture), reference, index), 0) << "frame " << index;
        }
    }();
}

// A copy of the clip `name` whose idx1 entry for frame `frame` names stream 1, which the file lacks (one flipped
// byte): the system's reader would take the host down on it.
std::string withIndexEntryNamingNoStream(const std::string& name, int frame) {
    std::ifstream in(kClipDir + name, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const char tag[] = "idx1";
    const auto index = std::find_end(bytes.begin(), bytes.end(), tag, tag + 4);
    const size_t entry = static_cast<size_t>(index - bytes.begin()) + 8 + 16 * static_cast<size_t>(frame);
    if (index == bytes.end() || entry + 16 > bytes.size() || bytes[entry] != '0' || bytes[entry + 1] != '0') {
        return {};
    }
    bytes[entry + 1] = '1';
    const std::string copy = kClipDir + "flipped-index-" + name;
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? copy : std::string();
}

struct FlippedIndexCase {
    const char* file;
    const char* reference;  // the frames the intact clip decodes to
    int width, height;
};

void PrintTo(const FlippedIndexCase& clip, std::ostream* out) { *out << clip.file; }

class FlippedIndexEntry : public testing::TestWithParam<FlippedIndexCase> {};

// The file is kept from the system's reader and plays through the built-in decoders: every frame, twice round.
TEST_P(FlippedIndexEntry, ClipPlaysEveryFrameThroughTheBuiltInDecoders) {
    const FlippedIndexCase& clip = GetParam();
    const std::string path = withIndexEntryNamingNoStream(clip.file, 4);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(systemSteps()->openFile(path.c_str()), 0) << "the system's reader is not given it";
    ReferenceFrames reference = loadReference(clip.reference, clip.width, clip.height);
    auto library = platformLibrary();
    ASSERT_TRUE(openClip(*library, path));
    Picture picture;
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < kClipFrames; ++index) {
            ASSERT_TRUE(library->decode(index, picture)) << "frame " << index << ", round " << round;
            EXPECT_EQ(meanError(ShownFrame(picture), reference, index), 0) << "frame " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, FlippedIndexEntry,
                         testing::Values(FlippedIndexCase{"raw24-bottomup.avi", "palette.bgr", 50, 30},
                                         FlippedIndexCase{"mpeg4.avi", "mpeg4.bgr", 48, 32},
                                         FlippedIndexCase{"h264.avi", "h264.bgr", 48, 32}),
                         [](const testing::TestParamInfo<FlippedIndexCase>& info) {
                             const std::string name = info.param.file;
                             return name.substr(0, name.find_first_of("-."));
                         });

// The built-in decoders report every broken block of a damaged clip, and FFmpeg its fatal errors: none of it may
// reach the host's standard error.
TEST(VideoLibrary, BuiltInDecodersWriteNothingToStandardError) {
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string path = std::string(folder) + "orbfx-standard-error.txt";
    std::fflush(stderr);
    const int kept = _dup(2);
    const int file = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(file, 0);
    _dup2(file, 2);
    {
        auto library = platformLibrary();
        av_log(nullptr, AV_LOG_FATAL, "a fatal error\n");
        if (openClip(*library, kClipDir + "damaged-h264.avi")) {
            Picture picture;
            for (int index = 0; index < kClipFrames; ++index) library->decode(index, picture);
        }
    }
    std::fflush(stderr);
    _dup2(kept, 2);
    _close(file);
    _close(kept);
    std::ifstream written(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    written.close();
    std::remove(path.c_str());
    EXPECT_EQ(text, "");
}

TEST(VideoLibrary, FileThatIsNoAviOrIsMissingFailsToOpenWithTheSystemsErrorCode) {
    auto library = platformLibrary();
    for (const char* name : {"garbage.avi", "missing.avi"}) {
        ClipFacts facts;
        OpenFailure failure;
        EXPECT_FALSE(library->open((kClipDir + name).c_str(), facts, failure)) << name;
        EXPECT_EQ(failure.step, OpenStep::File) << name;
        EXPECT_LT(failure.systemError, 0) << name << ": the library's codes are failure results";
        EXPECT_LE(failure.systemText.size(), 259u);
    }
    // The same object opens the next clip as if nothing had failed.
    EXPECT_TRUE(openClip(*library, kClipDir + "raw24-bottomup.avi"));
}

TEST(VideoLibrary, ErrorTextIsTheSystemsTextOrEmpty) {
    auto library = systemSteps();
    std::string text = library->errorText(ERROR_FILE_NOT_FOUND);
    EXPECT_NE(text.find("not found"), std::string::npos) << text;
    EXPECT_LE(text.size(), 259u);
    EXPECT_EQ(library->errorText(0x2FFFFFFF), "");
}

TEST(VideoLibrary, AudioOnlyClipHasNoVideoStream) {
    auto library = systemSteps();
    ASSERT_EQ(library->openFile((kClipDir + "audio-only.avi").c_str()), 0);
    EXPECT_FALSE(library->openVideoStream());
    uint32_t codec = 0;
    EXPECT_FALSE(library->readStreamInfo(&codec));
    EXPECT_FALSE(library->openDecoder(nullptr));
}

TEST(VideoLibrary, FramesOutsideTheClipAreNotDelivered) {
    auto library = systemSteps();
    ASSERT_EQ(library->openFile((kClipDir + "raw24-bottomup.avi").c_str()), 0);
    ASSERT_TRUE(library->openVideoStream());
    ASSERT_TRUE(library->openDecoder(nullptr));
    EXPECT_EQ(library->decodeFrame(kClipFrames + 5), nullptr);
    EXPECT_EQ(library->decodeFrame(-1), nullptr);
    EXPECT_NE(library->decodeFrame(kClipFrames - 1), nullptr);
}

TEST(VideoLibrary, OpensOnAFreshThreadAndDecodesOnAnother) {
    // Clips are opened from the settings window's thread, the render thread or the settings loader, none of
    // which need have prepared itself for the library's components.
    auto library = systemSteps();
    bool opened = false;
    std::thread opener([&] {
        opened = library->openFile((kClipDir + "cinepak.avi").c_str()) == 0 && library->openVideoStream() &&
                 library->openDecoder(nullptr);
    });
    opener.join();
    ASSERT_TRUE(opened);
    std::thread render([&] { EXPECT_NE(library->decodeFrame(3), nullptr); });
    render.join();
}

bool canOpen(const std::string& path, DWORD access) {
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

TEST(VideoLibrary, OpenClipMayBeReadButNotWrittenByOthersUntilReleased) {
    const std::string path = kClipDir + "raw24-bottomup.avi";
    auto library = systemSteps();
    ASSERT_EQ(library->openFile(path.c_str()), 0);
    ASSERT_TRUE(library->openVideoStream());
    ASSERT_TRUE(library->openDecoder(nullptr));
    EXPECT_TRUE(canOpen(path, GENERIC_READ));
    EXPECT_FALSE(canOpen(path, GENERIC_WRITE));
    library->close();
    EXPECT_TRUE(canOpen(path, GENERIC_WRITE));

    ASSERT_EQ(library->openFile(path.c_str()), 0);
    ASSERT_TRUE(library->openVideoStream());
    library.reset();  // destroying the library releases what is open
    EXPECT_TRUE(canOpen(path, GENERIC_WRITE));
}

}  // namespace
