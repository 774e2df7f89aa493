// Clips for the video library's tests, made at test time with the ffmpeg command-line tool into the build
// folder, files the tests write themselves in a temporary folder removed when the program ends, and pictures to
// compare decoded frames with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aviplayer/platform/bitmap_header.h"

// A picture as three bytes per pixel (blue, green, red), rows top row first, no padding.
struct ClipPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;

    bool operator==(const ClipPicture& other) const {
        return width == other.width && height == other.height && bgr == other.bgr;
    }
};

constexpr int kClipWidth = 64;
constexpr int kClipHeight = 48;
constexpr int kClipFrames = 75;  // 3 seconds at 25 frames per second

// The process's temporary folder, trailing slash included.
const std::string& clipFolder();
// Encodes the test picture source (kClipFrames frames of kClipWidth × kClipHeight at 25 per second) into the
// clip cache as `name` with the given output options. Empty when ffmpeg fails.
std::string makeClip(const std::string& name, const std::string& outputOptions);
// Runs ffmpeg with `arguments` as they stand, writing `name` into the clip cache. Empty on failure.
std::string makeFile(const std::string& name, const std::string& arguments);
bool encoderAvailable(const std::string& encoder);
// Every frame of `path` as ffmpeg decodes it, converted to 24-bit pictures, both done exactly.
std::vector<ClipPicture> framesDecodedByFfmpeg(const std::string& path);
// The source pictures the clips are made from.
std::vector<ClipPicture> sourceFrames();
std::vector<uint8_t> readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The format asking for uncompressed frames of `width` × `height` at `bitCount` bits.
BitmapInfoHeader rgbHeader(int width, int height, int bitCount);
