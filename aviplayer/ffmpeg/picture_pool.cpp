#include "aviplayer/ffmpeg/picture_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Planes start on this boundary (the widest vector loads the decoders use) and end with this much room for
// their reads past the last pixel.
constexpr size_t kPlaneAlignment = 64;
constexpr size_t kPlanePadding = 16 + kPlaneAlignment;

size_t alignUp(size_t value) { return (value + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment; }

}  // namespace

void PicturePool::serve(AVCodecContext& decoder) {
    decoder.opaque = this;
    decoder.get_buffer2 = getBuffer;
}

int PicturePool::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // Decoders that cannot take outside memory, and palettised or hardware pictures, keep to FFmpeg's own.
    if (!(decoder->codec->capabilities & AV_CODEC_CAP_DR1) || !layout ||
        (layout->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) {
        return avcodec_default_get_buffer2(decoder, frame, flags);
    }
    // The decoder's own rounding of the picture size and of each row's length, as FFmpeg's allocator does.
    int width = frame->width, height = frame->height;
    int rowAlignment[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(decoder, &width, &height, rowAlignment);
    int rowBytes[4] = {};
    for (bool aligned = false; !aligned;) {
        if (av_image_fill_linesizes(rowBytes, static_cast<AVPixelFormat>(frame->format), width) < 0) {
            return AVERROR(EINVAL);
        }
        aligned = true;
        for (int plane = 0; plane < 4; ++plane) aligned = aligned && rowBytes[plane] % rowAlignment[plane] == 0;
        width += width & ~(width - 1);
    }
    const ptrdiff_t strides[4] = {rowBytes[0], rowBytes[1], rowBytes[2], rowBytes[3]};
    size_t planeBytes[4] = {};
    if (av_image_fill_plane_sizes(planeBytes, static_cast<AVPixelFormat>(frame->format), height, strides) < 0) {
        return AVERROR(EINVAL);
    }
    size_t offsets[4] = {}, total = 0;
    for (int plane = 0; plane < 4; ++plane) {
        offsets[plane] = total;
        if (planeBytes[plane]) total += alignUp(planeBytes[plane] + kPlanePadding);
    }
    AVBufferRef* memory = static_cast<PicturePool*>(decoder->opaque)->blocks_.get(total);
    if (!memory) return AVERROR(ENOMEM);
    frame->buf[0] = memory;
    for (int plane = 0; plane < 4; ++plane) {
        frame->data[plane] = planeBytes[plane] ? memory->data + offsets[plane] : nullptr;
        frame->linesize[plane] = planeBytes[plane] ? rowBytes[plane] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}
