#include "aviplayer/ffmpeg/ffmpeg_video_library.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "aviplayer/ffmpeg/frame_bitmap.h"
#include "aviplayer/ffmpeg/growing_buffer_pool.h"
#include "aviplayer/ffmpeg/local_file.h"
#include "aviplayer/ffmpeg/picture_pool.h"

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
// The raw video reader marks bottom-up rows by appending this tag (with its zero) to the format's extra bytes.
constexpr char kBottomUpTag[] = "BottomUp";
// openFile's code for a path that names something other than a regular file: a named pipe would keep the
// open waiting for a writer for ever, and a device may never end.
constexpr int kNotRegularFile = FFERRTAG('N', 'R', 'E', 'G');
// The reader's buffer between the clip file and the demuxer.
constexpr int kReadChunkBytes = 64 * 1024;
// Packets one call may take from the demuxer: beyond this the frame is held and decoding goes on from the same
// place at the next call.
constexpr int kPacketBudget = 1024;
// A chunk as stored: its id (the stream's number in two digits, then two characters for the kind of data) and
// the size of the data that follows.
constexpr int kChunkHeaderBytes = 8;
// Where a packet's data starts in its block: the chunk is read with its header in front in one go, and the data
// still starts on a boundary that vector code reads fast.
constexpr size_t kPacketDataOffset = 64;
// How far into an MPEG-4 chunk the demuxer looks for its first picture's coding type.
constexpr int kPictureTypeSearchBytes = 256;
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

// A clip opened once (LocalFile): what is read is what was checked. Reads stop at the end of the stored data and when the current
// call's budget is spent.
class ClipFile {
public:
    ~ClipFile() { close(); }

    // 0, or an error code for openFile.
    int open(const char* path);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    void startCall(int64_t budget) {
        budgetLeft_ = budget;
        budgetSpent_ = false;
    }
    bool budgetSpent() const { return budgetSpent_; }
    int64_t budgetLeft() const { return budgetLeft_; }
    // Reads exactly `size` bytes at `position` straight into `buffer`, charged to the call's budget; false when
    // the stored data ends first, the budget cannot cover them or the read fails.
    bool readExactly(int64_t position, uint8_t* buffer, int64_t size);

    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

private:
    LocalFile file_;
    int64_t position_ = 0;
    int64_t budgetLeft_ = 0;
    bool budgetSpent_ = false;
};

int ClipFile::open(const char* path) {
    const int opened = file_.open(path);
    if (opened == LocalFile::kNotRegularFile) return kNotRegularFile;
    if (opened != 0) return AVERROR(opened);
    position_ = 0;
    return 0;
}

void ClipFile::close() { file_.close(); }

int ClipFile::read(void* opaque, uint8_t* buffer, int size) {
    ClipFile& file = *static_cast<ClipFile*>(opaque);
    if (file.budgetLeft_ <= 0) {
        file.budgetSpent_ = true;
        return AVERROR_EXIT;
    }
    const int64_t wanted = std::min({int64_t{size}, file.file_.dataEnd() - file.position_, file.budgetLeft_});
    if (wanted <= 0) return AVERROR_EOF;
    const int64_t got = file.file_.readAt(file.position_, buffer, wanted);
    if (got < 0) return AVERROR(-got);
    if (got == 0) return AVERROR_EOF;
    file.position_ += got;
    file.budgetLeft_ -= got;
    return static_cast<int>(got);
}

bool ClipFile::readExactly(int64_t position, uint8_t* buffer, int64_t size) {
    if (position < 0 || size > budgetLeft_ || position > file_.dataEnd() - size) return false;
    while (size > 0) {
        const int64_t got = file_.readAt(position, buffer, size);
        if (got <= 0) return false;
        budgetLeft_ -= got;
        position += got;
        buffer += got;
        size -= got;
    }
    return true;
}

int64_t ClipFile::seek(void* opaque, int64_t offset, int whence) {
    ClipFile& file = *static_cast<ClipFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return file.file_.dataEnd();
        case SEEK_SET: break;
        case SEEK_CUR: offset += file.position_; break;
        case SEEK_END: offset += file.file_.dataEnd(); break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    file.position_ = offset;
    return offset;
}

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

bool hasBottomUpTag(const AVCodecParameters& codec) {
    const size_t tagSize = sizeof(kBottomUpTag);
    return codec.extradata && codec.extradata_size >= static_cast<int>(tagSize) &&
           std::memcmp(codec.extradata + codec.extradata_size - tagSize, kBottomUpTag, tagSize) == 0;
}

