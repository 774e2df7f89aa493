/*
 * Encodes finished pictures, and optionally two-channel sound, into a video file or onto standard
 * output through FFmpeg. `open` chooses muxer and encoders, creates the output and writes the
 * header; `writeFrame` then takes pictures in order, and `finish` flushes the encoders and
 * completes the file. Each picture is converted to the encoder's pixel format, or to a fixed
 * dithered palette for GIF, and the sound is then encoded up to the end of that picture. Both pass
 * through `State::encode`, which hands packets to the muxer, whose bytes reach the output through
 * the I/O callbacks here. `State` owns the FFmpeg objects and holds the two counters that
 * timestamps are taken from.
 */
#include "tools/fxhost/ffmpeg/video_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/fxhost/ffmpeg/ffmpeg_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// GIF colours: 6 levels of red, 7 of green, 6 of blue (252 entries) with 4x4 ordered dithering.
constexpr int kRedLevels = 6, kGreenLevels = 7, kBlueLevels = 6;
// Holds each threshold from 0 to 15 once, so a flat area mixes two neighbouring levels in
// sixteenths, spread over every 4x4 block.
constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// With 6 levels, 128 scales to 40: thresholds 0 to 7 give 40..47 / 16 = 2 and thresholds 8 to 15
// give 48..55 / 16 = 3, so half the pixels get each level and the average is 2.5.
uint8_t level(int value, int levels, int threshold) {
    // value in 0..255 spread over levels-1 steps; the dither threshold (0..15) decides the rounding
    const int scaled = value * (levels - 1) * 16 / 255;
    // The ends stay undithered: 0 gives at most 15 / 16 = 0, and 255 with 6 levels gives between
    // 80 / 16 and 95 / 16, both 5.
    return static_cast<uint8_t>(std::min(levels - 1, (scaled + threshold) / 16));
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const uint8_t*;
#else
using PacketBytes = uint8_t*;
#endif

// FFmpeg's I/O over a ReplacingFile: the muxer writes and seeks through one cursor, and fast start reads
// the file back through another.
struct FileCursor {
    // Borrowed: the `ReplacingFile` must outlive the cursor.
    ReplacingFile* file;
    // `size` is the furthest end written so far, not the current place; seeking back leaves it
    // alone.
    int64_t position = 0, size = 0;

    // `opaque` is the cursor given to `avio_alloc_context`. A failed write leaves the cursor where
    // it was. Rewriting 8 bytes at position 40 of a 1000-byte file moves `position` to 48 and
    // keeps `size` at 1000.
    static int write(void* opaque, PacketBytes data, int length) {
        auto* cursor = static_cast<FileCursor*>(opaque);
        if (!cursor->file->writeAt(cursor->position, data, static_cast<size_t>(length))) return AVERROR(EIO);
        cursor->position += length;
        cursor->size = std::max(cursor->size, cursor->position);
        return length;
    }
    static int read(void* opaque, uint8_t* data, int length) {
        auto* cursor = static_cast<FileCursor*>(opaque);
        const int64_t got = cursor->file->readAt(cursor->position, data, static_cast<size_t>(length));
        if (got < 0) return AVERROR(EIO);
        // FFmpeg expects the end of the data as an error code, not as a read of zero bytes.
        if (got == 0) return AVERROR_EOF;
        cursor->position += got;
        return static_cast<int>(got);
    }
    // A request with `AVSEEK_SIZE` asks for the file's size and must not move the cursor, so it is
    // answered before anything else.
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* cursor = static_cast<FileCursor*>(opaque);
        if (whence & AVSEEK_SIZE) return cursor->size;
        // The mask takes off FFmpeg's extra flag bits such as `AVSEEK_FORCE`, leaving the plain
        // SEEK_ value. SEEK_END with -10 in a 1000-byte file gives 990; SEEK_SET counts from 0.
        const int64_t base = (whence & 3) == SEEK_CUR ? cursor->position : (whence & 3) == SEEK_END ? cursor->size : 0;
        // A target before the start is refused with the position unchanged; one past the end is
        // accepted.
        if (base + offset < 0) return AVERROR(EINVAL);
        return cursor->position = base + offset;
    }
};

