// Writes frames (0x00RRGGBB pixels, top row first) as 8-bit RGB PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/refhost/replacing_file.h"

// Keeps its buffers from one file to the next, so that writing a sequence of frames of one size allocates
// nothing after the first.
class PngWriter {
public:
    // Compressed files need zlib (present on Linux); without it, or when not asked for, the image data is
    // stored uncompressed, which any PNG reader takes and costs no time.
    explicit PngWriter(bool compress = false);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // False with `error` set when the file cannot be written. The file appears under its name only once complete.
    bool write(const std::string& path, const int* pixels, int width, int height, Overwrite overwrite,
               std::string* error);

private:
    bool compress_;
    void* deflater_ = nullptr;  // zlib's stream, kept between files
    std::vector<uint8_t> raw_, png_;
};

bool writePng(const std::string& path, const int* pixels, int width, int height);
