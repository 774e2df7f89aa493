#include "aviplayer/avi_index_check.h"

#include <algorithm>
#include <vector>

#include "aviplayer/riff_chunk.h"

namespace {

// The header list is read whole; one larger than this is no header a clip maker writes.
constexpr int64_t kMaxHeaderListBytes = int64_t{1} << 20;
constexpr int64_t kIndexBlockBytes = 64 * 1024;
constexpr int kMaxStreams = 100;  // a chunk id has two digits for its stream
// The layout of an OpenDML index: its header (entry size in 32-bit words, sub-type, type, entries in use, the
// chunk id it indexes, then 12 bytes: a chunk index's base offset and a reserved word), then its entries.
constexpr int64_t kOpenDmlHeaderBytes = 24;
constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;
constexpr uint32_t kNonKeyFrameBit = 0x80000000u;

uint32_t le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint64_t le64(const uint8_t* bytes) { return le32(bytes) | uint64_t{le32(bytes + 4)} << 32; }

class IndexCheck {
public:
    IndexCheck(const FileReadAt& readAt, int64_t fileBytes) : readAt_(readAt), fileBytes_(fileBytes) {}

    bool run();

private:
    bool readExactly(int64_t position, uint8_t* buffer, int64_t size) const {
        if (position < 0 || size < 0 || position > fileBytes_ - size) return false;
        while (size > 0) {
            const int64_t got = readAt_(position, buffer, size);
            if (got <= 0) return false;
            position += got;
            buffer += got;
            size -= got;
        }
        return true;
    }
    bool readHeaderList(int64_t begin, int64_t end);
    // Whether the chunk at `position` lies within the file with the id and data size an entry states.
    bool chunkStoredAs(int64_t position, uint32_t id, uint32_t size) const;
    bool streamNamed(uint32_t id) const;
    bool idx1Fits() const;
    bool openDmlIndexFits(int64_t position, int depth) const;

    const FileReadAt& readAt_;
    int64_t fileBytes_;
    int streams_ = 0;
    int64_t moviStart_ = -1;  // where the frame list's type ("movi") stands, from which idx1 counts its offsets
    int64_t idx1Start_ = -1;
    int64_t idx1Bytes_ = 0;
    std::vector<int64_t> superIndexes_;  // each stream's OpenDML index chunk ("indx")
};

bool IndexCheck::streamNamed(uint32_t id) const {
    const int tens = int(id & 0xFF) - '0';
    const int units = int(id >> 8 & 0xFF) - '0';
    return tens >= 0 && tens <= 9 && units >= 0 && units <= 9 && tens * 10 + units < streams_;
}

bool IndexCheck::chunkStoredAs(int64_t position, uint32_t id, uint32_t size) const {
    uint8_t header[kChunkHeaderBytes];
    return position >= 0 && int64_t{size} <= fileBytes_ - kChunkHeaderBytes - position &&
           readExactly(position, header, kChunkHeaderBytes) && le32(header) == id && le32(header + 4) == size;
}

// Counts the streams and finds their OpenDML indexes in the header list [begin, end).
bool IndexCheck::readHeaderList(int64_t begin, int64_t end) {
    if (end - begin > kMaxHeaderListBytes) return false;
    std::vector<uint8_t> list(static_cast<size_t>(end - begin));
    if (!readExactly(begin, list.data(), end - begin)) return false;
    for (size_t offset = 4; offset + kChunkHeaderBytes <= list.size();) {  // past the list's type
        const uint8_t* chunk = &list[offset];
        const size_t size = le32(chunk + 4);
        if (size > list.size() - offset - kChunkHeaderBytes) return false;
        if (hasTag(chunk, "LIST") && size >= 4 && hasTag(chunk + 8, "strl")) {
            ++streams_;
            const size_t streamEnd = offset + kChunkHeaderBytes + size;
            for (size_t inner = offset + kListHeaderBytes; inner + kChunkHeaderBytes <= streamEnd;) {
                const size_t innerSize = le32(&list[inner + 4]);
                if (innerSize > streamEnd - inner - kChunkHeaderBytes) return false;
                if (hasTag(&list[inner], "indx")) superIndexes_.push_back(begin + int64_t(inner));
                inner += kChunkHeaderBytes + innerSize + (innerSize & 1);
            }
        }
        offset += kChunkHeaderBytes + size + (size & 1);
    }
    return streams_ <= kMaxStreams;
}

bool IndexCheck::idx1Fits() const {
    // Entries of 16 bytes: chunk id, flags, offset and data size. Offsets count from the frame list's type, or
    // from the file's start in files whose first entry points there.
    constexpr int64_t kEntryBytes = 16;
    const int64_t entries = idx1Bytes_ / kEntryBytes;
    std::vector<uint8_t> block(kIndexBlockBytes);
    int64_t base = moviStart_;
    for (int64_t first = 0; first < entries; first += kIndexBlockBytes / kEntryBytes) {
        const int64_t count = std::min(entries - first, kIndexBlockBytes / kEntryBytes);
        if (!readExactly(idx1Start_ + first * kEntryBytes, block.data(), count * kEntryBytes)) return false;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* entry = &block[size_t(i * kEntryBytes)];
            const uint32_t id = le32(entry);
            const bool record = hasTag(entry, "rec ");
            if (!record && !streamNamed(id)) return false;
            const uint32_t storedId = record ? le32(reinterpret_cast<const uint8_t*>("LIST")) : id;
            const int64_t offset = le32(entry + 8);
            const uint32_t size = le32(entry + 12);
            if (first + i == 0 && !chunkStoredAs(base + offset, storedId, size)) base = 0;
            if (!chunkStoredAs(base + offset, storedId, size)) return false;
        }
    }
    return true;
}

