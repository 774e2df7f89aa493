// The look at an AVI header that keeps damaged files away from a system library that would crash on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aviplayer/avi_header_check.h"
#include "aviplayer/avi_index_check.h"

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

namespace {

void append64(Bytes& bytes, uint64_t value) {
    append32(bytes, static_cast<uint32_t>(value));
    append32(bytes, static_cast<uint32_t>(value >> 32));
}

size_t find(const Bytes& bytes, const std::string& tag, size_t from = 0) {
    const auto at = std::search(bytes.begin() + from, bytes.end(), tag.begin(), tag.end());
    return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin());
}

constexpr int kFrames = 4;
constexpr uint32_t kFrameBytes = 21;  // odd: each chunk is padded

// A clip of one video stream of kFrames chunks (and an audio stream with one chunk), indexed by idx1 and, with
// `openDml`, by a super index in the stream's header pointing at a chunk index at the end of the frames.
Bytes indexedClip(bool openDml) {
    std::vector<Bytes> frames;
    for (int i = 0; i < kFrames; ++i) frames.push_back(chunk("00dc", Bytes(kFrameBytes, uint8_t(i))));
    frames.push_back(chunk("01wb", Bytes(8)));
    const Bytes superIndexPlaceholder = chunk("indx", Bytes(24 + 16));
    Bytes video = list("LIST", "strl", {chunk("strh", Bytes(56)), chunk("strf", Bytes(40))});
    if (openDml) video = list("LIST", "strl", {chunk("strh", Bytes(56)), chunk("strf", Bytes(40)), superIndexPlaceholder});
    const Bytes audio = list("LIST", "strl", {chunk("strh", Bytes(56)), chunk("strf", Bytes(18))});
    const Bytes header = list("LIST", "hdrl", {chunk("avih", Bytes(56)), video, audio});
    // The chunk index goes after the frames in the frame list; its entries are filled in below.
    Bytes chunkIndex;
    if (openDml) chunkIndex = chunk("ix00", Bytes(24 + 8 * kFrames));
    std::vector<Bytes> moviChildren = frames;
    if (openDml) moviChildren.push_back(chunkIndex);
    const Bytes movi = list("LIST", "movi", moviChildren);
    const Bytes idx1Placeholder = chunk("idx1", Bytes(16 * (kFrames + 1)));
    Bytes file = list("RIFF", "AVI ", {header, movi, idx1Placeholder});

    // The frame list's children, in order: the frames, the audio chunk, the chunk index.
    const size_t moviType = find(file, "movi");
    const auto framePosition = [&](int frame) { return moviType + 4 + size_t(frame) * (8 + kFrameBytes + 1); };
    const size_t audioPosition = framePosition(kFrames);
    Bytes idx1;
    for (int frame = 0; frame < kFrames; ++frame) {
        idx1.insert(idx1.end(), {'0', '0', 'd', 'c'});
        append32(idx1, 0x10);  // key frame
        append32(idx1, uint32_t(framePosition(frame) - moviType));
        append32(idx1, kFrameBytes);
    }
    idx1.insert(idx1.end(), {'0', '1', 'w', 'b'});
    append32(idx1, 0x10);
    append32(idx1, uint32_t(audioPosition - moviType));
    append32(idx1, 8);
    std::copy(idx1.begin(), idx1.end(), file.begin() + find(file, "idx1") + 8);
    if (openDml) {
        const size_t ix = audioPosition + 8 + 8;
        Bytes fields = {2, 0, 0, 1};  // 2 words an entry, no sub-type, an index of chunks
        append32(fields, kFrames);
        fields.insert(fields.end(), {'0', '0', 'd', 'c'});
        append64(fields, 0);  // base offset: entries count from the file's start
        append32(fields, 0);
        for (int frame = 0; frame < kFrames; ++frame) {
            append32(fields, uint32_t(framePosition(frame) + 8));  // points at the data
            append32(fields, kFrameBytes);
        }
        std::copy(fields.begin(), fields.end(), file.begin() + ix + 8);
        Bytes super = {4, 0, 0, 0};  // 4 words an entry, an index of indexes
        append32(super, 1);
        super.insert(super.end(), {'0', '0', 'd', 'c'});
        append32(super, 0);
        append64(super, 0);
        append64(super, ix);
        append32(super, uint32_t(24 + 8 * kFrames + 8));
        append32(super, kFrames);
        std::copy(super.begin(), super.end(), file.begin() + find(file, "indx") + 8);
    }
    return file;
}

FileReadAt readerOf(const Bytes& file) {
    return [&file](int64_t position, uint8_t* buffer, int64_t size) -> int64_t {
        if (position >= int64_t(file.size())) return 0;
        const int64_t got = std::min<int64_t>(size, int64_t(file.size()) - position);
        std::memcpy(buffer, file.data() + position, size_t(got));
        return got;
    };
}

