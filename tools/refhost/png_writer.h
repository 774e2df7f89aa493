// Writes frames (0x00RRGGBB pixels, top row first) as 8-bit RGB PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Keeps its buffers from one file to the next, so that writing a sequence of frames of one size allocates
// nothing after the first.
class PngWriter {
public:
    // False when the file cannot be written. The file appears under its name only once complete.
    bool write(const char* path, const int* pixels, int width, int height);

private:
    std::vector<uint8_t> raw_, png_;
    std::string partial_;
};

bool writePng(const std::string& path, const int* pixels, int width, int height);