// Standard output, written in order: a pipe cannot seek, so muxers that go back (MP4's index) refuse it.
int writeToStandardOutput(void*, PacketBytes data, int length) {
    // A pipe may take only part of the data at a time, so the rest is offered again until all of
    // it is gone.
    for (int done = 0; done < length;) {
        const ssize_t written = ::write(STDOUT_FILENO, data + done, static_cast<size_t>(length - done));
        // A signal that interrupts the call before anything was written is no failure; the same
        // bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as EIO; going round again could
        // loop without end.
        if (written <= 0) return AVERROR(written < 0 ? errno : EIO);
        done += static_cast<int>(written);
    }
    return length;
}

// No seek callback is given, which is how FFmpeg learns that this output cannot go back. Null when
// memory runs out.
AVIOContext* openStandardOutput() {
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, 1, nullptr, nullptr, writeToStandardOutput, nullptr)
                             : nullptr;
    // Once the context exists it holds the buffer and may replace it, so later it is freed through
    // `io->buffer`; only here is the local pointer still the one to free.
    if (io == nullptr) av_free(buffer);
    return io;
}

// The pixel format a video encoder gets unless one is named: exact RGB for encoders that only ever keep every
// pixel (FFV1, PNG, Ut Video, ...), else 4:2:0 where the encoder takes it, else the encoder's first choice.
AVPixelFormat defaultPixelFormat(const AVCodec* codec) {
    const AVPixelFormat* taken = codec->pix_fmts;
    // An encoder without a list does not say what it takes, so the most common format is tried.
    if (taken == nullptr) return AV_PIX_FMT_YUV420P;
    const auto takes = [&](AVPixelFormat format) {
        for (const AVPixelFormat* f = taken; *f != AV_PIX_FMT_NONE; ++f) {
            if (*f == format) return true;
        }
        return false;
    };
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
    // Both flags are looked at because a codec can have both: H.264 has a lossless mode but is
    // mostly lossy, so it goes on to 4:2:0.
    const bool onlyLossless = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
                              !(descriptor->props & AV_CODEC_PROP_LOSSY);
    if (onlyLossless) {
        // In order of preference. BGR0 comes first because it is the layout the frames arrive in,
        // so nothing has to be rearranged.
        for (const AVPixelFormat rgb : {AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24,
                                        AV_PIX_FMT_GBRP, AV_PIX_FMT_RGBA, AV_PIX_FMT_0RGB, AV_PIX_FMT_ARGB}) {
            if (takes(rgb)) return rgb;
        }
    }
    // Motion JPEG takes 4:2:0 in full range only.
    for (const AVPixelFormat yuv : {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P}) {
        if (takes(yuv)) return yuv;
    }
    return taken[0];
}

// The --crf range an encoder takes. Wrappers of outside libraries declare their option wider than the library
// honours (libx264's up to the largest float, clamped to 51 inside): their real ranges are known here.
void crfRange(const AVCodec* codec, const AVOption* option, AVPixelFormat format, double* lowest, double* highest) {
    // `rfind(..., 0) == 0` tests for a prefix, so `libx264rgb` gets the same range as `libx264`.
    // Encoders not named here keep the range their option declares, with the lower end raised to 0
    // if it is negative.
    const std::string name = codec->name;
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(format);
    // For libx264 the pixel format matters: 8-bit 4:2:0 ends at 51, 10-bit at 63. The format must
    // therefore be settled before this is called.
    const bool deep = pixels != nullptr && pixels->comp[0].depth > 8;
    *lowest = std::max(0.0, option->min);
    *highest = option->max;
    if (name.rfind("libx264", 0) == 0) *highest = deep ? 63 : 51;
    else if (name == "libx265") *highest = 51;
    else if (name.rfind("libvpx", 0) == 0 || name == "libaom-av1" || name == "libsvtav1") *highest = 63;
}

// The names of the pixel formats an encoder takes, for a message.
std::string pixelFormatNames(const AVCodec* codec) {
    // Empty when the encoder gives no list.
    std::string names;
    for (const AVPixelFormat* f = codec->pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        names += (names.empty() ? "" : ", ") + std::string(av_get_pix_fmt_name(*f));
    }
    return names;
}

// The returned context owns its cursor through `opaque` and must be released with `closeCursor`.
// `size` is what the file holds already: 0 for a new one, the written length for a reader. On
// failure the buffer and cursor are freed here and null is returned.
AVIOContext* openCursor(ReplacingFile* file, int64_t size, bool writing) {
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    auto* cursor = new FileCursor{file, 0, size};
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kBufferSize, writing ? 1 : 0, cursor, FileCursor::read,
                                                  writing ? FileCursor::write : nullptr, FileCursor::seek)
                             : nullptr;
    if (io == nullptr) {
        av_free(buffer);
        delete cursor;
    }
    return io;
}

