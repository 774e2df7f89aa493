// Writes 8-bit run-length encoded AVI clips (the installed ffmpeg tool has no encoder for them). Every
// `keyInterval`-th frame is a key frame coding every row; the frames between code only the lower half of the
// picture and end the bitmap early, so their upper half is what the last key frame left there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IndexedPicture {
    std::vector<uint8_t> indices;  // width × height palette indices, rows top row first
    std::vector<uint8_t> palette;  // 256 entries of blue, green, red, unused
};

// A frame numbered `emptyFrame` is written as an empty chunk: a frame dropped at capture, shown by repeating
// the one before.
bool writeRleClip(const std::string& path, int width, int height, const std::vector<IndexedPicture>& frames,
                  int keyInterval, int emptyFrame = -1);
// The row (top row first) from which frames between key frames are coded.
inline int firstDeltaRow(int height) { return height / 2; }
