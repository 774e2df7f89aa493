#include "aviplayer/ffmpeg/stored_chunk_reader.h"

#include <algorithm>
#include <cstring>

#include "aviplayer/ffmpeg/clip_file_reader.h"
#include "aviplayer/riff_chunk.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
}

const int StoredChunkReader::kNotThisCall = FFERRTAG('W', 'A', 'L', 'K');

namespace {

// Where a packet's data starts in its block, on a boundary that vector code reads fast.
constexpr size_t kPacketDataOffset = 64;
// A palette change: the first entry changed, how many (0: all 256), a word of flags, then the entries as red,
// green, blue and a flags byte.
constexpr int64_t kPaletteChangeHeaderBytes = 4;
constexpr int64_t kLargestPaletteChangeBytes = kPaletteChangeHeaderBytes + 4 * StoredChunkReader::kPaletteEntries;
// The block a lost walk reads at a time while it scans for the next chunk.
constexpr int64_t kScanBlockBytes = 64 * 1024;

bool isDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool isLower(uint8_t byte) { return byte >= 'a' && byte <= 'z'; }

// A chunk the frame list holds: a stream's data (two digits, two letters), a list, an OpenDML index or padding.
bool frameListChunkId(const uint8_t* id) {
    return (isDigit(id[0]) && isDigit(id[1]) && isLower(id[2]) && isLower(id[3])) ||
           (id[0] == 'i' && id[1] == 'x' && isDigit(id[2]) && isDigit(id[3])) || hasTag(id, "LIST") ||
           hasTag(id, "RIFF") || hasTag(id, "JUNK") || hasTag(id, "idx1");
}

}  // namespace

void StoredChunkReader::start(int streamNumber, int64_t largestChunkBytes, bool palettised,
                              const uint32_t* headerPalette) {
    close();
    active_ = true;
    streamNumber_ = streamNumber;
    largestChunk_ = largestChunkBytes;
    palettised_ = palettised;
    if (headerPalette) std::copy_n(headerPalette, kPaletteEntries, headerPalette_);
    startCall();
    seekTo(0);
}

void StoredChunkReader::close() {
    active_ = palettised_ = lost_ = ended_ = paletteToSend_ = false;
    std::fill(std::begin(headerPalette_), std::end(headerPalette_), 0u);
    frames_.clear();
    paletteChanges_.clear();
    walkPosition_ = lastChunkData_ = nextFrame_ = 0;
    changesApplied_ = 0;
}

bool StoredChunkReader::streamChunkId(const uint8_t* id) const {
    return id[0] == '0' + streamNumber_ / 10 && id[1] == '0' + streamNumber_ % 10 &&
           ((id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'p' && id[3] == 'c'));
}

bool StoredChunkReader::walkStep(ClipFileReader& file) {
    if (ended_ || chunksLeft_ <= 0) return false;
    --chunksLeft_;
    if (lost_) return scanForChunk(file);
    const int64_t left = file.dataEnd() - walkPosition_;
    if (left < kChunkHeaderBytes) {
        ended_ = true;
        return false;
    }
    uint8_t header[kListHeaderBytes] = {};
    if (!file.readExactly(walkPosition_, header, std::min(left, kListHeaderBytes))) return false;
    const int64_t size = AV_RL32(header + 4);
    const bool container = hasTag(header, "RIFF") ||
                           (hasTag(header, "LIST") && (hasTag(header + 8, "movi") || hasTag(header + 8, "rec ")));
    const bool fits = size <= left - kChunkHeaderBytes;
    if (!printableId(header) || (!container && !fits && !frameListChunkId(header))) {
        // The last chunk's size was wrong, or bytes were inserted after it: the next chunk is looked for byte by
        // byte from the last chunk's data on, where it may start.
        lost_ = true;
        walkPosition_ = lastChunkData_;
        return true;
    }
    lastChunkData_ = walkPosition_ + kChunkHeaderBytes;
    if (container) {
        // Frame lists, the records inside them and the further parts of a large file are walked into.
        walkPosition_ += kListHeaderBytes;
        return true;
    }
    if (!fits) {
        // A chunk cut off by the file's end: nothing whole lies beyond it.
        ended_ = true;
        return false;
    }
    const int64_t dataPosition = walkPosition_ + kChunkHeaderBytes;
    if (streamChunkId(header) && header[2] == 'd') {
        frames_.push_back({dataPosition, size + kChunkHeaderBytes <= largestChunk_ ? int32_t(size) : -1});
    } else if (streamChunkId(header) && palettised_) {
        uint8_t change[kLargestPaletteChangeBytes];
        const int64_t stored = std::min(size, kLargestPaletteChangeBytes);
        if (!file.readExactly(dataPosition, change, stored)) return false;
        if (stored >= kPaletteChangeHeaderBytes) {
            const int first = change[0];
            const int last = (change[1] + first - 1) & 0xFF;  // a count of 0 changes every entry from the first
            const int present = int((stored - kPaletteChangeHeaderBytes) / 4);
            PaletteChange entry{int64_t(frames_.size()), uint8_t(first), {}};
            for (int k = 0; k <= last - first && k < present; ++k) {
                const uint8_t* colour = change + kPaletteChangeHeaderBytes + 4 * k;
                entry.colours.push_back(0xFF000000u | uint32_t{colour[0]} << 16 | uint32_t{colour[1]} << 8 | colour[2]);
            }
            paletteChanges_.push_back(std::move(entry));
        }
    }
    walkPosition_ = dataPosition + size + (size & 1);
    return true;
}

