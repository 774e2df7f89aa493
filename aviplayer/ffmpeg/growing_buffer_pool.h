// Blocks of memory for FFmpeg that outlive what uses them: the blocks handed out return to the pool when the last
// reference to them goes, and are handed out again, so that a steady stream of pictures or packets allocates
// nothing (and touches no fresh page). The block size only grows: a larger request replaces the pool, whose
// blocks still in use are freed when let go of.
#pragma once

#include <cstddef>

struct AVBufferPool;
struct AVBufferRef;

class GrowingBufferPool {
public:
    GrowingBufferPool() = default;
    GrowingBufferPool(const GrowingBufferPool&) = delete;
    GrowingBufferPool& operator=(const GrowingBufferPool&) = delete;
    ~GrowingBufferPool();

    // A block of at least `size` bytes (not cleared), or null when memory runs out.
    AVBufferRef* get(size_t size);

private:
    AVBufferPool* pool_ = nullptr;
    size_t blockSize_ = 0;
};
