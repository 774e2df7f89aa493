// Memory for decoded pictures that outlives each decoder: the clips one library opens after another take their
// pictures from the same blocks, so a clip change allocates nothing (and touches no fresh page) when the new
// clip's pictures fit. The block size only grows.
#pragma once

#include <cstddef>

struct AVBufferPool;
struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

class PicturePool {
public:
    PicturePool() = default;
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;
    ~PicturePool();

    // Makes `decoder` (not yet opened) take its pictures from this pool, which must outlive it.
    void serve(AVCodecContext& decoder);

private:
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    AVBufferRef* block(size_t size);

    AVBufferPool* pool_ = nullptr;
    size_t blockSize_ = 0;
};
