#include "aviplayer/ffmpeg/ffmpeg_video_library.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "aviplayer/avi_index_check.h"
#include "aviplayer/ffmpeg/avi_index_reader.h"
#include "aviplayer/ffmpeg/clip_file_reader.h"
#include "aviplayer/ffmpeg/frame_bitmap.h"
#include "aviplayer/ffmpeg/picture_pool.h"
#include "aviplayer/ffmpeg/stored_chunk_reader.h"
#include "aviplayer/ffmpeg/stream_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr int kMaxFrameSide = 16384;
constexpr size_t kMaxErrorText = 259;
// Frames further ahead than this are reached by seeking to a key frame, when one lies between.
constexpr int kSeekAheadSeconds = 2;
// A decoded frame may be larger than the stream's header says (coded sizes round up); anything beyond this is
// a damaged stream.
constexpr int64_t kMinPixelLimit = int64_t{1} << 22;
constexpr int64_t kNoFrame = std::numeric_limits<int64_t>::min() / 4;
// Decoders report a damaged frame and go on; this many failures in a row means the stream is beyond use.
constexpr int kMaxFailuresInRow = 1000;
// Key frames to step back over when the frames shown before a key frame need the previous one.
constexpr int kMaxExtraSeeks = 3;
// The reader's buffer between the clip file and the demuxer.
constexpr int kReadChunkBytes = 64 * 1024;
// Packets one call may take from the demuxer: beyond this the frame is held and decoding goes on from the same
// place at the next call.
constexpr int kPacketBudget = 1024;

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

int64_t clipReadBudgetBytes(int width, int height) {
    // Room for a few of the largest frames a clip of this size can store (uncompressed at 32 bits), beyond the
    // chunks of smaller frames and the headers around them.
    const int64_t frameBytes = FrameBitmap::rowStride(std::clamp(width, 0, kMaxFrameSide), 32) *
                               std::clamp(std::abs(int64_t{height}), int64_t{0}, int64_t{kMaxFrameSide});
    return kBaseReadBudgetBytes + 3 * frameBytes;
}

namespace {

bool validRational(AVRational value) { return value.num > 0 && value.den > 0; }

bool validFrameSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide;
}

// Seconds per frame. An AVI stream counts one tick of its time base (the stored scale over rate) per chunk,
// that is per frame; the frame rate serves only when the time base is missing.
AVRational framePeriodOf(const AVStream& stream) {
    if (validRational(stream.time_base)) return stream.time_base;
    if (validRational(stream.avg_frame_rate)) return av_inv_q(stream.avg_frame_rate);
    return AVRational{1, 25};
}

// Where decoding stands: what the decoder was given and gave since the last seek or since it was opened. Both
// start it afresh, from these values.
struct DecodePosition {
    // frame_ holds a decoded frame not taken yet, frame `readyIndex`.
    bool frameReady = false;
    int64_t readyIndex = kNoFrame;
    int64_t lastDecodedIndex = kNoFrame;
    // The frames up to this one have gone by.
    int64_t lastTakenIndex = kNoFrame;
    // No packet is left for this pass: the decoder is giving out the frames it holds.
    bool inputEnded = false;
    // A call ran out of budget inside the demuxer, or the index failed to find its chunk: where reading stood is
    // lost, and the next request seeks.
    bool demuxerLost = false;
    int64_t landingTimestamp = AV_NOPTS_VALUE;     // of the first packet read after the last seek
    int64_t lastPacketTimestamp = AV_NOPTS_VALUE;  // of the last packet given to the decoder
    int64_t drainedFrames = 0;                     // frames that came out after the last packet
};

// The frame last handed to the player, so that asking for it again decodes nothing.
struct Delivery {
    int64_t index = kNoFrame;
    // The packed bitmap decodeFrame gave, or null when the frame went straight into the player's pixels.
    const uint8_t* bitmap = nullptr;
};

class FfmpegVideoLibrary final : public StepwiseVideoLibrary {
public:
    explicit FfmpegVideoLibrary(MicrosecondClock clock) : file_(clock) {}
    ~FfmpegVideoLibrary() override { close(); }

