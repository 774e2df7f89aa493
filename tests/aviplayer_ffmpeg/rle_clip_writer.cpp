/*
 * Turns palette pictures into an AVI through FFmpeg's muxer, doing the run-length coding itself
 * and handing over finished packets. A coded frame draws only on its own indices, never comparing
 * them with the frame before; what sets key frames apart is the row where coding stops. The muxer
 * calls must keep their order: stream parameters, header, packets, trailer, then closing the file.
 * One flag carries success through, and a failure ends the writing but still reaches the clean-up.
 */
#include "rle_clip_writer.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Runs of equal indices, rows bottom row first; each row ends with 0,0 and the bitmap with 0,1.
std::vector<uint8_t> encodeRle8(const std::vector<uint8_t>& indices, int width, int height, int topRow) {
    std::vector<uint8_t> code;
    for (int y = height - 1; y >= topRow; --y) {
        const uint8_t* row = indices.data() + size_t(y) * width;
        for (int x = 0; x < width;) {
            // A count must fit one byte, so 300 equal pixels become runs of 255 and 45. It is at
            // least 1, which leaves 0 free to mark the escapes. The row 5 5 5 7 gives 3,5,1,7.
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
            code.push_back(static_cast<uint8_t>(run));
            code.push_back(row[x]);
            x += run;
        }
        code.push_back(0);
        code.push_back(y == topRow ? 1 : 0);
    }
    return code;
}

}  // namespace

bool writeRleClip(const std::string& path, int width, int height, const std::vector<IndexedPicture>& frames,
                  int keyInterval, int emptyFrame) {
    if (frames.empty()) return false;
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "avi", path.c_str()) < 0) return false;
    bool ok = false;
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVPacket* packet = av_packet_alloc();
    if (stream && packet) {
        AVCodecParameters& codec = *stream->codecpar;
        codec.codec_type = AVMEDIA_TYPE_VIDEO;
        codec.codec_id = AV_CODEC_ID_MSRLE;
        codec.codec_tag = 1;  // BI_RLE8
        codec.width = width;
        codec.height = height;
        codec.bits_per_coded_sample = 8;
        codec.format = AV_PIX_FMT_PAL8;
        codec.extradata = static_cast<uint8_t*>(av_mallocz(1024 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (codec.extradata) {
            codec.extradata_size = 1024;
            // The stream has one palette, the first frame's, which must hold 1024 bytes; the other
            // frames' palettes are not read.
            std::memcpy(codec.extradata, frames[0].palette.data(), 1024);
        }
        stream->time_base = AVRational{1, 25};
        ok = codec.extradata && avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(output, nullptr) >= 0;
        for (size_t i = 0; ok && i < frames.size(); ++i) {
            const bool key = i % keyInterval == 0;
            const std::vector<uint8_t> code = int(i) == emptyFrame
                                                  ? std::vector<uint8_t>()
                                                  : encodeRle8(frames[i].indices, width, height,
                                                               key ? 0 : firstDeltaRow(height));
            ok = av_new_packet(packet, static_cast<int>(code.size())) >= 0;
            if (!ok) break;
            if (!code.empty()) std::memcpy(packet->data, code.data(), code.size());
            packet->pts = packet->dts = static_cast<int64_t>(i);
            packet->duration = 1;
            // Writing the header may have changed the stream's time base, so frame numbers are
            // converted from units of 1/25 second.
            av_packet_rescale_ts(packet, AVRational{1, 25}, stream->time_base);
            packet->flags = key ? AV_PKT_FLAG_KEY : 0;
            ok = av_write_frame(output, packet) >= 0;
            av_packet_unref(packet);
        }
        ok = ok && av_write_trailer(output) >= 0;
        avio_closep(&output->pb);
    }
    av_packet_free(&packet);
    // Frees the stream too, with its parameters and the palette copy.
    avformat_free_context(output);
    return ok;
}
