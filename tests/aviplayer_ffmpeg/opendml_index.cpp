/*
 * Edits an AVI held in memory so that its first stream is found through a two-level OpenDML index.
 * The checks and the reading of idx1 come before the first write, so a refused clip stays
 * untouched. The caller's change then works on the entries, and the counts and sizes written
 * afterwards come from the changed list. In-place writes fill the header's padding, while appends
 * build the new chunk at the end.
 */
#include "opendml_index.h"

#include <algorithm>
#include <string>

namespace {

void appendLe(std::vector<uint8_t>& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

uint32_t readLe32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void writeLe(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

bool indexByOpenDml(std::vector<uint8_t>& bytes, const std::function<void(std::vector<ChunkIndexEntry>&)>& change) {
    const auto at = [&bytes](const char* tag, size_t from = 0) {
        const auto found = std::search(bytes.begin() + from, bytes.end(), tag, tag + 4);
        return found == bytes.end() ? std::string::npos : size_t(found - bytes.begin());
    };
    const size_t movi = at("movi");
    const size_t streamFormat = at("strf");
    // A missing stream format must not reach the second search, as npos is no valid place to start
    // from.
    const size_t room = streamFormat == std::string::npos ? streamFormat : at("JUNK", streamFormat);
    const char idx1Tag[] = "idx1";
    // The last match is taken, since the same four bytes may turn up earlier in picture data.
    const auto idx1Found = std::find_end(bytes.begin(), bytes.end(), idx1Tag, idx1Tag + 4);
    if (movi == std::string::npos || room == std::string::npos || room > movi || idx1Found == bytes.end()) return false;
    const size_t idx1 = size_t(idx1Found - bytes.begin());
    std::vector<ChunkIndexEntry> entries;
    uint32_t chunkId = 0;
    if (idx1 + 8 > bytes.size()) return false;
    const size_t idx1End = std::min<size_t>(bytes.size(), idx1 + 8 + readLe32(bytes, idx1 + 4));
    for (size_t entry = idx1 + 8; entry + 16 <= idx1End; entry += 16) {
        if (bytes[entry] != '0' || bytes[entry + 1] != '0' || bytes[entry + 2] != 'd') continue;
        chunkId = readLe32(bytes, entry);
        // An idx1 offset runs from the movi tag to the chunk's header, and 8 more bytes skip its
        // id and size: movi at 2000 and offset 4 give 2012.
        const uint64_t data = movi + readLe32(bytes, entry + 8) + 8;
        const bool key = readLe32(bytes, entry + 4) & 0x10;
        entries.push_back({uint32_t(data), readLe32(bytes, entry + 12) | (key ? 0 : kNotKeyFrame)});
    }
    change(entries);
    // Only the tag changes; the size kept after it lets a reader step over the old entries.
    std::copy_n("JUNK", 4, bytes.begin() + idx1);

    const size_t chunkIndex = bytes.size();
    bytes.insert(bytes.end(), {'i', 'x', '0', '0'});
    appendLe(bytes, 24 + 8 * entries.size(), 4);
    appendLe(bytes, 2, 2);  // 32-bit words an entry
    bytes.insert(bytes.end(), {0, 1});  // no sub-type; an index of chunks
    appendLe(bytes, entries.size(), 4);
    appendLe(bytes, chunkId, 4);
    appendLe(bytes, 0, 8);  // base offset
    appendLe(bytes, 0, 4);
    for (const ChunkIndexEntry& entry : entries) {
        appendLe(bytes, entry.offset, 4);
        appendLe(bytes, entry.size, 4);
    }

    std::copy_n("indx", 4, bytes.begin() + room);
    size_t field = room + 8;
    writeLe(bytes, field, 4, 2);  // 32-bit words an entry
    writeLe(bytes, field + 2, 0, 2);  // no sub-type; an index of indexes
    writeLe(bytes, field + 4, 1, 4);
    writeLe(bytes, field + 8, chunkId, 4);
    writeLe(bytes, field + 12, 0, 8);  // reserved words
    writeLe(bytes, field + 20, 0, 4);
    writeLe(bytes, field + 24, chunkIndex, 8);
    // Unlike the chunk's own size field, this counts its tag and size too: three entries give 56
    // here and 48 there.
    writeLe(bytes, field + 32, 8 + 24 + 8 * entries.size(), 4);
    writeLe(bytes, field + 36, entries.size(), 4);
    return true;
}