    int openFile(const char* path) override;
    std::string errorText(int code) override;
    int32_t fileLengthFrames() override;
    bool openVideoStream() override;
    bool readStreamInfo(uint32_t* codec) override;
    int32_t sampleToTimeMs(int32_t sample) override;
    int32_t streamStart() override { return 0; }
    bool readFormatSize(int32_t position, int32_t* size) override;
    bool readFormat(int32_t position, void* buffer, int32_t size) override;
    bool openDecoder(const BitmapInfoHeader* wanted) override;
    const uint8_t* decodeFrame(int32_t index) override;
    DirectDecode decodeFrameInto(int32_t index, const FramePixels& target) override;
    bool decodesOnAnyThread() override { return true; }
    void close() override;

private:
    AVStream* firstVideoStream() const;
    // The next packet of the stream into packet_: 0, or a negative code where the stream ends for now.
    int readPacket();
    int64_t indexOfTimestamp(int64_t timestamp) const;
    int64_t timestampOfIndex(int64_t index) const;
    int64_t frameIndexOf(const AVFrame& frame) const;
    // The frame decoding may start at to reach frame `index`: the key frame at or before it; -1 when none is known.
    int64_t keyFrameAtOrBefore(int64_t index) const;
    // From here on the frames come from the chunks as stored.
    void startWalk();
    bool decodeNextFrame();
    // Decodes up to frame `index`, leaving it in frame_; false when the clip has no frame there.
    bool takeFrame(int32_t index);
    bool worthSeekingAhead(int64_t index) const;
    void seekTo(int64_t timestamp);
    void closeDecoder();
    // Starts a call's budget of bytes, packets and chunks walked.
    void startCall();
    // Whether another packet may be read this call.
    bool decodeAllowed() const { return packetsLeft_ > 0 && file_.roomForChunk(); }

    ClipFileReader file_;
    AVIOContext* reader_ = nullptr;
    int packetsLeft_ = 0;
    AVFormatContext* format_ = nullptr;
    // The demuxer has handed nothing since the file was opened: the decoder starts without a seek.
    bool demuxerAtStart_ = true;
    AVStream* stream_ = nullptr;
    AVRational framePeriod_{1, 25};
    int64_t seekAheadFrames_ = 0;
    // Whether the file's indexes fit it: when not, the seek cannot go by them, and the frames are numbered by the
    // chunks as stored.
    bool indexFits_ = true;
    int64_t largestChunkBytes_ = 0;
    // Whether every frame decodes on its own (a seek may land anywhere).
    bool everyFrameKey_ = false;
    AviIndexReader index_;  // before the decoder, whose pictures may keep packet blocks
    StoredChunkReader walk_;  // likewise

    PicturePool pictures_;  // before the decoder, which hands its pictures back when freed
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    FrameBitmap bitmap_;
    // Frames go straight into the player's pixels too: all but those asked for at 16 bits (whose expansion to
    // 24 is the player's own) and palettised clips (whose colour table the player keeps).
    bool pixelsOffered_ = false;
    DecodePosition position_;
    Delivery delivered_;
};

int FfmpegVideoLibrary::readPacket() {
    if (index_.serving()) return index_.readPacket(file_, packet_);
    file_.startScan();
    if (!walk_.active()) return av_read_frame(format_, packet_);
    const int read = walk_.readPacket(file_, packet_);
    if (read == 0) {
        packet_->dts = timestampOfIndex(packet_->dts);
        packet_->stream_index = stream_->index;
        if (everyFrameKey_) packet_->flags |= AV_PKT_FLAG_KEY;
    }
    return read;
}

void FfmpegVideoLibrary::startCall() {
    file_.startCall();
    walk_.startCall();
    packetsLeft_ = kPacketBudget;
}

void FfmpegVideoLibrary::startWalk() {
    const AVCodecParameters& codec = *stream_->codecpar;
    uint32_t headerPalette[StoredChunkReader::kPaletteEntries] = {};
    const int tableEntries = std::min(storedExtraBytes(codec) / 4, colourTableEntries(codec));
    for (int i = 0; i < tableEntries; ++i) headerPalette[i] = 0xFF000000u | AV_RL32(codec.extradata + 4 * i);
    walk_.start(stream_->index, largestChunkBytes_, colourTableEntries(codec) > 0,
                tableEntries > 0 ? headerPalette : nullptr);
}