// An OpenDML index at `position`: of indexes (a stream's super index) or of chunks (each entry's offset pointing at
// the chunk's data, from the index's base offset).
bool IndexCheck::openDmlIndexFits(int64_t position, int depth) const {
    uint8_t header[kChunkHeaderBytes + kOpenDmlHeaderBytes];
    if (!readExactly(position, header, sizeof(header))) return false;
    const int64_t chunkBytes = le32(header + 4);
    const uint8_t* fields = header + kChunkHeaderBytes;
    const int64_t longsPerEntry = fields[0] | fields[1] << 8;
    const uint8_t type = fields[3];
    const int64_t entries = le32(fields + 4);
    const uint32_t indexedId = le32(fields + 8);
    const int64_t entryBytes = 4 * longsPerEntry;
    if (!streamNamed(indexedId) || fields[2] != 0 || (type != kIndexOfIndexes && type != kIndexOfChunks) ||
        entryBytes != (type == kIndexOfIndexes ? 16 : 8) || entries * entryBytes > chunkBytes - kOpenDmlHeaderBytes ||
        chunkBytes > fileBytes_ - kChunkHeaderBytes - position) {
        return false;
    }
    const uint64_t base = le64(fields + 12);
    if (type == kIndexOfChunks && base > uint64_t(fileBytes_)) return false;
    std::vector<uint8_t> block(kIndexBlockBytes);
    const int64_t entriesStart = position + kChunkHeaderBytes + kOpenDmlHeaderBytes;
    for (int64_t first = 0; first < entries; first += kIndexBlockBytes / entryBytes) {
        const int64_t count = std::min(entries - first, kIndexBlockBytes / entryBytes);
        if (!readExactly(entriesStart + first * entryBytes, block.data(), count * entryBytes)) return false;
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* entry = &block[size_t(i * entryBytes)];
            if (type == kIndexOfIndexes) {
                // A super index lists chunk indexes only.
                const uint64_t offset = le64(entry);
                if (depth > 0 || offset > uint64_t(fileBytes_) || !openDmlIndexFits(int64_t(offset), depth + 1)) {
                    return false;
                }
                uint8_t id[4];
                if (!readExactly(int64_t(offset), id, 4) || id[0] != 'i' || id[1] != 'x') return false;
            } else {
                const uint32_t size = le32(entry + 4) & ~kNonKeyFrameBit;
                if (!chunkStoredAs(int64_t(base) + le32(entry) - kChunkHeaderBytes, indexedId, size)) return false;
            }
        }
    }
    return true;
}

bool IndexCheck::run() {
    uint8_t riff[kListHeaderBytes];
    if (!readExactly(0, riff, kListHeaderBytes) || !hasTag(riff, "RIFF") || !hasTag(riff + 8, "AVI ")) return true;
    const int64_t riffEnd = std::min(fileBytes_, kChunkHeaderBytes + int64_t{le32(riff + 4)});
    for (int64_t offset = kListHeaderBytes; offset + kListHeaderBytes <= riffEnd;) {
        uint8_t chunk[kListHeaderBytes];
        // A walk that lands on no chunk (bytes inserted or lost before it) cannot tell where the index is.
        if (!readExactly(offset, chunk, kListHeaderBytes) || !printableId(chunk)) return false;
        const int64_t size = le32(chunk + 4);
        // Only the frame list may run past the file's end (a recording cut short); any other chunk that does is
        // frame data read as a chunk, where the walk went astray (bytes inserted or lost before it).
        const bool frameList = hasTag(chunk, "LIST") && hasTag(chunk + 8, "movi");
        if (!frameList && size > fileBytes_ - kChunkHeaderBytes - offset) return false;
        const int64_t end = std::min(riffEnd, offset + kChunkHeaderBytes + size);
        if (hasTag(chunk, "LIST") && hasTag(chunk + 8, "hdrl") && !readHeaderList(offset + kChunkHeaderBytes, end)) {
            return false;
        }
        if (hasTag(chunk, "LIST") && hasTag(chunk + 8, "movi") && moviStart_ < 0) moviStart_ = offset + kChunkHeaderBytes;
        if (hasTag(chunk, "idx1")) {
            idx1Start_ = offset + kChunkHeaderBytes;
            idx1Bytes_ = end - idx1Start_;
        }
        offset += kChunkHeaderBytes + size + (size & 1);
    }
    if (idx1Start_ >= 0 && (moviStart_ < 0 || !idx1Fits())) return false;
    for (int64_t superIndex : superIndexes_) {
        if (!openDmlIndexFits(superIndex, 0)) return false;
    }
    return true;
}

}  // namespace

bool aviIndexesFit(const FileReadAt& readAt, int64_t fileBytes) { return IndexCheck(readAt, fileBytes).run(); }
