// Decoded pictures reach the player's pixels with exactly the pixels of FFmpeg's converter in its exact mode,
// whichever way they take: our row kernels (every version) or the converter itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "aviplayer/ffmpeg/frame_bitmap.h"
#include "aviplayer/kernels/yuv_to_rgb_kernels.h"

namespace {

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

Frame pictureOf(AVPixelFormat format, int width, int height) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

// Every byte of every plane drawn at random, the padding past each row included.
Frame randomPicture(AVPixelFormat format, int width, int height, std::mt19937& random) {
    Frame frame = pictureOf(format, width, height);
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const int rows = plane == 1 || plane == 2 ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
        for (int64_t i = 0; i < int64_t{rows} * frame->linesize[plane]; ++i) {
            frame->data[plane][i] = static_cast<uint8_t>(random());
        }
    }
    return frame;
}

// The converter's exact pixels, bits 24-31 cleared as the player keeps them.
std::vector<uint32_t> convertedByFfmpeg(const AVFrame& frame) {
    SwsContext* scaler = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                        frame.width, frame.height, AV_PIX_FMT_BGR0,
                                        SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    std::vector<uint32_t> pixels(size_t(frame.width) * frame.height);
    uint8_t* const destination[4] = {reinterpret_cast<uint8_t*>(pixels.data())};
    const int stride[4] = {4 * frame.width};
    EXPECT_GT(sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, destination, stride), 0);
    sws_freeContext(scaler);
    for (uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
    return pixels;
}

// Every U and V pair with every Y: each 2 × 2 block shares one chroma sample, U along the row, V down the
// column; its four lumas and the band of 512 rows it lies in give Y.
Frame colourCube(AVPixelFormat format) {
    constexpr int kWidth = 512, kHeight = 512 * 64;
    Frame frame = pictureOf(format, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            frame->data[0][int64_t{y} * frame->linesize[0] + x] = static_cast<uint8_t>(4 * (y / 512) + 2 * (y % 2) + x % 2);
        }
    }
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            frame->data[1][int64_t{y} * frame->linesize[1] + x] = static_cast<uint8_t>(x);
            frame->data[2][int64_t{y} * frame->linesize[2] + x] = static_cast<uint8_t>(y % 256);
        }
    }
    return frame;
}

TEST(YuvToRgbKernels, EveryVersionGivesTheConvertersPixelsForEveryColour) {
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        const Frame cube = colourCube(format);
        ASSERT_TRUE(cube);
        const std::vector<uint32_t> expected = convertedByFfmpeg(*cube);
        const YuvToRgbCoefficients coefficients = yuvToRgbCoefficients(format == AV_PIX_FMT_YUVJ420P);
        for (const auto& version : kYuvToRgbRowVersions) {
            if (!cpuRuns(version.needs)) continue;
            std::vector<uint32_t> pixels(expected.size());
            for (int y = 0; y < cube->height; ++y) {
                version.kernels(cube->data[0] + int64_t{y} * cube->linesize[0],
                                cube->data[1] + int64_t{y / 2} * cube->linesize[1],
                                cube->data[2] + int64_t{y / 2} * cube->linesize[2],
                                pixels.data() + int64_t{y} * cube->width, cube->width, coefficients);
            }
            ASSERT_TRUE(pixels == expected) << version.name;
        }
    }
}

TEST(FrameBitmap, PicturesConvertStraightToTheConvertersPixels) {
    // The row kernels' formats at even sizes, odd sizes (the converter's own way), and formats they leave to it.
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12, AV_PIX_FMT_BGR24};
    const struct {
        int width, height;
    } sizes[] = {{2, 2}, {38, 6}, {1920, 1080}, {37, 6}, {38, 7}, {1, 1}, {33, 17}};
    std::mt19937 random(5);
    FrameBitmap bitmap;
    for (const AVPixelFormat format : formats) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            const Frame picture = randomPicture(format, size.width, size.height, random);
            ASSERT_TRUE(picture);
            ASSERT_TRUE(bitmap.prepare(size.width, size.height, 32));
            std::vector<uint32_t> pixels(size_t(size.width) * size.height, 0xFFFFFFFF);
            ASSERT_TRUE(bitmap.convertInto(*picture, FramePixels{pixels.data(), size.width, size.height}));
            EXPECT_TRUE(pixels == convertedByFfmpeg(*picture));
        }
    }
}

}  // namespace