// Only for contexts made by `openCursor`, since `opaque` is deleted as a `FileCursor`.
// `avio_context_free` leaves the buffer behind, so that goes first. Nothing is flushed: bytes
// still in the buffer are lost unless `avio_flush` ran before.
void closeCursor(AVIOContext** io) {
    if (*io == nullptr) return;
    delete static_cast<FileCursor*>((*io)->opaque);
    av_freep(&(*io)->buffer);
    avio_context_free(io);
}

}  // namespace

// Everything one output needs. Pointers start null and are filled step by step during `open`, so
// that the destructor can clean up after a failure at any step.
struct VideoWriter::State {
    std::string path;
    ReplacingFile file;
    Overwrite overwrite = Overwrite::Refuse;
    FrameRate rate;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    // Both streams belong to `format` and are freed with it.
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Borrowed and read while encoding, so it must stay alive until `finish` has returned. Null
    // when there is no sound.
    const PcmAudio* audio = nullptr;
    int width = 0, height = 0;
    bool gif = false, headerWritten = false, finished = false, toStandardOutput = false;
    // These double as the next timestamps: pictures are counted in frames and sound in samples,
    // matching the time bases of the two encoders.
    int64_t framesWritten = 0, samplesWritten = 0;

    // FFmpeg's free functions used here accept null, so a half-opened state needs no checks for
    // them.
    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&soundFrame);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        // `avformat_free_context` does not close an I/O context supplied from outside, so `pb` is
        // released first, and in the way it was made: standard output has no `FileCursor` to
        // delete.
        if (format != nullptr) {
            if (toStandardOutput) {
                if (format->pb != nullptr) av_freep(&format->pb->buffer);
                avio_context_free(&format->pb);
            } else {
                closeCursor(&format->pb);
            }
            avformat_free_context(format);
        }
    }

    // Fast start moves the index to the front by reading the finished file back; the muxer asks for a reader
    // of its own output, which is the temporary, whatever name it passes.
    static int openReader(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**) {
        // Only reading back is offered; the output itself already has its one writer.
        if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
        // The reader gets its own cursor at position 0, so that reading does not disturb the place
        // where the muxer goes on writing. Its size is what the writing cursor has reached by now.
        auto* state = static_cast<State*>(format->opaque);
        *io = openCursor(&state->file, static_cast<FileCursor*>(format->pb->opaque)->size, false);
        return *io ? 0 : AVERROR(ENOMEM);
    }
    static int closeReader(AVFormatContext*, AVIOContext* io) {
        closeCursor(&io);
        return 0;
    }

    // Audio samples that belong with the first `frames` frames.
    int64_t samplesFor(int64_t frames) const {
        // Worked out from the total, not added up per frame, so rounding down does not build up.
        // At 44100 Hz and 30000/1001 frames a second, 1, 2 and 3 frames give 1471, 2942 and 4414
        // samples, and 30000 frames give exactly 44144100.
        return audio ? frames * audio->sampleRate * rate.seconds / rate.frames : 0;
    }

    bool fail(std::string* error, const std::string& why) {
        *error = path + ": " + why;
        return false;
    }

    // The system's reason when writing the file failed (a full disk), else FFmpeg's text for `code`.
    bool failToWrite(std::string* error, int code) {
        // `FileCursor::write` can only tell FFmpeg EIO, which would hide the real reason; the
        // file's own text is preferred for that. For standard output the file was not created, and
        // FFmpeg's code carries the errno.
        const std::string& system = file.writeFailure();
        return fail(error, "cannot write: " + (system.empty() ? ffmpegErrorText(code) : system));
    }

    // Sends a frame (null flushes) and writes every packet the encoder gives back.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
        // The encoder must be emptied after each send: one whose output is full would refuse the
        // next frame. After a null frame it gives out what it held back and takes no more input.
        int code = avcodec_send_frame(codec, frame);
        if (code < 0) return fail(error, "encoding failed: " + ffmpegErrorText(code));
        while ((code = avcodec_receive_packet(codec, packet)) >= 0) {
            // Each picture lasts one frame, the last one included, so that the file is as long as its frames.
            if (codec == video && packet->duration == 0) packet->duration = 1;
            // The stream's time base is read here, after the header, because the muxer may have
            // replaced the one it was given. From 1/60 to 1/15360, picture 3 gets timestamp 768.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, also on failure,
            // so it can be used again without an unref. It may hold packets back to put sound and
            // pictures in time order.
            if ((code = av_interleaved_write_frame(format, packet)) < 0) return failToWrite(error, code);
        }
        // EAGAIN means that the encoder wants more input, EOF that it is fully flushed; both are
        // the normal way out of the loop.
        return code == AVERROR(EAGAIN) || code == AVERROR_EOF || fail(error, "encoding failed: " + ffmpegErrorText(code));
    }

    // Encodes the audio up to `untilSample`, in whole encoder frames unless `last` (then the rest, padded).
    bool encodeAudioUntil(int64_t untilSample, bool last, std::string* error) {
        if (sound == nullptr) return true;
        // A frame size of 0 means that the encoder takes any number of samples. The 1024 must
        // match the room `openAudio` gives `soundFrame`.
        const int frameSize = sound->frame_size > 0 ? sound->frame_size : 1024;
        while (samplesWritten < untilSample) {
            const int64_t count = std::min<int64_t>(frameSize, untilSample - samplesWritten);
            // Too few samples for a whole frame wait for the next call. At 48000 Hz and 60 frames
            // a second with 1024-sample frames, the first picture brings 800 and encodes nothing;
            // the second brings the total to 1600, so 1024 are encoded and 576 wait.
            if (count < frameSize && !last) break;
            // The encoder may still hold a reference to the last buffer; in that case the frame
            // gets a new one, so that samples in use are not overwritten.
            if (av_frame_make_writable(soundFrame) < 0) return fail(error, "out of memory");
            soundFrame->nb_samples = static_cast<int>(count);
            for (int64_t i = 0; i < count; ++i) {
                // Samples are asked for by their position in the whole audio, so the ones up to
                // `untilSample` must be available at this point.
                const auto at = static_cast<size_t>(samplesWritten + i);
                for (int channel = 0; channel < 2; ++channel) {
                    putSample(static_cast<int>(i), channel, audio->at(channel, at));
                }
            }
            // The time base is one sample, so the sample position is the timestamp.
            soundFrame->pts = samplesWritten;
            samplesWritten += count;
            if (!encode(sound, soundStream, soundFrame, error)) return false;
        }
        return true;
    }

    // One sample in the encoder's own sample format, planar or interleaved.
    void putSample(int index, int channel, float value) {
        const auto format = static_cast<AVSampleFormat>(soundFrame->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        // Planar formats have one plane per channel, interleaved ones a single plane with the two
        // channels taking turns: sample 3 of channel 1 is slot 3 of plane 1, or slot 7 of plane 0.
        const int slot = planar ? index : index * 2 + channel;
        uint8_t* plane = soundFrame->data[planar ? channel : 0];
        // Louder samples would overflow the integer formats below, so every format is limited to
        // the same range.
        const float clipped = std::clamp(value, -1.0f, 1.0f);
        switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(plane)[slot] = clipped; break;
            case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(plane)[slot] = clipped; break;
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(plane)[slot] = static_cast<int16_t>(std::lrint(clipped * 32767)); break;
            // The factor is a double because a float cannot hold 2147483647: it would round up to
            // 2147483648, and a sample of 1.0 would no longer fit.
            case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(plane)[slot] = static_cast<int32_t>(std::lrint(clipped * 2147483647.0)); break;
            // Unsigned samples are centred on 128, so -1, 0 and 1 become 1, 128 and 255.
            case AV_SAMPLE_FMT_U8: plane[slot] = static_cast<uint8_t>(std::lrint(clipped * 127) + 128); break;
            default: break;  // refused when the encoder was opened
        }
    }

    // Settings go into the context before `avcodec_open2`, which reads them; the stream's
    // parameters are copied after it, because opening fills some of them in. GIF ignores the
    // encoder, pixel format, quality and bit rate settings.
    bool openVideo(const VideoSettings& settings, std::string* error) {
        const std::string& encoder = settings.encoder;
        const AVCodec* codec = nullptr;
        if (gif) {
            codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
        } else if (!encoder.empty()) {
            codec = avcodec_find_encoder_by_name(encoder.c_str());
            // The lookup by name also finds audio encoders, so the type is checked too.
            if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
                return fail(error, "this FFmpeg has no video encoder named " + encoder);
            }
        } else {
            // Not every FFmpeg is built with libx264; MPEG-4 is the fallback.
            codec = avcodec_find_encoder_by_name("libx264");
            if (codec == nullptr) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        }
        if (codec == nullptr) return fail(error, "this FFmpeg has no suitable video encoder");
        video = avcodec_alloc_context3(codec);
        videoStream = avformat_new_stream(format, nullptr);
        if (video == nullptr || videoStream == nullptr) return fail(error, "out of memory");
        video->width = width;
        video->height = height;
        // One tick is the length of one frame, so timestamps are plain frame numbers. At
        // 30000/1001 frames a second a tick is 1001/30000 s.
        video->time_base = AVRational{rate.seconds, rate.frames};
        video->framerate = AVRational{rate.frames, rate.seconds};
        AVPixelFormat pixelFormat = gif ? AV_PIX_FMT_PAL8 : defaultPixelFormat(codec);
        if (!gif && !settings.pixelFormat.empty()) {
            pixelFormat = av_get_pix_fmt(settings.pixelFormat.c_str());
            // An encoder without a list is given any format FFmpeg knows. An unknown name becomes
            // `AV_PIX_FMT_NONE`, which also ends the lists, so it matches nothing and is refused.
            bool taken = codec->pix_fmts == nullptr && pixelFormat != AV_PIX_FMT_NONE;
            for (const AVPixelFormat* f = codec->pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
                taken = taken || *f == pixelFormat;
            }
            if (!taken) {
                return fail(error, "the encoder " + std::string(codec->name) + " takes no --pix-fmt " +
                                       settings.pixelFormat + " (it takes " + pixelFormatNames(codec) + ")");
            }
        }
        video->pix_fmt = pixelFormat;
        const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(pixelFormat);
        // The YUVJ formats are full-range by definition, and the encoder's context is made to say
        // the same.
        if (!gif && pixels != nullptr && !(pixels->flags & AV_PIX_FMT_FLAG_RGB) &&
            (pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_YUVJ422P || pixelFormat == AV_PIX_FMT_YUVJ444P)) {
            video->color_range = AVCOL_RANGE_JPEG;
        }
        // Chroma planes are smaller by powers of two, and the picture must divide evenly. 4:2:0
        // has a shift of 1 both ways, so the mask is 1 and 641x480 is refused; 4:2:2 restricts
        // only the width, and 4:4:4 neither.
        if (!gif && pixels != nullptr && (pixels->log2_chroma_w > 0 || pixels->log2_chroma_h > 0) &&
            ((width & ((1 << pixels->log2_chroma_w) - 1)) != 0 || (height & ((1 << pixels->log2_chroma_h) - 1)) != 0)) {
            return fail(error, std::string(av_get_pix_fmt_name(pixelFormat)) + " video needs an even width and height (got " +
                                   std::to_string(width) + "x" + std::to_string(height) + ")");
        }
        // A key frame at least about every two seconds, which limits how far a player must decode
        // after a seek: 120 frames at 60 a second, 60 at 30000/1001.
        video->gop_size = gif ? 0 : static_cast<int>(std::lround(rate.perSecond() * 2));
        // Only what the user gave reaches the encoder, besides the quality and speed fxhost picks for its own
        // default encoder.
        const bool x264 = std::string(codec->name).rfind("libx264", 0) == 0;
        // The user's preset comes first, then "veryfast" for libx264. For other encoders it stays
        // empty and is not set, since setting an option they lack would fail.
        const std::string preset = !settings.preset.empty() ? settings.preset : x264 ? "veryfast" : "";
        if (!gif && !preset.empty() && av_opt_set(video->priv_data, "preset", preset.c_str(), 0) < 0) {
            return fail(error, "the encoder " + std::string(codec->name) + " takes no --encoder-preset " + preset);
        }
        // -1 means no constant quality. libx264 gets 18 only if neither a quality nor a bit rate
        // was given, so that a requested bit rate is not overruled by the default.
        const int crf = settings.crf >= 0 ? settings.crf : x264 && settings.bitrate == 0 ? 18 : -1;
        if (!gif && crf >= 0) {
            const AVOption* option = av_opt_find(video->priv_data, "crf", nullptr, 0, 0);
            if (option == nullptr) {
                return fail(error, "the encoder " + std::string(codec->name) + " takes no --crf; give --bitrate");
            }
            double lowest = 0, highest = 0;
            crfRange(codec, option, pixelFormat, &lowest, &highest);
            if (crf < lowest || crf > highest) {
                return fail(error, "the encoder " + std::string(codec->name) + " takes --crf from " +
                                       std::to_string(std::lround(lowest)) + " to " + std::to_string(std::lround(highest)) +
                                       ", not " + std::to_string(crf));
            }
            av_opt_set_int(video->priv_data, "crf", crf, 0);
        }
        // A bit rate and a quality given together are both set. With neither, the rate follows
        // from the picture: 1920x1080 at 60 frames a second gives 31104000 bits a second.
        if (!gif && settings.bitrate > 0) {
            video->bit_rate = settings.bitrate;
        } else if (!gif && crf < 0) {
            // a quarter bit a pixel a frame
            video->bit_rate = static_cast<int64_t>(std::llround(static_cast<double>(width) * height * rate.perSecond() / 4));
        }
        // Containers such as MP4 keep the codec's headers once at the front instead of in the
        // packets. The encoder has to know this before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int code = avcodec_open2(video, codec, nullptr);
        if (code < 0) return fail(error, "cannot open the encoder " + std::string(codec->name) + ": " + ffmpegErrorText(code));
        avcodec_parameters_from_context(videoStream->codecpar, video);
        // Only a wish: `avformat_write_header` may choose another time base, which is why `encode`
        // converts.
        videoStream->time_base = video->time_base;
        // The rate itself, not one the muxer derives from its time base (648000/10799 for 60 in MP4).
        videoStream->avg_frame_rate = videoStream->r_frame_rate = video->framerate;

        picture = av_frame_alloc();
        if (picture == nullptr) return fail(error, "out of memory");
        // Format and size must be set before `av_frame_get_buffer`, which works out the planes
        // from them.
        picture->format = video->pix_fmt;
        picture->width = width;
        picture->height = height;
        if (av_frame_get_buffer(picture, 0) < 0) return fail(error, "out of memory");
        if (gif) {
            // In PAL8 the second plane is the palette: 256 colours of 32 bits with alpha on top.
            uint32_t* palette = reinterpret_cast<uint32_t*>(picture->data[1]);
            // The colour cube fills entries 0 to 251; the last four stay opaque black and are not
            // used by `quantise`.
            for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
            // The index formula must stay the same as the one in `quantise`. The top levels 5, 6,
            // 5 give (5 * 7 + 6) * 6 + 5 = 251, which is white.
            for (int r = 0; r < kRedLevels; ++r)
                for (int g = 0; g < kGreenLevels; ++g)
                    for (int b = 0; b < kBlueLevels; ++b)
                        palette[(r * kGreenLevels + g) * kBlueLevels + b] =
                            0xFF000000u | (r * 255 / (kRedLevels - 1)) << 16 | (g * 255 / (kGreenLevels - 1)) << 8 |
                            (b * 255 / (kBlueLevels - 1));
        } else {
            // 0x00RRGGBB little-endian is B, G, R, X in memory
            scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, video->pix_fmt, SWS_POINT,
                                    nullptr, nullptr, nullptr);
            if (scaler == nullptr) return fail(error, "cannot convert frames for the encoder");
        }
        return true;
    }

    bool openAudio(const std::string& codecName, std::string* error) {
        if (codecName == "copy") {
            return fail(error, "--audio-codec copy: the audio is decoded to drive the effects and encoded again; "
                               "name an encoder (flac keeps every sample of it)");
        }
        const AVCodec* codec = codecName.empty() ? avcodec_find_encoder(AV_CODEC_ID_AAC)
                                                 : avcodec_find_encoder_by_name(codecName.c_str());
        if (codec == nullptr || codec->type != AVMEDIA_TYPE_AUDIO) {
            return fail(error, codecName.empty() ? "this FFmpeg has no AAC encoder for the audio"
                                                 : "this FFmpeg has no audio encoder named " + codecName);
        }
        // The first format listed is the fallback; the loop then looks for a float one, which
        // saves rounding to integers. Without a list, planar float is assumed.
        AVSampleFormat sampleFormat = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
                sampleFormat = *f;
                break;
            }
        }
        // These are exactly the formats `putSample` can write. One added there must be added here
        // too, and one missing there would leave the frame unfilled.
        switch (av_get_packed_sample_fmt(sampleFormat)) {
            case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_U8: break;
            default: return fail(error, "the audio encoder " + std::string(codec->name) + " takes no samples fxhost makes");
        }
        // Without a list any rate goes; a list ends with 0. The sound is not resampled here, so
        // the encoder must take the rate as it is.
        bool rateTaken = codec->supported_samplerates == nullptr;
        for (const int* r = codec->supported_samplerates; r != nullptr && *r != 0; ++r) rateTaken = rateTaken || *r == audio->sampleRate;
        if (!rateTaken) {
            return fail(error, "the audio encoder " + std::string(codec->name) + " takes no sample rate of " +
                                   std::to_string(audio->sampleRate) + "; choose another with --sample-rate");
        }
        sound = avcodec_alloc_context3(codec);
        soundStream = avformat_new_stream(format, nullptr);
        if (sound == nullptr || soundStream == nullptr) return fail(error, "out of memory");
        sound->sample_fmt = sampleFormat;
        sound->sample_rate = audio->sampleRate;
        // Two channels, as the loop in `encodeAudioUntil` writes.
        av_channel_layout_default(&sound->ch_layout, 2);
        // Tested by codec, so it also covers an AAC encoder chosen by name; other encoders keep
        // their own default.
        if (codec->id == AV_CODEC_ID_AAC) sound->bit_rate = 192000;
        sound->time_base = AVRational{1, audio->sampleRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int code = avcodec_open2(sound, codec, nullptr);
        if (code < 0) return fail(error, "cannot open the audio encoder " + std::string(codec->name) + ": " + ffmpegErrorText(code));
        avcodec_parameters_from_context(soundStream->codecpar, sound);
        soundStream->time_base = sound->time_base;
        soundFrame = av_frame_alloc();
        if (soundFrame == nullptr) return fail(error, "out of memory");
        soundFrame->format = sound->sample_fmt;
        soundFrame->sample_rate = sound->sample_rate;
        // Room for the largest frame `encodeAudioUntil` fills; the last one may use less of it.
        soundFrame->nb_samples = sound->frame_size > 0 ? sound->frame_size : 1024;
        av_channel_layout_copy(&soundFrame->ch_layout, &sound->ch_layout);
        if (av_frame_get_buffer(soundFrame, 0) < 0) return fail(error, "out of memory");
        return true;
    }

    // Fills the index plane only; the palette written by `openVideo` stays as it is.
    void quantise(const int* pixels) {
        for (int y = 0; y < height; ++y) {
            const int* row = pixels + static_cast<size_t>(y) * width;
            // FFmpeg may pad its rows, so the next one starts `linesize` bytes on, while the
            // source rows are exactly `width` pixels apart.
            uint8_t* out = picture->data[0] + static_cast<size_t>(y) * picture->linesize[0];
            for (int x = 0; x < width; ++x) {
                // The threshold depends on the position alone, so the dither pattern stands still
                // from one picture to the next and unchanged areas stay unchanged.
                const int threshold = kBayer4[y & 3][x & 3];
                const uint32_t p = static_cast<uint32_t>(row[x]);
                // The top byte of the pixel is ignored. 0xFF8000 at the top left corner has
                // threshold 0 and levels 5, 3 and 0, so its index is (5 * 7 + 3) * 6 + 0 = 228.
                out[x] = static_cast<uint8_t>(
                    (level((p >> 16) & 0xFF, kRedLevels, threshold) * kGreenLevels + level((p >> 8) & 0xFF, kGreenLevels, threshold)) *
                        kBlueLevels +
                    level(p & 0xFF, kBlueLevels, threshold));
            }
        }
    }
};