bool StoredChunkReader::scanForChunk(ClipFileReader& file) {
    const int64_t left = file.dataEnd() - walkPosition_;
    if (left < kChunkHeaderBytes) {
        ended_ = true;
        return false;
    }
    // The scan's time limit, as the demuxer's own scans have it.
    if (!file.scanMayRead()) return false;
    scanBlock_.resize(size_t(kScanBlockBytes));
    const uint8_t* const block = scanBlock_.data();
    const int64_t bytes = std::min(left, kScanBlockBytes);
    if (!file.readExactly(walkPosition_, scanBlock_.data(), bytes)) return false;
    for (int64_t at = 0; at + kChunkHeaderBytes <= bytes; ++at) {
        if (frameListChunkId(block + at) && AV_RL32(block + at + 4) <= uint64_t(left - at - kChunkHeaderBytes)) {
            walkPosition_ += at;
            lost_ = false;
            return true;
        }
    }
    // The last bytes may start a chunk whose header the next block holds.
    walkPosition_ += bytes - kChunkHeaderBytes + 1;
    return true;
}

int StoredChunkReader::readPacket(ClipFileReader& file, AVPacket* packet) {
    while (nextFrame_ >= int64_t(frames_.size())) {
        if (!walkStep(file)) return ended_ ? AVERROR_EOF : kNotThisCall;
    }
    const Frame& frame = frames_[size_t(nextFrame_)];
    AVBufferRef* block = nullptr;
    if (frame.size > 0) {
        block = packetBlocks_.get(kPacketDataOffset + size_t(largestChunk_) + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!block) return AVERROR(ENOMEM);
        if (!file.readExactly(frame.dataPosition, block->data + kPacketDataOffset, frame.size)) {
            av_buffer_unref(&block);
            return kNotThisCall;
        }
        std::memset(block->data + kPacketDataOffset + frame.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->buf = block;
        packet->data = block->data + kPacketDataOffset;
        packet->size = frame.size;
    }
    packet->dts = nextFrame_;
    packet->pos = frame.dataPosition - kChunkHeaderBytes;
    if (palettised_) {
        applyPaletteChangesUpTo(nextFrame_);
        // A frame without data shows nothing: the palette goes with the next one that does.
        if (paletteToSend_ && block) {
            uint8_t* palette = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
            if (!palette) return AVERROR(ENOMEM);
            std::memcpy(palette, palette_, AVPALETTE_SIZE);
            paletteToSend_ = false;
        }
    }
    ++nextFrame_;
    return 0;
}

void StoredChunkReader::seekTo(int64_t frame) {
    nextFrame_ = std::max<int64_t>(frame, 0);
    std::copy(std::begin(headerPalette_), std::end(headerPalette_), palette_);
    changesApplied_ = 0;
    paletteToSend_ = palettised_;
}

void StoredChunkReader::applyPaletteChangesUpTo(int64_t frame) {
    for (; changesApplied_ < paletteChanges_.size() && paletteChanges_[changesApplied_].firstFrame <= frame;
         ++changesApplied_) {
        const PaletteChange& change = paletteChanges_[changesApplied_];
        std::copy(change.colours.begin(), change.colours.end(), palette_ + change.first);
        paletteToSend_ = true;
    }
}
