// Rewriting a clip's index as an OpenDML one, for the video library's tests and its fuzzer's seeds: the muxer
// here writes OpenDML indexes only into files past a gigabyte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// An OpenDML chunk index entry: where the chunk's data starts (from the index's base offset, here the file's
// start) and its size, with kNotKeyFrame set for a chunk that is no key frame.
struct ChunkIndexEntry {
    uint32_t offset;
    uint32_t size;
};
constexpr uint32_t kNotKeyFrame = 0x80000000u;

uint32_t readLe32(const std::vector<uint8_t>& bytes, size_t at);
void writeLe(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int size);

// Indexes the clip in `bytes` by OpenDML indexes instead of idx1 (hidden as padding): the video stream's super
// index, in the room the muxer keeps for it, lists one chunk index appended at the file's end, made from the
// stream's idx1 entries and then changed by `change`. False (and `bytes` unchanged) when the clip lacks the room
// or idx1.
bool indexByOpenDml(std::vector<uint8_t>& bytes, const std::function<void(std::vector<ChunkIndexEntry>&)>& change);
