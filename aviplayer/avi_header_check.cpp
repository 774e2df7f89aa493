#include "aviplayer/avi_header_check.h"

#include <algorithm>

#include "aviplayer/riff_chunk.h"

namespace {

constexpr int kMaxListDepth = 8;

uint32_t readLittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Checks the chunks from `begin` to `end` (offsets into the file); the frames list ends the walk, as its chunks
// are read one by one, each against the file's end.
bool chunksFit(const uint8_t* head, int64_t headBytes, int64_t begin, int64_t end, int depth) {
    for (int64_t offset = begin; offset + kChunkHeaderBytes <= std::min(end, headBytes);) {
        const uint8_t* chunk = head + offset;
        const int64_t size = readLittleEndian32(chunk + 4);
        const int64_t chunkEnd = offset + kChunkHeaderBytes + size;
        const bool list = hasTag(chunk, "LIST");
        if (list && offset + kListHeaderBytes <= headBytes && hasTag(chunk + 8, "movi")) return true;
        if (chunkEnd > end) return false;
        if (list && (size < 4 || depth == kMaxListDepth ||
                     !chunksFit(head, headBytes, offset + kListHeaderBytes, chunkEnd, depth + 1))) {
            return false;
        }
        offset = chunkEnd + (size & 1);
    }
    return true;
}

}  // namespace

bool aviHeaderChunksFit(const uint8_t* head, size_t headBytes, int64_t fileBytes) {
    const int64_t available = std::min<int64_t>(static_cast<int64_t>(headBytes), fileBytes);
    if (available < kListHeaderBytes || !hasTag(head, "RIFF") || !hasTag(head + 8, "AVI ")) return true;
    // The file's own size bounds its chunks: a cut-off file claims more in its outer list than it holds.
    return chunksFit(head, available, kListHeaderBytes, fileBytes, 0);
}