int FfmpegVideoLibrary::openFile(const char* path) {
    close();
    if (!path) return AVERROR(EINVAL);
    if (const int opened = file_.open(path); opened != 0) return opened;
    startCall();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadChunkBytes));
    reader_ = buffer ? avio_alloc_context(buffer, kReadChunkBytes, 0, &file_, ClipFileReader::read, nullptr,
                                         ClipFileReader::seek)
                     : nullptr;
    format_ = reader_ ? avformat_alloc_context() : nullptr;
    if (!format_) {
        if (!reader_) av_free(buffer);
        close();
        return AVERROR(ENOMEM);
    }
    format_->pb = reader_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the AVI reader, and no other file opened on a clip's behalf: probing every format would let a crafted
    // clip pull in playlists that fetch other files or network addresses.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int result = avformat_open_input(&format_, nullptr, av_find_input_format("avi"), &options);
    av_dict_free(&options);
    if (result < 0) {
        format_ = nullptr;  // freed by the failed open
        close();
        return file_.budgetSpent() ? AVERROR_INVALIDDATA : result;
    }
    demuxerAtStart_ = true;
    // The index is checked against the chunks it points at within one more budget; an index too large to check
    // in it is not trusted either.
    startCall();
    const FileReadAt readAt = [this](int64_t position, uint8_t* buffer, int64_t size) {
        return file_.readCharged(position, buffer, size);
    };
    indexFits_ = aviIndexesFit(readAt, file_.dataEnd());
    return 0;
}

std::string FfmpegVideoLibrary::errorText(int code) {
    if (code == ClipFileReader::kNotRegularFile) return "Not a regular file";
    char text[kMaxErrorText + 1] = {};
    if (av_strerror(code, text, sizeof(text)) < 0) return {};
    return text;
}

AVStream* FfmpegVideoLibrary::firstVideoStream() const {
    if (!format_) return nullptr;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream* stream = format_->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return stream;
        }
    }
    return nullptr;
}

int32_t FfmpegVideoLibrary::fileLengthFrames() {
    const AVStream* video = stream_ ? stream_ : firstVideoStream();
    if (!video) return 0;
    if (video->nb_frames > 0) return clampToInt32(video->nb_frames);
    // No frame count stored: estimate it from the duration.
    const AVRational period = framePeriodOf(*video);
    if (video->duration != AV_NOPTS_VALUE && video->duration > 0 && validRational(video->time_base)) {
        return clampToInt32(av_rescale_q(video->duration, video->time_base, period));
    }
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        return clampToInt32(av_rescale_q(format_->duration, AV_TIME_BASE_Q, period));
    }
    return 0;
}

bool FfmpegVideoLibrary::openVideoStream() {
    stream_ = firstVideoStream();
    if (!stream_) return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (format_->streams[i] != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
    }
    framePeriod_ = framePeriodOf(*stream_);
    const int64_t budget = clipReadBudgetBytes(stream_->codecpar->width, stream_->codecpar->height);
    const int64_t reserve = (budget - kBaseReadBudgetBytes) * 2 / 3 + kReadChunkBytes;
    file_.setBudget(budget, reserve);
    seekAheadFrames_ = std::max<int64_t>(1, av_rescale_q(kSeekAheadSeconds, AVRational{1, 1}, framePeriod_));
    largestChunkBytes_ = reserve;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream_->codecpar->codec_id);
    everyFrameKey_ = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    index_.start(*format_, *stream_, reserve, indexFits_);
    // Palettised streams change colours by chunks of their own, which only the walk finds, in their place.
    if (!indexFits_ || colourTableEntries(*stream_->codecpar) > 0) startWalk();
    return true;
}

bool FfmpegVideoLibrary::readStreamInfo(uint32_t* codec) {
    if (!stream_ || !codec) return false;
    *codec = stream_->codecpar->codec_tag;
    return true;
}

int32_t FfmpegVideoLibrary::sampleToTimeMs(int32_t sample) {
    if (!stream_) return -1;
    return clampToInt32(av_rescale_q_rnd(sample, framePeriod_, AVRational{1, 1000}, AV_ROUND_DOWN));
}

bool FfmpegVideoLibrary::readFormatSize(int32_t, int32_t* size) {
    if (!stream_ || !size) return false;
    // Any frame size is told as stored: judging it is the player's part, with a message that names it.
    const AVCodecParameters& codec = *stream_->codecpar;
    *size = static_cast<int32_t>(sizeof(BitmapInfoHeader)) + 4 * colourTableEntries(codec);
    return true;
}