// Defined here and not in the header because creating and destroying the state needs the full
// `State` type.
VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::open(const std::string& path, int width, int height, FrameRate rate, const PcmAudio* audio,
                       const VideoSettings& settings, std::string* error) {
    // Opening again discards the former state with all it held. After a failure the state stays,
    // partly filled, until the writer is destroyed or opened again.
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.path = path;
    s.width = width;
    s.height = height;
    s.rate = rate;
    s.overwrite = settings.overwrite;
    s.toStandardOutput = path == kStandardStream;
    // Standard output has no file name to tell the format from, and Matroska can be written
    // without going back.
    const char* muxer = !settings.muxer.empty() ? settings.muxer.c_str() : s.toStandardOutput ? "matroska" : nullptr;
    if ((muxer != nullptr && av_guess_format(muxer, nullptr, nullptr) == nullptr) ||
        avformat_alloc_output_context2(&s.format, nullptr, muxer, s.toStandardOutput ? nullptr : path.c_str()) < 0 ||
        s.format == nullptr) {
        return s.fail(error, muxer != nullptr ? "this FFmpeg has no muxer named " + settings.muxer
                                              : "cannot tell the video format from the file name (use .mp4, .mkv, .mov "
                                                "or .gif, or name one with --format)");
    }
    // Decided by the muxer, so it holds for a .gif name and for a format given by name alike.
    s.gif = s.format->oformat->video_codec == AV_CODEC_ID_GIF;
    // GIF carries no sound; a null `audio` also makes `samplesFor` return 0.
    s.audio = s.gif ? nullptr : audio;
    s.packet = av_packet_alloc();
    // The encoders are opened before the file is created, so a refused setting ends here without
    // touching the output. The header needs their parameters as well.
    if (s.packet == nullptr || !s.openVideo(settings, error) ||
        (s.audio != nullptr && !s.openAudio(settings.audioCodec, error))) {
        return false;
    }
    if (s.toStandardOutput) {
        s.format->pb = openStandardOutput();
    } else {
        if (!s.file.create(path, error)) return false;
        s.format->pb = openCursor(&s.file, 0, true);
    }
    if (s.format->pb == nullptr) return s.fail(error, "out of memory");
    // The callbacks find their way back through this pointer; the state lives on the heap, so its
    // address holds as long as the writer keeps it.
    s.format->opaque = &s;
    s.format->io_open = State::openReader;
    s.format->io_close2 = State::closeReader;
    AVDictionary* options = nullptr;
    const std::string muxerName = s.format->oformat->name;
    // Fast start has to read the output back, which standard output does not allow.
    if (!s.toStandardOutput && (muxerName.find("mp4") != std::string::npos || muxerName.find("mov") != std::string::npos)) {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    // The muxer takes the options it knows out of the dictionary; whatever is left must be freed
    // on success and failure alike.
    const int code = avformat_write_header(s.format, &options);
    av_dict_free(&options);
    if (code < 0) {
        return s.fail(error, "cannot start the file" + std::string(s.toStandardOutput ? " on standard output" : "") +
                                 ": " + ffmpegErrorText(code));
    }
    s.headerWritten = true;
    return true;
}

// Needs a successful `open`. `pixels` holds width * height values, row after row without gaps.
bool VideoWriter::writeFrame(const int* pixels, std::string* error) {
    State& s = *state_;
    // The encoder may still refer to the last picture. If so, the frame moves to a new buffer with
    // its contents copied, which for GIF brings the palette along.
    if (av_frame_make_writable(s.picture) < 0) return s.fail(error, "out of memory");
    if (s.gif) {
        s.quantise(pixels);
    } else {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
        const int stride[1] = {s.width * 4};
        // The scaler was made with the same size on both sides, so this changes only the pixel
        // format.
        sws_scale(s.scaler, source, stride, 0, s.height, s.picture->data, s.picture->linesize);
    }
    // Counted up before the sound is handled, so that `samplesFor` includes this picture and the
    // sound reaches its end.
    s.picture->pts = s.framesWritten++;
    return s.encode(s.video, s.videoStream, s.picture, error) && s.encodeAudioUntil(s.samplesFor(s.framesWritten), false, error);
}

// To be called once, after the last picture: flushed encoders take nothing more. The rest of the
// sound goes in first, as a short frame if need be, and ends with the last picture even if the
// audio is longer.
bool VideoWriter::finish(std::string* error) {
    State& s = *state_;
    if (!s.encodeAudioUntil(s.samplesFor(s.framesWritten), true, error) ||
        !s.encode(s.video, s.videoStream, nullptr, error) ||
        (s.sound != nullptr && !s.encode(s.sound, s.soundStream, nullptr, error))) {
        return false;
    }
    // Writes the packets the muxer still holds and the index; with fast start, this is where
    // `openReader` is called.
    int code = av_write_trailer(s.format);
    if (code < 0) return s.file.writeFailure().empty() ? s.fail(error, "cannot finish the file: " + ffmpegErrorText(code))
                                                       : s.failToWrite(error, code);
    // The last bytes, up to 64 KiB, may still be in the I/O buffer. `avio_flush` returns nothing,
    // so a failure shows only in `pb->error`.
    avio_flush(s.format->pb);
    if (s.format->pb->error < 0) return s.failToWrite(error, s.format->pb->error);
    // Comes last, so that the file is completed only after every byte has been written without an
    // error.
    if (!s.toStandardOutput && !s.file.finish(s.overwrite, error)) return false;
    s.finished = true;
    return true;
}

// Empty until an encoder's context exists. It gives the encoder actually found, which tells
// libx264 from its fallback.
std::string VideoWriter::encoderName() const {
    return state_ && state_->video ? state_->video->codec->name : "";
}
