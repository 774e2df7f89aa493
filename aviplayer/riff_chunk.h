// What the AVI checks and readers share about a RIFF file's chunks: each is an id of four printable characters and
// the size of the data after it, in little-endian order; a list adds its type.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

constexpr int64_t kChunkHeaderBytes = 8;
constexpr int64_t kListHeaderBytes = 12;  // a list's id, size and type

inline bool hasTag(const uint8_t* bytes, const char (&tag)[5]) { return std::memcmp(bytes, tag, 4) == 0; }

// Whether four bytes may be a chunk's id: where they are not, a walk of the chunks has lost its way.
inline bool printableId(const uint8_t* bytes) {
    return std::all_of(bytes, bytes + 4, [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
}
