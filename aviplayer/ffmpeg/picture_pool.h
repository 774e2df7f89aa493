// Memory for decoded pictures that outlives each decoder: the clips one library opens after another take their
// pictures from the same blocks, so a clip change allocates nothing (and touches no fresh page) when the new
// clip's pictures fit. The block size only grows.
#pragma once

#include "aviplayer/ffmpeg/growing_buffer_pool.h"

struct AVCodecContext;
struct AVFrame;

class PicturePool {
public:
    PicturePool() = default;
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Makes `decoder` (not yet opened) take its pictures from this pool, which must outlive it.
    void serve(AVCodecContext& decoder);

private:
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);

    GrowingBufferPool blocks_;
};
