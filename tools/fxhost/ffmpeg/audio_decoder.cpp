#include "tools/fxhost/ffmpeg/audio_decoder.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tools/fxhost/ffmpeg/ffmpeg_error.h"
#include "tools/refhost/read_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

class Decoder {
public:
    Decoder(const std::string& path, int sampleRate, double seconds, PcmAudio* audio)
        : path_(path),
          audio_(audio),
          samplesWanted_(seconds > 0 ? static_cast<size_t>(std::ceil(seconds * sampleRate))
                                     : std::numeric_limits<size_t>::max()) {
        audio_->sampleRate = sampleRate;
        audio_->left.clear();
        audio_->right.clear();
    }

    bool run(std::string* error) {
        keepFfmpegQuiet();
        std::string why;
        const int descriptor = openRegularFile(path_, &why);
        if (descriptor < 0) return fail(error, why);
        // FFmpeg opens the file the descriptor holds, not whatever the name may name by then.
        const std::string opened = "file:/proc/self/fd/" + std::to_string(descriptor);
        AVFormatContext* raw = nullptr;
        int code = avformat_open_input(&raw, opened.c_str(), nullptr, nullptr);
        close(descriptor);
        if (code < 0) return fail(error, ffmpegErrorText(code));
        format_.reset(raw);
        if ((code = avformat_find_stream_info(raw, nullptr)) < 0) return fail(error, ffmpegErrorText(code));
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream < 0 || codec == nullptr) return fail(error, "no audio stream that can be decoded");
        stream_ = stream;
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), raw->streams[stream]->codecpar) < 0 ||
            (code = avcodec_open2(codec_.get(), codec, nullptr)) < 0) {
            return fail(error, "cannot open the audio decoder");
        }
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* resampler = nullptr;
        if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLTP, audio_->sampleRate, &codec_->ch_layout,
                                codec_->sample_fmt, codec_->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            swr_free(&resampler);
            return fail(error, "cannot convert this audio's sample format");
        }
        resampler_.reset(resampler);
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        while (audio_->samples() < samplesWanted_ && (code = av_read_frame(raw, packet_.get())) >= 0) {
            if (packet_->stream_index == stream_ && !decodePacket(packet_.get(), error)) {
                return false;
            }
            av_packet_unref(packet_.get());
        }
        if (!decodePacket(nullptr, error) || !convert(nullptr, 0)) {
            return false;
        }
        if (audio_->samples() == 0) return fail(error, "the audio stream holds no samples");
        return true;
    }

private:
    bool fail(std::string* error, const std::string& why) {
        *error = path_ + ": " + why;
        return false;
    }

    bool decodePacket(const AVPacket* packet, std::string* error) {
        int code = avcodec_send_packet(codec_.get(), packet);
        if (code < 0 && code != AVERROR_EOF) return fail(error, ffmpegErrorText(code));
        while ((code = avcodec_receive_frame(codec_.get(), frame_.get())) >= 0) {
            if (!convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples)) {
                return fail(error, "cannot convert the decoded audio");
            }
        }
        return code == AVERROR(EAGAIN) || code == AVERROR_EOF || fail(error, ffmpegErrorText(code));
    }

    // Appends what the resampler gives for `count` input samples (null input drains it).
    bool convert(const uint8_t** input, int count) {
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room < 0) return false;
        const size_t at = audio_->samples();
        audio_->left.resize(at + room);
        audio_->right.resize(at + room);
        uint8_t* output[2] = {reinterpret_cast<uint8_t*>(audio_->left.data() + at),
                              reinterpret_cast<uint8_t*>(audio_->right.data() + at)};
        const int made = swr_convert(resampler_.get(), output, room, input, count);
        if (made < 0) return false;
        audio_->left.resize(at + made);
        audio_->right.resize(at + made);
        return true;
    }

    std::string path_;
    PcmAudio* audio_;
    size_t samplesWanted_;
    int stream_ = -1;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
};

}  // namespace

bool decodeAudioFile(const std::string& path, int sampleRate, double seconds, PcmAudio* audio, std::string* error) {
    return Decoder(path, sampleRate, seconds, audio).run(error);
}