// The stored bit depth; compressed formats that leave it out are taken as 24-bit.
int storedBitCount(const AVCodecParameters& codec) {
    return codec.bits_per_coded_sample > 0 ? std::min(codec.bits_per_coded_sample, 32) : 24;
}

int colourTableEntries(const AVCodecParameters& codec) {
    const int bitCount = storedBitCount(codec);
    return bitCount <= 8 ? 1 << bitCount : 0;
}

// Whether an MPEG-4 chunk's first picture is coded on its own (true when none starts in the part looked at).
bool startsWithIntraPicture(const uint8_t* data, int size) {
    const int end = std::min(size, kPictureTypeSearchBytes);
    uint32_t recent = 0xFFFFFFFF;
    for (int i = 0; i < end; ++i) {
        recent = recent << 8 | data[i];
        // A picture's start code, followed by its coding type in the top two bits: 0 for intra.
        if (recent == 0x000001B6) return i + 1 >= end || (data[i + 1] & 0xC0) == 0;
    }
    return true;
}

class FfmpegVideoLibrary final : public VideoLibrary {
public:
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
    bool indexServesPackets();
    // The next packet of the stream into packet_: 0, or a negative code where the stream ends for now.
    int readPacket() { return indexedReading_ ? readIndexedPacket() : av_read_frame(format_, packet_); }
    int readIndexedPacket();
    bool chunkMatches(const uint8_t* header, const AVIndexEntry& entry) const;
    // The index entry of the key frame at or before `timestamp` (AVSEEK_FLAG_BACKWARD) or at or after it (0);
    // -1 when there is none.
    int keyFrameEntry(int64_t timestamp, int direction) const;
    int64_t indexOfTimestamp(int64_t timestamp) const;
    int64_t timestampOfIndex(int64_t index) const;
    int64_t frameIndexOf(const AVFrame& frame) const;
    bool decodeNextFrame();
    // Decodes up to frame `index`, leaving it in frame_; false when the clip has no frame there.
    bool takeFrame(int32_t index);
    bool worthSeekingAhead(int64_t index) const;
    void seekTo(int64_t timestamp);
    void closeDecoder();
    // Starts a call's read budget: the base one until the stream's frame size is known.
    void startCall();
    // Whether another packet may be read this call: the budget keeps room for the largest chunk the clip can
    // hold, so that a call stops between chunks rather than inside one.
    bool decodeAllowed() const { return packetsLeft_ > 0 && file_.budgetLeft() > budgetReserve_; }

    ClipFile file_;
    AVIOContext* reader_ = nullptr;
    int64_t readBudget_ = kBaseReadBudgetBytes;
    int64_t budgetReserve_ = 0;
    int packetsLeft_ = 0;
    // A call ran out of budget inside the demuxer: where it stood is lost, and the next request seeks.
    bool demuxerLost_ = false;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVRational framePeriod_{1, 25};
    int64_t seekAheadFrames_ = 0;
    // Packets read by the demuxer's index (`indexedReading_`): each indexed chunk of the stream in turn from
    // `nextEntry_`, straight from the file into blocks that serve again and again, so that playing allocates
    // nothing per frame. The demuxer itself would allocate each packet afresh.
    GrowingBufferPool packetBlocks_;  // before the decoder, whose pictures may keep packet blocks
    bool indexedReading_ = false;
    int indexEntries_ = 0;
    int nextEntry_ = 0;
    int largestChunk_ = 0;
    // An MPEG-4 clip's last entry, marked as a key frame, turned out to hold none when read (the demuxer's own
    // rule): seeks pass it by.
    bool lastEntryDemoted_ = false;
    bool demuxerAtStart_ = true;
    int64_t landingTimestamp_ = AV_NOPTS_VALUE;     // of the first packet read after the last seek
    int64_t lastPacketTimestamp_ = AV_NOPTS_VALUE;  // of the last packet given to the decoder
    int64_t drainedFrames_ = 0;                     // frames that came out after the last packet

    PicturePool pictures_;  // before the decoder, which hands its pictures back when freed
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    FrameBitmap bitmap_;
    // Frames go straight into the player's pixels too: all but those asked for at 16 bits (whose expansion to
    // 24 is the player's own) and palettised clips (whose colour table the player keeps).
    bool pixelsOffered_ = false;
    // Decoding position: frame_ holds a decoded frame not taken yet (`frameReady_`, index `readyIndex_`), the
    // frames up to `lastTakenIndex_` have gone by, and `deliveredIndex_` is the one in the bitmap block.
    bool frameReady_ = false;
    bool inputEnded_ = false;
    int64_t readyIndex_ = kNoFrame;
    int64_t lastDecodedIndex_ = kNoFrame;
    int64_t lastTakenIndex_ = kNoFrame;
    int64_t deliveredIndex_ = kNoFrame;
    const uint8_t* delivered_ = nullptr;
};

