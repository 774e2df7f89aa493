#include "aviplayer/ffmpeg/avi_index_reader.h"

#include <algorithm>
#include <cstring>

#include "aviplayer/ffmpeg/clip_file_reader.h"
#include "aviplayer/ffmpeg/stream_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

namespace {

// A chunk as stored: its id (the stream's number in two digits, then two characters for the kind of data) and
// the size of the data that follows.
constexpr int kChunkHeaderBytes = 8;
// Where a packet's data starts in its block: the chunk is read with its header in front in one go, and the data
// still starts on a boundary that vector code reads fast.
constexpr size_t kPacketDataOffset = 64;
// How far into an MPEG-4 chunk the demuxer looks for its first picture's coding type.
constexpr int kPictureTypeSearchBytes = 256;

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

}  // namespace

void AviIndexReader::start(const AVFormatContext& format, AVStream& stream, int64_t largestChunkBytes,
                           bool indexFits) {
    close();
    stream_ = &stream;
    serving_ = indexFits && indexServesPackets(format, largestChunkBytes);
}

void AviIndexReader::close() {
    stream_ = nullptr;
    serving_ = lastEntryDemoted_ = false;
    entries_ = nextEntry_ = largestChunk_ = 0;
}

// Whether the stream's packets may be read by the demuxer's index: each entry names a chunk of the stream, which
// goes to the decoder as stored, stamped with the entry's time, as the demuxer hands it. Not where the demuxer
// hands more: the colour table of a palettised stream with its first packet and each change of it (the chunks
// that carry them are in no index), frames of DV with its sound inside (made from the chunks), and the few
// formats whose chunks it cuts into frames anew.
bool AviIndexReader::indexServesPackets(const AVFormatContext& format, int64_t largestChunkBytes) {
    const AVCodecParameters& codec = *stream_->codecpar;
    const AVDictionaryEntry* software = av_dict_get(format.metadata, "ISFT", nullptr, 0);
    const bool cutAnew =
        codec.codec_tag == MKTAG('V', 'S', 'S', 'H') ||
        (codec.codec_id == AV_CODEC_ID_HEVC && codec.codec_tag == MKTAG('H', '2', '6', '5')) ||
        ((codec.codec_id == AV_CODEC_ID_MPEG1VIDEO || codec.codec_id == AV_CODEC_ID_MPEG2VIDEO) && software &&
         std::strcmp(software->value, "PotEncoder") == 0);
    if (storedBitCount(codec) <= 8 || (format.ctx_flags & AVFMTCTX_NOHEADER) || cutAnew) {
        return false;
    }
    entries_ = avformat_index_get_entries_count(stream_);
    largestChunk_ = 0;
    for (int i = 0; i < entries_; ++i) {
        // A chunk beyond what one call may read is no frame of a clip this size: such an index is not trusted.
        const int size = avformat_index_get_entry(stream_, i)->size;
        if (size <= 0 || size + kChunkHeaderBytes > largestChunkBytes) return false;
        largestChunk_ = std::max(largestChunk_, size);
    }
    // An index that ends before the stream's stated length (a recording cut short, say) leaves the chunks it
    // lacks to the demuxer, which finds them as stored.
    return entries_ > 0 && avformat_index_get_entry(stream_, entries_ - 1)->timestamp + 1 >= stream_->nb_frames;
}

int AviIndexReader::readPacket(ClipFileReader& file, AVPacket* packet) {
    if (nextEntry_ >= entries_) return AVERROR_EOF;
    const AVIndexEntry& entry = *avformat_index_get_entry(stream_, nextEntry_);
    AVBufferRef* block = packetBlocks_.get(kPacketDataOffset + size_t(largestChunk_) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!block) return AVERROR(ENOMEM);
    uint8_t* const data = block->data + kPacketDataOffset;
    uint8_t* const header = data - kChunkHeaderBytes;
    if (!file.readExactly(entry.pos, header, kChunkHeaderBytes + entry.size) || !chunkMatches(header, entry)) {
        av_buffer_unref(&block);
        serving_ = false;
        return AVERROR_INVALIDDATA;
    }
    std::memset(data + entry.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = block;
    packet->data = data;
    packet->size = entry.size;
    packet->dts = entry.timestamp;
    packet->pos = entry.pos;
    packet->stream_index = stream_->index;
    packet->flags = entry.flags & AVINDEX_KEYFRAME ? AV_PKT_FLAG_KEY : 0;
    if (++nextEntry_ == entries_ && stream_->codecpar->codec_id == AV_CODEC_ID_MPEG4 &&
        !startsWithIntraPicture(data, entry.size)) {
        lastEntryDemoted_ = true;
    }
    return 0;
}

bool AviIndexReader::chunkMatches(const uint8_t* header, const AVIndexEntry& entry) const {
    const int number = stream_->index;
    return header[0] == '0' + number / 10 && header[1] == '0' + number % 10 && header[2] < 0x80 &&
           header[3] < 0x80 && !(header[2] == 'p' && header[3] == 'c') &&
           AV_RL32(header + 4) == static_cast<uint32_t>(entry.size);
}

int AviIndexReader::keyFrameEntry(int64_t timestamp, int direction) const {
    const int entry = av_index_search_timestamp(stream_, timestamp, direction);
    if (!lastEntryDemoted_ || entry < 0 || entry != entries_ - 1) return entry;
    if (direction != AVSEEK_FLAG_BACKWARD) return -1;
    return av_index_search_timestamp(stream_, avformat_index_get_entry(stream_, entry)->timestamp - 1, direction);
}

void AviIndexReader::seekTo(int64_t timestamp) {
    int entry = keyFrameEntry(timestamp, AVSEEK_FLAG_BACKWARD);
    if (entry < 0) entry = keyFrameEntry(timestamp, 0);
    // An index that marks no key frame at all (damaged OpenDML indexes do): the stream's first chunk, where
    // decoding may always start.
    nextEntry_ = entry < 0 ? 0 : entry;
}
