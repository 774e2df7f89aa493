// Packets read by the AVI file's index rather than by the demuxer: each indexed chunk of the stream in turn,
// straight from the file into blocks that serve again and again, so that playing allocates nothing per frame (the
// demuxer would allocate each packet afresh). Each packet is checked against the chunk header stored in front of
// it; the first that disagrees ends indexed reading, and the demuxer finds the chunks as stored from there on.
#pragma once

#include <cstdint>

#include "aviplayer/ffmpeg/growing_buffer_pool.h"

class ClipFileReader;
struct AVFormatContext;
struct AVIndexEntry;
struct AVPacket;
struct AVStream;

class AviIndexReader {
public:
    // Takes `stream` of `format` and decides whether its index serves its packets (chunks of at most
    // `largestChunkBytes`, the budget's reserve, each; never an index that was found not to fit the file);
    // positions at the first entry.
    void start(const AVFormatContext& format, AVStream& stream, int64_t largestChunkBytes, bool indexFits);
    // Forgets the stream.
    void close();
    // Whether packets come from here.
    bool serving() const { return serving_; }
    // The next indexed chunk into `packet`: 0; AVERROR_EOF past the last entry; AVERROR_INVALIDDATA when the entry
    // does not describe the chunk stored where it points, or the chunk lies beyond what `file` may read this call
    // (serving ends).
    int readPacket(ClipFileReader& file, AVPacket* packet);
    // The index entry of the key frame at or before `timestamp` (AVSEEK_FLAG_BACKWARD) or at or after it (0); -1
    // when there is none. Works whether or not the index serves packets.
    int keyFrameEntry(int64_t timestamp, int direction) const;
    // Positions at the key frame at or before `timestamp`, or the first one after it when none lies before: the
    // nearest that decodes; at the first entry when the index marks no key frame.
    void seekTo(int64_t timestamp);

private:
    bool indexServesPackets(const AVFormatContext& format, int64_t largestChunkBytes);
    bool chunkMatches(const uint8_t* header, const AVIndexEntry& entry) const;

    GrowingBufferPool packetBlocks_;
    AVStream* stream_ = nullptr;
    bool serving_ = false;
    int entries_ = 0;
    int nextEntry_ = 0;
    int largestChunk_ = 0;
    // An MPEG-4 clip's last entry, marked as a key frame, turned out to hold none when read (the demuxer's own
    // rule): seeks pass it by.
    bool lastEntryDemoted_ = false;
};