void FfmpegVideoLibrary::startCall() {
    file_.startCall(readBudget_);
    packetsLeft_ = kPacketBudget;
}

int FfmpegVideoLibrary::openFile(const char* path) {
    close();
    if (!path) return AVERROR(EINVAL);
    if (const int opened = file_.open(path); opened != 0) return opened;
    readBudget_ = kBaseReadBudgetBytes;
    budgetReserve_ = 0;
    startCall();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kReadChunkBytes));
    reader_ = buffer ? avio_alloc_context(buffer, kReadChunkBytes, 0, &file_, ClipFile::read, nullptr, ClipFile::seek)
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
    return 0;
}

std::string FfmpegVideoLibrary::errorText(int code) {
    if (code == kNotRegularFile) return "Not a regular file";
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
    readBudget_ = clipReadBudgetBytes(stream_->codecpar->width, stream_->codecpar->height);
    budgetReserve_ = (readBudget_ - kBaseReadBudgetBytes) * 2 / 3 + kReadChunkBytes;
    seekAheadFrames_ = std::max<int64_t>(1, av_rescale_q(kSeekAheadSeconds, AVRational{1, 1}, framePeriod_));
    indexedReading_ = indexServesPackets();
    nextEntry_ = 0;
    lastEntryDemoted_ = false;
    return true;
}

// Whether the stream's packets may be read by the demuxer's index: each entry names a chunk of the stream, which
// goes to the decoder as stored, stamped with the entry's time, as the demuxer hands it. Not where the demuxer
// hands more: the colour table with the first packet of a palettised stream, frames of DV with its sound inside
// (made from the chunks), and the few formats whose chunks it cuts into frames anew.
bool FfmpegVideoLibrary::indexServesPackets() {
    const AVCodecParameters& codec = *stream_->codecpar;
    const int storedExtraBytes = codec.extradata_size - (hasBottomUpTag(codec) ? int(sizeof(kBottomUpTag)) : 0);
    const AVDictionaryEntry* software = av_dict_get(format_->metadata, "ISFT", nullptr, 0);
    const bool cutAnew =
        codec.codec_tag == MKTAG('V', 'S', 'S', 'H') ||
        (codec.codec_id == AV_CODEC_ID_HEVC && codec.codec_tag == MKTAG('H', '2', '6', '5')) ||
        ((codec.codec_id == AV_CODEC_ID_MPEG1VIDEO || codec.codec_id == AV_CODEC_ID_MPEG2VIDEO) && software &&
         std::strcmp(software->value, "PotEncoder") == 0);
    if ((codec.bits_per_coded_sample <= 8 && storedExtraBytes > 0) || (format_->ctx_flags & AVFMTCTX_NOHEADER) ||
        cutAnew) {
        return false;
    }
    indexEntries_ = avformat_index_get_entries_count(stream_);
    largestChunk_ = 0;
    for (int i = 0; i < indexEntries_; ++i) {
        // A chunk beyond what one call may read is no frame of a clip this size: such an index is not trusted.
        const int size = avformat_index_get_entry(stream_, i)->size;
        if (size <= 0 || size + kChunkHeaderBytes > budgetReserve_) return false;
        largestChunk_ = std::max(largestChunk_, size);
    }
    // An index that ends before the stream's stated length (a recording cut short, say) leaves the chunks it
    // lacks to the demuxer, which finds them as stored.
    return indexEntries_ > 0 &&
           avformat_index_get_entry(stream_, indexEntries_ - 1)->timestamp + 1 >= stream_->nb_frames;
}

