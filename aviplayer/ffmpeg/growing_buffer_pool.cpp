#include "aviplayer/ffmpeg/growing_buffer_pool.h"

extern "C" {
#include <libavutil/buffer.h>
}

GrowingBufferPool::~GrowingBufferPool() { av_buffer_pool_uninit(&pool_); }

AVBufferRef* GrowingBufferPool::get(size_t size) {
    if (size > blockSize_) {
        // Blocks still held are freed when those holding them let go.
        av_buffer_pool_uninit(&pool_);
        blockSize_ = 0;
        pool_ = av_buffer_pool_init(size, nullptr);
        if (!pool_) return nullptr;
        blockSize_ = size;
    }
    return av_buffer_pool_get(pool_);
}