bool FfmpegVideoLibrary::readFormat(int32_t position, void* buffer, int32_t size) {
    int32_t formatSize = 0;
    if (!buffer || size < static_cast<int32_t>(sizeof(BitmapInfoHeader)) || !readFormatSize(position, &formatSize)) {
        return false;
    }
    const AVCodecParameters& codec = *stream_->codecpar;
    const bool raw = codec.codec_id == AV_CODEC_ID_RAWVIDEO && codec.codec_tag == 0;
    const int bitCount = storedBitCount(codec);
    const int colours = colourTableEntries(codec);

    BitmapInfoHeader header{};
    header.size = sizeof(BitmapInfoHeader);
    header.width = codec.width;
    // The reader reports the height without its sign; uncompressed rows stored top row first lack the tag.
    header.height = raw && !hasBottomUpTag(codec) ? -codec.height : codec.height;
    header.planes = 1;
    header.bitCount = static_cast<uint16_t>(bitCount);
    header.compression = codec.codec_tag;
    header.sizeImage = raw && validFrameSize(codec.width, codec.height)
                           ? static_cast<uint32_t>(FrameBitmap::rowStride(codec.width, bitCount) * codec.height)
                           : 0;
    header.clrUsed = static_cast<uint32_t>(colours);

    uint8_t format[sizeof(BitmapInfoHeader) + 4 * 256] = {};
    std::memcpy(format, &header, sizeof(header));
    if (colours && codec.extradata) {
        // The reader keeps the stored colour table as the format's extra bytes.
        const int tableBytes = std::clamp(storedExtraBytes(codec), 0, 4 * colours) & ~3;
        std::memcpy(format + sizeof(header), codec.extradata, tableBytes);
        for (int i = 0; i < tableBytes / 4; ++i) format[sizeof(header) + 4 * i + 3] = 0;
    }
    std::memcpy(buffer, format, std::min(size, formatSize));
    return true;
}

bool FfmpegVideoLibrary::openDecoder(const BitmapInfoHeader* wanted) {
    closeDecoder();
    if (!stream_) return false;
    startCall();
    const AVCodecParameters& codec = *stream_->codecpar;
    if (!validFrameSize(codec.width, codec.height)) return false;
    int bitCount = 0;
    if (wanted) {
        // Uncompressed output at the clip's own size only, at a depth that needs no palette.
        const bool depthOffered = wanted->bitCount == 16 || wanted->bitCount == 24 || wanted->bitCount == 32;
        if (wanted->compression != kBitmapRgb || !depthOffered || wanted->width != codec.width ||
            std::abs(int64_t{wanted->height}) != codec.height) {
            return false;
        }
        bitCount = wanted->bitCount;
    }
    const AVCodec* decoderType = avcodec_find_decoder(codec.codec_id);
    if (!decoderType) return false;
    decoder_ = avcodec_alloc_context3(decoderType);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!decoder_ || !packet_ || !frame_ || avcodec_parameters_to_context(decoder_, &codec) < 0) {
        closeDecoder();
        return false;
    }
    decoder_->max_pixels = std::max(kMinPixelLimit, int64_t{4} * codec.width * codec.height);
    // One thread: frame threads would hold frames back beyond `has_b_frames`, which frame numbering relies on.
    decoder_->thread_count = 1;
    // The same pixels from every build: the faster approximations and the transforms written for one processor
    // family differ in their rounding (the 32-bit and 64-bit builds would show different frames).
    decoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    decoder_->idct_algo = FF_IDCT_SIMPLE;
    pictures_.serve(*decoder_);
    if (avcodec_open2(decoder_, decoderType, nullptr) < 0 || !bitmap_.prepare(codec.width, codec.height, bitCount)) {
        closeDecoder();
        return false;
    }
    pixelsOffered_ = bitCount != 16 && storedBitCount(codec) > 8;
    if (demuxerAtStart_) {
        position_.lastTakenIndex = -1;
    } else {
        seekTo(timestampOfIndex(0));
    }
    return true;
}

int64_t FfmpegVideoLibrary::indexOfTimestamp(int64_t timestamp) const {
    return av_rescale_q_rnd(timestamp, stream_->time_base, framePeriod_, AV_ROUND_NEAR_INF);
}

int64_t FfmpegVideoLibrary::timestampOfIndex(int64_t index) const {
    return av_rescale_q_rnd(index, framePeriod_, stream_->time_base, AV_ROUND_NEAR_INF);
}

