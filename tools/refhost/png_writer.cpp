#include "tools/refhost/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if FX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

uint32_t crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A chunk is written in place: openChunk keeps eight bytes for its length and type, its data follows, and
// closeChunk fills them in and appends the checksum.
void closeChunk(std::vector<uint8_t>& png, size_t headerAt, const char type[4]) {
    const size_t length = png.size() - headerAt - 8;
    for (int i = 0; i < 4; ++i) {
        png[headerAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        png[headerAt + 4 + i] = static_cast<uint8_t>(type[i]);
    }
    putBigEndian(png, crc32(png.data() + headerAt + 4, length + 4));
}

size_t openChunk(std::vector<uint8_t>& png) {
    const size_t at = png.size();
    png.resize(at + 8);
    return at;
}

// A zlib stream of stored (uncompressed) deflate blocks: simple and fast; the files are for viewing and tests.
void appendZlibStored(std::vector<uint8_t>& out, const std::vector<uint8_t>& raw) {
    out.insert(out.end(), {0x78, 0x01});
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + length);
        at += length;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(out, (b << 16) | a);
}

// A zlib stream made by the kept deflater; false when zlib fails (the caller then stores the data).
bool appendDeflated(std::vector<uint8_t>& out, const std::vector<uint8_t>& raw, void* deflater) {
#if FX_HAVE_ZLIB
    auto* stream = static_cast<z_stream*>(deflater);
    if (deflateReset(stream) != Z_OK) return false;
    const size_t at = out.size();
    out.resize(at + deflateBound(stream, raw.size()));
    stream->next_in = const_cast<Bytef*>(raw.data());
    stream->avail_in = static_cast<uInt>(raw.size());
    stream->next_out = out.data() + at;
    stream->avail_out = static_cast<uInt>(out.size() - at);
    if (deflate(stream, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(at + stream->total_out);
    return true;
#else
    static_cast<void>(out);
    static_cast<void>(raw);
    static_cast<void>(deflater);
    return false;
#endif
}

}  // namespace

PngWriter::PngWriter(bool compress) : compress_(compress) {
#if FX_HAVE_ZLIB
    if (compress_) {
        auto* stream = new z_stream{};
        if (deflateInit(stream, 3) == Z_OK) {  // level 3: most of the gain of higher levels at a fraction of the time
            deflater_ = stream;
        } else {
            delete stream;
        }
    }
#endif
}

PngWriter::~PngWriter() {
#if FX_HAVE_ZLIB
    if (auto* stream = static_cast<z_stream*>(deflater_)) {
        deflateEnd(stream);
        delete stream;
    }
#endif
}

bool PngWriter::write(const std::string& path, const int* pixels, int width, int height, Overwrite overwrite,
                      std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = path + ": no picture to write (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        return false;
    }
    // Compressed rows use the Sub filter (each byte minus the same byte of the pixel to its left), which
    // turns smooth colour runs into small numbers that deflate well.
    const bool compressed = deflater_ != nullptr;
    raw_.clear();
    for (int y = 0; y < height; ++y) {
        raw_.push_back(compressed ? 1 : 0);
        uint32_t left = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = static_cast<uint32_t>(pixels[static_cast<size_t>(y) * width + x]);
            const uint32_t before = compressed ? left : 0;  // each byte minus its own, modulo 256
            raw_.push_back(static_cast<uint8_t>((p >> 16) - (before >> 16)));
            raw_.push_back(static_cast<uint8_t>((p >> 8) - (before >> 8)));
            raw_.push_back(static_cast<uint8_t>(p - before));
            left = p;
        }
    }
    png_.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    size_t chunk = openChunk(png_);
    putBigEndian(png_, static_cast<uint32_t>(width));
    putBigEndian(png_, static_cast<uint32_t>(height));
    png_.insert(png_.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    closeChunk(png_, chunk, "IHDR");
    chunk = openChunk(png_);
    if (!compressed || !appendDeflated(png_, raw_, deflater_)) {
        png_.resize(chunk + 8);
        appendZlibStored(png_, raw_);
    }
    closeChunk(png_, chunk, "IDAT");
    closeChunk(png_, openChunk(png_), "IEND");

    return writeFileReplacing(path, png_.data(), png_.size(), overwrite, error);
}

bool writePng(const std::string& path, const int* pixels, int width, int height) {
    std::string error;
    return PngWriter().write(path, pixels, width, height, Overwrite::Replace, &error);
}
