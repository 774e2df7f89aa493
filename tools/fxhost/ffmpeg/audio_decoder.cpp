#include "tools/fxhost/ffmpeg/audio_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

}  // namespace

struct AudioStream::Decoder {
    std::string path;
    PcmAudio audio;
    size_t skip = 0;             // samples still to drop before position 0 (what lies before the start)
    size_t limit = kUnlimited;   // position at which the chosen length ends
    size_t decoded = 0;          // samples the file gave, before the start's were dropped
    bool ended = false;
    int stream = -1;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    // Made for the format of the first decoded frame, and made again whenever a frame comes in another (chained
    // Ogg streams and joined MP3 files change channels and rate mid-stream).
    std::unique_ptr<SwrContext, ResamplerFreer> resampler;
    AVChannelLayout resamplerLayout{};
    int resamplerFormat = -1, resamplerRate = 0;
    long long damagedFrames = 0;  // packets the decoder refused, skipped as a player would
    std::unique_ptr<AVFrame, FrameFreer> frame;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::vector<float> convertedLeft, convertedRight;

    ~Decoder() { av_channel_layout_uninit(&resamplerLayout); }

    bool fail(std::string* error, const std::string& why) {
        *error = path + ": " + why;
        return false;
    }

    bool open(int sampleRate, std::string* error) {
        audio.sampleRate = sampleRate;
        std::string why;
        const int descriptor = openRegularFile(path, &why);
        if (descriptor < 0) return fail(error, why);
        // FFmpeg opens the file the descriptor holds, not whatever the name may name by then.
        const std::string opened = "file:/proc/self/fd/" + std::to_string(descriptor);
        AVFormatContext* raw = nullptr;
        int code = avformat_open_input(&raw, opened.c_str(), nullptr, nullptr);
        close(descriptor);
        if (code < 0) return fail(error, ffmpegErrorText(code));
        format.reset(raw);
        if ((code = avformat_find_stream_info(raw, nullptr)) < 0) return fail(error, ffmpegErrorText(code));
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr) return fail(error, "no audio stream that can be decoded");
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), raw->streams[stream]->codecpar) < 0 ||
            avcodec_open2(codec.get(), decoder, nullptr) < 0) {
            return fail(error, "cannot open the audio decoder");
        }
        frame.reset(av_frame_alloc());
        packet.reset(av_packet_alloc());
        if (!frame || !packet) return fail(error, "out of memory");
        return true;
    }

    bool readTo(size_t position, std::string* error) {
        position = std::min(position, limit);
        while (!ended && audio.end() < position) {
            const int code = av_read_frame(format.get(), packet.get());
            if (code < 0) {
                // The end of the file (or a read that fails for good): what the decoder and resampler hold comes out.
                if (!decodePacket(nullptr, error) || !convert(nullptr, 0, error)) return false;
                ended = true;
                break;
            }
            const bool ours = packet->stream_index == stream;
            const bool decodedWell = !ours || decodePacket(packet.get(), error);
            av_packet_unref(packet.get());
            if (!decodedWell) return false;
        }
        if (audio.end() >= limit) ended = true;
        if (ended && decoded == 0) {
            return fail(error, damagedFrames == 0 ? std::string("the audio stream holds no samples")
                                                  : "no frame of the audio could be decoded (" +
                                                        std::to_string(damagedFrames) + " damaged)");
        }
        return true;
    }

    // A packet the decoder refuses (a damaged frame) is counted and skipped: the audio goes on after it, as a
    // player's would. Only running out of memory ends the decoding.
    bool decodePacket(const AVPacket* input, std::string* error) {
        int code = avcodec_send_packet(codec.get(), input);
        if (code == AVERROR(ENOMEM)) return fail(error, ffmpegErrorText(code));
        if (code < 0 && code != AVERROR_EOF) ++damagedFrames;
        while ((code = avcodec_receive_frame(codec.get(), frame.get())) >= 0) {
            const bool converted = followFormat(*frame, error) &&
                                   convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, error);
            av_frame_unref(frame.get());
            if (!converted) return false;
        }
        if (code == AVERROR(ENOMEM)) return fail(error, ffmpegErrorText(code));
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) ++damagedFrames;
        return true;
    }

    // Makes the resampler take `decoded`'s channels, sample format and rate; what the previous one still holds
    // comes out first, so that no sample is lost or stretched at the change.
    bool followFormat(AVFrame& decoded, std::string* error) {
        if (resampler && decoded.format == resamplerFormat && decoded.sample_rate == resamplerRate &&
            av_channel_layout_compare(&decoded.ch_layout, &resamplerLayout) == 0) {
            return true;
        }
        if (resampler && !convert(nullptr, 0, error)) return false;
        resampler.reset();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* converter = nullptr;
        if (swr_alloc_set_opts2(&converter, &stereo, AV_SAMPLE_FMT_FLTP, audio.sampleRate, &decoded.ch_layout,
                                static_cast<AVSampleFormat>(decoded.format), decoded.sample_rate, 0, nullptr) < 0 ||
            swr_init(converter) < 0) {
            swr_free(&converter);
            return fail(error, "cannot convert this audio's sample format");
        }
        resampler.reset(converter);
        resamplerFormat = decoded.format;
        resamplerRate = decoded.sample_rate;
        av_channel_layout_uninit(&resamplerLayout);
        return av_channel_layout_copy(&resamplerLayout, &decoded.ch_layout) >= 0 || fail(error, "out of memory");
    }

    // Converts `count` input samples (null input drains the resampler) and keeps what falls between the start and
    // the end of the chosen length.
    bool convert(const uint8_t** input, int count, std::string* error) {
        if (!resampler) return true;  // nothing decoded yet
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room < 0) return fail(error, "cannot convert the decoded audio");
        convertedLeft.resize(static_cast<size_t>(room));
        convertedRight.resize(static_cast<size_t>(room));
        uint8_t* output[2] = {reinterpret_cast<uint8_t*>(convertedLeft.data()),
                              reinterpret_cast<uint8_t*>(convertedRight.data())};
        const int made = swr_convert(resampler.get(), output, room, input, count);
        if (made < 0) return fail(error, "cannot convert the decoded audio");
        decoded += static_cast<size_t>(made);
        const size_t dropped = std::min(skip, static_cast<size_t>(made));
        skip -= dropped;
        const size_t kept = std::min(static_cast<size_t>(made) - dropped, limit - std::min(limit, audio.end()));
        audio.left.insert(audio.left.end(), convertedLeft.begin() + dropped, convertedLeft.begin() + dropped + kept);
        audio.right.insert(audio.right.end(), convertedRight.begin() + dropped, convertedRight.begin() + dropped + kept);
        return true;
    }

    void forgetBefore(size_t position) {
        const size_t forgotten = std::min(position, audio.end()) - std::min(position, audio.first);
        // Moved down only once a good part is behind, so that each sample is moved a bounded number of times.
        if (forgotten == 0 || forgotten < audio.left.size() / 2) return;
        audio.left.erase(audio.left.begin(), audio.left.begin() + static_cast<std::ptrdiff_t>(forgotten));
        audio.right.erase(audio.right.begin(), audio.right.begin() + static_cast<std::ptrdiff_t>(forgotten));
        audio.first += forgotten;
    }
};