int64_t FfmpegVideoLibrary::frameIndexOf(const AVFrame& frame) const {
    // AVI stores no presentation times: the reader counts chunks, and a frame comes out stamped with the count
    // of the chunk that released it. A decoder that reorders frames holds `has_b_frames` of them back, so each
    // frame is shown that many frames before its stamp.
    if (frame.best_effort_timestamp != AV_NOPTS_VALUE) {
        return indexOfTimestamp(frame.best_effort_timestamp) - decoder_->has_b_frames;
    }
    // Frames drained at the end carry no stamp: each takes the one after the last chunk's.
    if (position_.inputEnded && position_.lastPacketTimestamp != AV_NOPTS_VALUE) {
        return indexOfTimestamp(position_.lastPacketTimestamp) + position_.drainedFrames - decoder_->has_b_frames;
    }
    // A decoder that stamps its frames with the packets' presentation times alone (dav1d's), which AVI does not
    // store, gives frames without a stamp, one for each chunk in order: the first after a seek is that of the
    // chunk the seek landed on.
    if (position_.lastDecodedIndex == kNoFrame && position_.landingTimestamp != AV_NOPTS_VALUE) {
        return indexOfTimestamp(position_.landingTimestamp) - decoder_->has_b_frames;
    }
    return position_.lastDecodedIndex + 1;
}

bool FfmpegVideoLibrary::decodeNextFrame() {
    int failures = 0;
    for (;;) {
        const int received = avcodec_receive_frame(decoder_, frame_);
        if (received == 0) {
            if (position_.inputEnded) ++position_.drainedFrames;
            position_.readyIndex = position_.lastDecodedIndex = frameIndexOf(*frame_);
            position_.frameReady = true;
            return true;
        }
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) {
            // A damaged frame: the decoder has dropped it and goes on with the next packet.
            if (++failures > kMaxFailuresInRow) return false;
            continue;
        }
        if (position_.inputEnded || !decodeAllowed()) return false;
        demuxerAtStart_ = false;
        const bool fromIndex = index_.serving();
        const int read = readPacket();
        --packetsLeft_;
        // The walk has not reached the frame within this call: the frame is held, and the next call goes on.
        if (read == StoredChunkReader::kNotThisCall) return false;
        // The index failed to find its chunk: from here on the frames are numbered by the chunks as stored. The
        // frame is held, and the next request seeks (the decoder keeps what it holds, which ending the input here
        // would give out under the wrong numbers).
        if (fromIndex && !index_.serving()) {
            startWalk();
            position_.demuxerLost = true;
            return false;
        }
        // A read that spent the budget, or the scan's time, found no chunk in all it read (zeros, say): for this
        // pass the clip ends there, and what came out of it may be cut short. The next seek starts afresh.
        if (read < 0 || file_.budgetSpent()) {
            av_packet_unref(packet_);
            position_.inputEnded = true;
            avcodec_send_packet(decoder_, nullptr);  // drain the frames the decoder still holds
            continue;
        }
        // An empty chunk repeats the previous frame; sending it would end the stream for the decoder.
        if (packet_->stream_index == stream_->index && packet_->size > 0) {
            if (position_.landingTimestamp == AV_NOPTS_VALUE) position_.landingTimestamp = packet_->dts;
            if (packet_->dts != AV_NOPTS_VALUE) position_.lastPacketTimestamp = packet_->dts;
            if (avcodec_send_packet(decoder_, packet_) < 0 && ++failures > kMaxFailuresInRow) {
                av_packet_unref(packet_);
                return false;
            }
        }
        av_packet_unref(packet_);
    }
}

int64_t FfmpegVideoLibrary::keyFrameAtOrBefore(int64_t index) const {
    if (walk_.active() && everyFrameKey_) return index;
    // The index's key flags, by their frame numbers, serve even where its offsets do not.
    const int entry = index_.keyFrameEntry(timestampOfIndex(index), AVSEEK_FLAG_BACKWARD);
    return entry >= 0 ? indexOfTimestamp(avformat_index_get_entry(stream_, entry)->timestamp) : -1;
}

bool FfmpegVideoLibrary::worthSeekingAhead(int64_t index) const {
    const int64_t position = position_.frameReady ? position_.readyIndex : position_.lastTakenIndex + 1;
    return index - position > seekAheadFrames_ && keyFrameAtOrBefore(index) > position;
}

