/*
 * Makes a palette and a row of index pictures in memory and hands them to writeRleClip, whose
 * result it returns.
 */
#include "tests/fuzz/tiny_clips.h"

#include <vector>

#include "tests/aviplayer_ffmpeg/rle_clip_writer.h"

bool writeTinyRleClip(const std::string& path, int width, int height, int frames) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 256; ++i) {
        // Four bytes an entry; the cast keeps the low eight bits, so i * 3 wraps: entry 100 gets
        // 300 - 256 = 44.
        palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0});
    }
    std::vector<IndexedPicture> pictures;
    for (int f = 0; f < frames; ++f) {
        IndexedPicture picture{{}, palette};
        for (int i = 0; i < width * height; ++i) {
            // Runs of two or three equal indices, shifting from frame to frame.
            picture.indices.push_back(static_cast<uint8_t>((i + f) / (2 + i % 2) * 37));
        }
        pictures.push_back(std::move(picture));
    }
    return writeRleClip(path, width, height, pictures, 2);
}