AudioStream::AudioStream() = default;
AudioStream::~AudioStream() = default;

bool AudioStream::open(const std::string& path, int sampleRate, double start, double length, std::string* error) {
    decoder_ = std::make_unique<Decoder>();
    Decoder& d = *decoder_;
    d.path = path;
    d.skip = static_cast<size_t>(std::llround(std::max(0.0, start) * sampleRate));
    if (length >= 0) d.limit = static_cast<size_t>(std::llround(length * sampleRate));
    if (!d.open(sampleRate, error) || !d.readTo(1, error)) return false;
    if (d.audio.end() == 0) return d.fail(error, "--ss starts after the audio's end");
    return true;
}

bool AudioStream::readTo(size_t position, std::string* error) { return decoder_->readTo(position, error); }

void AudioStream::forgetBefore(size_t position) { decoder_->forgetBefore(position); }

bool AudioStream::ended() const { return decoder_->ended; }

long long AudioStream::damagedFrames() const { return decoder_->damagedFrames; }

const PcmAudio& AudioStream::audio() const { return decoder_->audio; }

long long audioLengthInSamples(const std::string& path, int sampleRate, double start, double length, std::string* error) {
    AudioStream stream;
    if (!stream.open(path, sampleRate, start, length, error)) return -1;
    const size_t step = static_cast<size_t>(sampleRate);
    while (!stream.ended()) {
        const size_t end = stream.audio().end();
        stream.forgetBefore(end);
        if (!stream.readTo(end + step, error)) return -1;
    }
    return static_cast<long long>(stream.audio().end());
}