void FfmpegVideoLibrary::seekTo(int64_t timestamp) {
    avcodec_flush_buffers(decoder_);
    position_ = {};
    demuxerAtStart_ = false;
    // A read refused for the budget leaves the reader marked as failed; a seek starts it afresh.
    reader_->error = 0;
    if (index_.serving()) {
        index_.seekTo(timestamp);
        return;
    }
    if (walk_.active()) {
        // Without a key frame at or before the frame, the first one after it; with none marked at all, the
        // stream's first frame, where decoding may always start.
        int64_t frame = keyFrameAtOrBefore(indexOfTimestamp(timestamp));
        if (frame < 0) {
            const int after = index_.keyFrameEntry(timestamp, 0);
            frame = after >= 0 ? indexOfTimestamp(avformat_index_get_entry(stream_, after)->timestamp) : 0;
        }
        walk_.seekTo(frame);
        return;
    }
    // Without a key frame at or before the time, the first one after it is the nearest that decodes; with none
    // marked at all (a damaged OpenDML index), the stream's first chunk, where decoding may always start.
    file_.startScan();
    const auto seek = [&](int64_t target, int flags) {
        return !file_.budgetSpent() && av_seek_frame(format_, stream_->index, target, flags) >= 0;
    };
    if (!seek(timestamp, AVSEEK_FLAG_BACKWARD) && !seek(timestamp, 0) &&
        avformat_index_get_entries_count(stream_) > 0) {
        seek(avformat_index_get_entry(stream_, 0)->timestamp, AVSEEK_FLAG_ANY);
    }
    if (file_.budgetSpent()) position_.demuxerLost = true;
}

const uint8_t* FfmpegVideoLibrary::decodeFrame(int32_t index) {
    if (!decoder_ || index < 0) return nullptr;
    if (index == delivered_.index && delivered_.bitmap) return delivered_.bitmap;
    if (!takeFrame(index)) return nullptr;
    delivered_.bitmap = bitmap_.convert(*frame_);
    delivered_.index = delivered_.bitmap ? index : kNoFrame;
    return delivered_.bitmap;
}

DirectDecode FfmpegVideoLibrary::decodeFrameInto(int32_t index, const FramePixels& target) {
    if (!decoder_ || !pixelsOffered_) return DirectDecode::NotOffered;
    if (index < 0) return DirectDecode::NoFrame;
    // The frame just delivered, asked again while the decoder still holds it: converted again (the target may be
    // another store). Otherwise it is decoded.
    const bool stillHeld = index == delivered_.index && !delivered_.bitmap && !position_.frameReady &&
                           position_.lastTakenIndex == index && frame_->data[0] != nullptr;
    if (!stillHeld) {
        if (!takeFrame(index)) return DirectDecode::NoFrame;
        delivered_.bitmap = nullptr;
    }
    delivered_.index = bitmap_.convertInto(*frame_, target) ? index : kNoFrame;
    return delivered_.index == index ? DirectDecode::Decoded : DirectDecode::NoFrame;
}

bool FfmpegVideoLibrary::takeFrame(int32_t index) {
    startCall();
    int seeksLeft = 0;
    if (position_.demuxerLost || index <= position_.lastTakenIndex || worthSeekingAhead(index)) {
        seekTo(timestampOfIndex(index));
        seeksLeft = kMaxExtraSeeks;
    }
    while (position_.frameReady || decodeNextFrame()) {
        if (position_.readyIndex > index) {
            // The first frame after the key frame lies beyond the index: the frames shown before that key frame
            // (an open group of pictures) decode only from the key frame before it.
            if (position_.lastTakenIndex == kNoFrame && position_.landingTimestamp != AV_NOPTS_VALUE && seeksLeft-- > 0) {
                seekTo(position_.landingTimestamp - 1);
                continue;
            }
            // No frame at this index (a repeated or damaged one): the next stays ready for its own request.
            return false;
        }
        position_.frameReady = false;
        position_.lastTakenIndex = position_.readyIndex;
        if (position_.readyIndex == index) return true;
    }
    return false;
}

void FfmpegVideoLibrary::closeDecoder() {
    avcodec_free_context(&decoder_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    pixelsOffered_ = false;
    position_ = {};
    delivered_ = {};
}

void FfmpegVideoLibrary::close() {
    closeDecoder();
    stream_ = nullptr;
    avformat_close_input(&format_);
    if (reader_) av_freep(&reader_->buffer);
    avio_context_free(&reader_);
    index_.close();
    walk_.close();
    indexFits_ = true;
    file_.close();
}

}  // namespace

namespace {

int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::unique_ptr<StepwiseVideoLibrary> createFfmpegStepwiseLibrary(MicrosecondClock clock) {
    // Damaged clips make the decoders report every broken block; the player shows its own messages only.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_FATAL); });
    return std::unique_ptr<StepwiseVideoLibrary>(new (std::nothrow)
                                                     FfmpegVideoLibrary(clock ? clock : steadyMicroseconds));
}

std::unique_ptr<VideoLibrary> createFfmpegVideoLibrary(MicrosecondClock clock) {
    return videoLibraryOfSteps(createFfmpegStepwiseLibrary(clock));
}
