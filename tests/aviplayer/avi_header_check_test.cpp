// The look at an AVI header that keeps damaged files away from a system library that would crash on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aviplayer/avi_header_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append32(Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

Bytes chunkWithSize(const std::string& tag, uint32_t size, const Bytes& payload) {
    Bytes bytes(tag.begin(), tag.end());
    append32(bytes, size);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (payload.size() & 1) bytes.push_back(0);
    return bytes;
}

Bytes chunk(const std::string& tag, const Bytes& payload) {
    return chunkWithSize(tag, static_cast<uint32_t>(payload.size()), payload);
}

Bytes list(const std::string& tag, const std::string& type, const std::vector<Bytes>& children) {
    Bytes payload(type.begin(), type.end());
    for (const Bytes& child : children) payload.insert(payload.end(), child.begin(), child.end());
    return chunk(tag, payload);
}

// A file as the clip makers write it: header list, padding, then the frames.
Bytes aviFile(const Bytes& streamExtra, const Bytes& afterHeader = {}) {
    Bytes stream = list("LIST", "strl", {chunk("strh", Bytes(56)), chunk("strf", Bytes(40)), streamExtra});
    Bytes header = list("LIST", "hdrl", {chunk("avih", Bytes(56)), stream});
    Bytes frames = list("LIST", "movi", {chunk("00dc", Bytes(301, 7))});
    std::vector<Bytes> top = {header, chunk("JUNK", Bytes(100))};
    if (!afterHeader.empty()) top.push_back(afterHeader);
    top.push_back(frames);
    return list("RIFF", "AVI ", top);
}

struct HeaderCase {
    const char* what;
    Bytes file;
    int64_t cutTo;  // the file's size when shorter than `file`, else -1
    bool fits;
};

TEST(AviHeaderCheck, ChunksThatOverrunTheirListAreFoundWhereTheSystemReadsThem) {
    const Bytes wellFormed = aviFile(chunk("JUNK", Bytes(33)));
    const Bytes overrunInStream = aviFile(chunkWithSize("JUNK", 0xFFFFFFFF, Bytes(8)));
    const Bytes overrunByOne = aviFile(chunkWithSize("strd", 9, Bytes(8)));
    const Bytes shortList = aviFile(chunkWithSize("LIST", 2, Bytes(2)));
    const Bytes overrunAfterHeader = aviFile({}, chunkWithSize("LIST", 0x7FFFFFF0, Bytes(4, 'I')));
    Bytes frameDamaged = wellFormed;
    std::fill(frameDamaged.end() - 300, frameDamaged.end() - 292, 0xFF);
    const int64_t framesStart = static_cast<int64_t>(wellFormed.size()) - (12 + 8 + 302);
    const std::vector<HeaderCase> cases = {
        {"well formed", wellFormed, -1, true},
        {"damaged frames", frameDamaged, -1, true},
        {"cut among the frames", wellFormed, framesStart + 40, true},
        {"cut inside the header", wellFormed, 100, false},
        {"stream chunk of 4 GiB", overrunInStream, -1, false},
        {"stream chunk one byte too long", overrunByOne, -1, false},
        {"list shorter than its type", shortList, -1, false},
        {"top-level list beyond the file", overrunAfterHeader, -1, false},
        {"not an AVI file", Bytes(4096, 'x'), -1, true},
        {"another RIFF form", list("RIFF", "WAVE", {chunkWithSize("fmt ", 0xFFFFFFFF, {})}), -1, true},
        {"too short for a RIFF header", Bytes{'R', 'I', 'F', 'F'}, -1, true},
    };
    for (const HeaderCase& c : cases) {
        const int64_t fileBytes = c.cutTo >= 0 ? c.cutTo : static_cast<int64_t>(c.file.size());
        EXPECT_EQ(aviHeaderChunksFit(c.file.data(), static_cast<size_t>(fileBytes), fileBytes), c.fits) << c.what;
    }
}

TEST(AviHeaderCheck, ChunksBeyondTheBytesLookedAtAreNotJudged) {
    const Bytes file = aviFile(chunkWithSize("JUNK", 0xFFFFFFFF, Bytes(8)));
    // The damaged chunk follows the file's, the header list's, the main header's, the stream list's and the
    // stream's two headers.
    const size_t damagedChunkAt = 12 + 12 + (8 + 56) + 12 + (8 + 56) + (8 + 40);
    const int64_t fileBytes = static_cast<int64_t>(file.size());
    EXPECT_TRUE(aviHeaderChunksFit(file.data(), damagedChunkAt + 4, fileBytes));
    EXPECT_FALSE(aviHeaderChunksFit(file.data(), damagedChunkAt + 8, fileBytes));
}

}  // namespace