struct IndexCase {
    const char* what;
    bool openDml;
    std::function<void(Bytes&)> damage;
    bool fits;
};

// idx1 entry `entry` (16 bytes each).
uint8_t* idx1Entry(Bytes& file, int entry) { return &file[find(file, "idx1") + 8 + 16 * size_t(entry)]; }
// The chunk index's entry `entry` (8 bytes each, after the 24 bytes of its header).
uint8_t* chunkIndexEntry(Bytes& file, int entry) { return &file[find(file, "ix00") + 8 + 24 + 8 * size_t(entry)]; }

}  // namespace

TEST(AviIndexCheck, EveryEntryMustNameAStreamAndTheChunkStoredWhereItPoints) {
    const auto insertIntoFrame = [](Bytes& file) {
        // Bytes inserted into the second frame: the chunks after it, and both indexes, no longer meet.
        const size_t second = find(file, "00dc", find(file, "movi")) + 8 + kFrameBytes + 1;
        file.insert(file.begin() + second + 12, 4, 0xEE);
    };
    const std::vector<IndexCase> cases = {
        {"well formed", false, [](Bytes&) {}, true},
        {"well formed with OpenDML indexes", true, [](Bytes&) {}, true},
        {"idx1 entry naming stream 10", false, [](Bytes& f) { idx1Entry(f, 2)[0] = '1'; }, false},
        {"idx1 entry naming stream 02 of two", false, [](Bytes& f) { idx1Entry(f, 2)[1] = '2'; }, false},
        {"idx1 entry whose id is no stream's", false, [](Bytes& f) { idx1Entry(f, 1)[0] = 'x'; }, false},
        {"idx1 entry past the file's end", false, [](Bytes& f) { idx1Entry(f, 3)[11] = 0x7F; }, false},
        {"idx1 entry one byte too long", false, [](Bytes& f) { ++idx1Entry(f, 1)[12]; }, false},
        {"idx1 entry pointing between chunks", false, [](Bytes& f) { idx1Entry(f, 1)[8] += 2; }, false},
        {"bytes inserted into a frame", false, insertIntoFrame, false},
        {"bytes inserted into a frame, OpenDML", true, insertIntoFrame, false},
        {"bytes inserted into a frame, the walk landing on frame data that reads as a large chunk", false,
         [](Bytes& f) {
             const size_t landing = find(f, "idx1");  // where the walk lands once 16 bytes come before
             const size_t second = find(f, "00dc", find(f, "movi")) + 8 + kFrameBytes + 1;
             f.insert(f.begin() + second + 12, 16, 0xEE);
             std::memcpy(&f[landing], "abcd\xFF\xFF\xFF\x7F", 8);
         },
         false},
        {"chunk index entry past the end", true, [](Bytes& f) { chunkIndexEntry(f, 2)[3] = 0x40; }, false},
        {"chunk index with a moved base", true, [](Bytes& f) { f[find(f, "ix00") + 8 + 12] = 2; }, false},
        {"chunk index entry marked non-key", true, [](Bytes& f) { chunkIndexEntry(f, 1)[7] |= 0x80; }, true},
        {"chunk index counting more entries than it holds", true,
         [](Bytes& f) { f[find(f, "ix00") + 8 + 4] = 200; }, false},
        {"super index pointing past the end", true, [](Bytes& f) { f[find(f, "indx") + 8 + 24 + 6] = 1; }, false},
        {"super index pointing at a frame", true,
         [](Bytes& f) {
             Bytes offset;
             append64(offset, find(f, "00dc", find(f, "movi")));
             std::copy(offset.begin(), offset.end(), f.begin() + find(f, "indx") + 8 + 24);
         },
         false},
        {"no idx1 (hidden as padding)", false, [](Bytes& f) { std::memcpy(&f[find(f, "idx1")], "JUNK", 4); }, true},
        {"not an AVI file", false, [](Bytes& f) { f.assign(4096, 'x'); }, true},
    };
    for (const IndexCase& c : cases) {
        Bytes file = indexedClip(c.openDml);
        ASSERT_TRUE(aviIndexesFit(readerOf(file), int64_t(file.size()))) << "the fixture itself";
        c.damage(file);
        EXPECT_EQ(aviIndexesFit(readerOf(file), int64_t(file.size())), c.fits) << c.what;
    }
}

TEST(AviIndexCheck, FileCutShortOfItsIndexedChunksFails) {
    const Bytes file = indexedClip(true);
    // Cut inside the last frame chunk: the index (read from the full bytes) points beyond the file's end.
    const int64_t cut = int64_t(find(file, "01wb")) - 4;
    EXPECT_FALSE(aviIndexesFit(readerOf(file), cut));
}
