// PNG files read back: chunks, checksums, and the pixels after inflating and undoing the row filter, for the
// stored and the compressed form.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/refhost/png_writer.h"

namespace {

// The bytes go through uint8_t because char may be signed: a byte of 0x80 or more would otherwise
// widen to a negative number and fill the upper bits. The bytes 00 00 01 2C give 300.
uint32_t bigEndian(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
           static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// The pixels of an 8-bit RGB PNG as 0x00RRGGBB, checking every chunk's CRC; empty on any fault.
std::vector<int> readPng(const std::string& path, int* width, int* height) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string png = bytes.str();
    // The signature holds no zero byte, so comparing it as a C string covers all eight bytes.
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
    std::string idat;
    // Twelve bytes is the smallest chunk: length, type and checksum of four each around no data.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = bigEndian(png, at);
        const std::string type = png.substr(at + 4, 4);
        const auto* typeAndData = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        // The checksum covers the type and the data but not the length field, hence length + 4,
        // and it stands right after the data.
        if (crc32(0, typeAndData, length + 4) != bigEndian(png, at + 8 + length)) return {};
        if (type == "IHDR") {
            *width = static_cast<int>(bigEndian(png, at + 8));
            *height = static_cast<int>(bigEndian(png, at + 12));
        } else if (type == "IDAT") {
            // One zlib stream may be spread over several IDAT chunks, so the pieces are joined
            // before inflating.
            idat += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // A row is one filter byte and three bytes a pixel, 16 bytes for a width of 5. The size comes
    // from IHDR, which has to be read by now.
    const size_t stride = 1 + 3 * static_cast<size_t>(*width);
    std::vector<uint8_t> raw(stride * *height);
    // This goes in as the room available and comes back as the bytes produced. Too much data fails
    // the call, and too little is caught by comparing the lengths.
    uLongf rawLength = raw.size();
    if (uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
        rawLength != raw.size()) {
        return {};
    }
    std::vector<int> pixels;
    for (int y = 0; y < *height; ++y) {
        uint8_t* row = raw.data() + y * stride;
        if (row[0] > 1) return {};  // none or Sub
        for (size_t i = 1; i < stride; ++i) {
            // Sub stores the difference from the same colour of the pixel to the left, modulo 256.
            // Going left to right in place means row[i - 3] is already restored: 250 followed by a
            // stored 10 gives 260, which is 4. The first pixel has no left neighbour and stays as
            // it is.
            if (row[0] == 1 && i > 3) row[i] = static_cast<uint8_t>(row[i] + row[i - 3]);
        }
        for (int x = 0; x < *width; ++x) pixels.push_back(row[1 + 3 * x] << 16 | row[2 + 3 * x] << 8 | row[3 + 3 * x]);
    }
    return pixels;
}

TEST(PngWriter, StoredAndCompressedFilesHoldTheFrame) {
    // The fixed seed gives the same noise on each run, so the size comparison at the end is
    // repeatable.
    std::mt19937 random(3);
    const std::string path = testing::TempDir() + "png_writer_test.png";
    std::vector<std::streamoff> fileSizes;
    for (const bool compress : {false, true}) {
        // One writer serves all three sizes in turn, so anything it keeps from one frame must not
        // show in the next.
        PngWriter writer(compress);
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {300, 200}}) {
            std::vector<int> frame(static_cast<size_t>(width) * height);
            for (size_t i = 0; i < frame.size(); ++i) {
                // smooth ramps with noise in some rows, and bits 24-31 set, which must not reach the file
                frame[i] = static_cast<int>((i / width % 3 == 0 ? random() : i * 0x010203u) | 0xAB000000u);
            }
            std::string error;
            // The same path is written six times, so replacing has to be allowed.
            ASSERT_TRUE(writer.write(path, frame.data(), width, height, Overwrite::Replace, &error)) << error;
            int readWidth = 0, readHeight = 0;
            const std::vector<int> pixels = readPng(path, &readWidth, &readHeight);
            ASSERT_EQ(readWidth, width);
            ASSERT_EQ(readHeight, height);
            for (int& p : frame) p &= 0xFFFFFF;
            EXPECT_EQ(pixels, frame) << (compress ? "compressed " : "stored ") << width << "x" << height;
        }
        // Opening at the end makes the position the file's size. The last frame written was the
        // 300x200 one, in both modes.
        fileSizes.push_back(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
    }
    // The pixels are 180000 bytes. Noise fills 67 of the 200 rows, about 60000 bytes that hardly
    // shrink, so getting below half depends on the ramps nearly vanishing.
    EXPECT_LT(fileSizes[1], fileSizes[0] / 2);  // the ramps deflate well once filtered
    std::string error;
    // An empty picture is refused on its size, with no pixels to read.
    EXPECT_FALSE(PngWriter(true).write(testing::TempDir() + "x.png", nullptr, 0, 0, Overwrite::Replace, &error));
    EXPECT_NE(error.find("no picture to write (0x0)"), std::string::npos) << error;
}

}  // namespace