int FfmpegVideoLibrary::readIndexedPacket() {
    if (nextEntry_ >= indexEntries_) return AVERROR_EOF;
    const AVIndexEntry& entry = *avformat_index_get_entry(stream_, nextEntry_);
    AVBufferRef* block = packetBlocks_.get(kPacketDataOffset + size_t(largestChunk_) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!block) return AVERROR(ENOMEM);
    uint8_t* const data = block->data + kPacketDataOffset;
    uint8_t* const header = data - kChunkHeaderBytes;
    if (!file_.readExactly(entry.pos, header, kChunkHeaderBytes + entry.size) || !chunkMatches(header, entry)) {
        // The index does not describe the file: from here on the demuxer finds the chunks as they are stored.
        av_buffer_unref(&block);
        indexedReading_ = false;
        demuxerLost_ = true;
        return AVERROR_INVALIDDATA;
    }
    std::memset(data + entry.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = block;
    packet_->data = data;
    packet_->size = entry.size;
    packet_->dts = entry.timestamp;
    packet_->pos = entry.pos;
    packet_->stream_index = stream_->index;
    packet_->flags = entry.flags & AVINDEX_KEYFRAME ? AV_PKT_FLAG_KEY : 0;
    if (++nextEntry_ == indexEntries_ && stream_->codecpar->codec_id == AV_CODEC_ID_MPEG4 &&
        !startsWithIntraPicture(data, entry.size)) {
        lastEntryDemoted_ = true;
    }
    return 0;
}

bool FfmpegVideoLibrary::chunkMatches(const uint8_t* header, const AVIndexEntry& entry) const {
    const int number = stream_->index;
    return header[0] == '0' + number / 10 && header[1] == '0' + number % 10 && header[2] < 0x80 &&
           header[3] < 0x80 && !(header[2] == 'p' && header[3] == 'c') &&
           AV_RL32(header + 4) == static_cast<uint32_t>(entry.size);
}

int FfmpegVideoLibrary::keyFrameEntry(int64_t timestamp, int direction) const {
    const int entry = av_index_search_timestamp(stream_, timestamp, direction);
    if (!lastEntryDemoted_ || entry < 0 || entry != indexEntries_ - 1) return entry;
    if (direction != AVSEEK_FLAG_BACKWARD) return -1;
    return av_index_search_timestamp(stream_, avformat_index_get_entry(stream_, entry)->timestamp - 1, direction);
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
        const int storedBytes = codec.extradata_size - (hasBottomUpTag(codec) ? int(sizeof(kBottomUpTag)) : 0);
        const int tableBytes = std::clamp(storedBytes, 0, 4 * colours) & ~3;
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
        lastTakenIndex_ = -1;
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
    if (inputEnded_ && lastPacketTimestamp_ != AV_NOPTS_VALUE) {
        return indexOfTimestamp(lastPacketTimestamp_) + drainedFrames_ - decoder_->has_b_frames;
    }
    return lastDecodedIndex_ + 1;
}

bool FfmpegVideoLibrary::decodeNextFrame() {
    int failures = 0;
    for (;;) {
        const int received = avcodec_receive_frame(decoder_, frame_);
        if (received == 0) {
            if (inputEnded_) ++drainedFrames_;
            readyIndex_ = lastDecodedIndex_ = frameIndexOf(*frame_);
            frameReady_ = true;
            return true;
        }
        if (received == AVERROR_EOF) return false;
        if (received != AVERROR(EAGAIN)) {
            // A damaged frame: the decoder has dropped it and goes on with the next packet.
            if (++failures > kMaxFailuresInRow) return false;
            continue;
        }
        if (inputEnded_ || !decodeAllowed()) return false;
        demuxerAtStart_ = false;
        const int read = readPacket();
        --packetsLeft_;
        // The index failed to find its chunk: the frame is held, and the next request seeks (the decoder keeps
        // what it holds, which ending the input here would give out under the wrong numbers).
        if (demuxerLost_) return false;
        // A read that spent the budget found no chunk in all it read (zeros, say): for this pass the clip ends
        // there, and what came out of it may be cut short. The next seek starts afresh.
        if (read < 0 || file_.budgetSpent()) {
            av_packet_unref(packet_);
            inputEnded_ = true;
            avcodec_send_packet(decoder_, nullptr);  // drain the frames the decoder still holds
            continue;
        }
        // An empty chunk repeats the previous frame; sending it would end the stream for the decoder.
        if (packet_->stream_index == stream_->index && packet_->size > 0) {
            if (landingTimestamp_ == AV_NOPTS_VALUE) landingTimestamp_ = packet_->dts;
            if (packet_->dts != AV_NOPTS_VALUE) lastPacketTimestamp_ = packet_->dts;
            if (avcodec_send_packet(decoder_, packet_) < 0 && ++failures > kMaxFailuresInRow) {
                av_packet_unref(packet_);
                return false;
            }
        }
        av_packet_unref(packet_);
    }
}

bool FfmpegVideoLibrary::worthSeekingAhead(int64_t index) const {
    const int64_t position = frameReady_ ? readyIndex_ : lastTakenIndex_ + 1;
    if (index - position <= seekAheadFrames_) return false;
    const int entry = keyFrameEntry(timestampOfIndex(index), AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* keyFrame = entry >= 0 ? avformat_index_get_entry(stream_, entry) : nullptr;
    return keyFrame && indexOfTimestamp(keyFrame->timestamp) > position;
}

void FfmpegVideoLibrary::seekTo(int64_t timestamp) {
    avcodec_flush_buffers(decoder_);
    frameReady_ = false;
    inputEnded_ = false;
    demuxerAtStart_ = false;
    lastDecodedIndex_ = lastTakenIndex_ = kNoFrame;
    landingTimestamp_ = lastPacketTimestamp_ = AV_NOPTS_VALUE;
    drainedFrames_ = 0;
    // A read refused for the budget leaves the reader marked as failed; a seek starts it afresh.
    reader_->error = 0;
    demuxerLost_ = false;
    // Without a key frame at or before the time, the first one after it is the nearest that decodes.
    if (indexedReading_) {
        int entry = keyFrameEntry(timestamp, AVSEEK_FLAG_BACKWARD);
        if (entry < 0) entry = keyFrameEntry(timestamp, 0);
        nextEntry_ = entry < 0 ? indexEntries_ : entry;
        return;
    }
    if (av_seek_frame(format_, stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && !file_.budgetSpent()) {
        av_seek_frame(format_, stream_->index, timestamp, 0);
    }
    if (file_.budgetSpent()) demuxerLost_ = true;
}

const uint8_t* FfmpegVideoLibrary::decodeFrame(int32_t index) {
    if (!decoder_ || index < 0) return nullptr;
    if (index == deliveredIndex_ && delivered_) return delivered_;
    if (!takeFrame(index)) return nullptr;
    delivered_ = bitmap_.convert(*frame_);
    deliveredIndex_ = delivered_ ? index : kNoFrame;
    return delivered_;
}

DirectDecode FfmpegVideoLibrary::decodeFrameInto(int32_t index, const FramePixels& target) {
    if (!decoder_ || !pixelsOffered_) return DirectDecode::NotOffered;
    if (index < 0) return DirectDecode::NoFrame;
    // The frame just delivered, asked again while the decoder still holds it: converted again (the target may be
    // another store). Otherwise it is decoded.
    const bool stillHeld = index == deliveredIndex_ && !delivered_ && !frameReady_ && lastTakenIndex_ == index &&
                           frame_->data[0] != nullptr;
    if (!stillHeld) {
        if (!takeFrame(index)) return DirectDecode::NoFrame;
        delivered_ = nullptr;
    }
    deliveredIndex_ = bitmap_.convertInto(*frame_, target) ? index : kNoFrame;
    return deliveredIndex_ == index ? DirectDecode::Decoded : DirectDecode::NoFrame;
}

bool FfmpegVideoLibrary::takeFrame(int32_t index) {
    startCall();
    int seeksLeft = 0;
    if (demuxerLost_ || index <= lastTakenIndex_ || worthSeekingAhead(index)) {
        seekTo(timestampOfIndex(index));
        seeksLeft = kMaxExtraSeeks;
    }
    while (frameReady_ || decodeNextFrame()) {
        if (readyIndex_ > index) {
            // The first frame after the key frame lies beyond the index: the frames shown before that key frame
            // (an open group of pictures) decode only from the key frame before it.
            if (lastTakenIndex_ == kNoFrame && landingTimestamp_ != AV_NOPTS_VALUE && seeksLeft-- > 0) {
                seekTo(landingTimestamp_ - 1);
                continue;
            }
            // No frame at this index (a repeated or damaged one): the next stays ready for its own request.
            return false;
        }
        frameReady_ = false;
        lastTakenIndex_ = readyIndex_;
        if (readyIndex_ == index) return true;
    }
    return false;
}

void FfmpegVideoLibrary::closeDecoder() {
    avcodec_free_context(&decoder_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    frameReady_ = inputEnded_ = pixelsOffered_ = false;
    landingTimestamp_ = lastPacketTimestamp_ = AV_NOPTS_VALUE;
    drainedFrames_ = 0;
    readyIndex_ = lastDecodedIndex_ = lastTakenIndex_ = deliveredIndex_ = kNoFrame;
    delivered_ = nullptr;
}

void FfmpegVideoLibrary::close() {
    closeDecoder();
    stream_ = nullptr;
    avformat_close_input(&format_);
    if (reader_) av_freep(&reader_->buffer);
    avio_context_free(&reader_);
    file_.close();
    demuxerLost_ = false;
    indexedReading_ = lastEntryDemoted_ = false;
    indexEntries_ = nextEntry_ = largestChunk_ = 0;
}

}  // namespace

std::unique_ptr<VideoLibrary> createFfmpegVideoLibrary() {
    // Damaged clips make the decoders report every broken block; the player shows its own messages only.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_FATAL); });
    return std::unique_ptr<VideoLibrary>(new (std::nothrow) FfmpegVideoLibrary);
}
