// Packets read by walking the AVI file's chunks as stored, for a file whose index does not fit it (an entry past
// the file's end, offsets from a moved base, a chunk that is not where its entry points), and for palettised
// streams, whose palette changes are chunks of their own that no index lists. Each `##dc` or `##db` chunk of the
// stream is one frame, numbered in the order stored; each `##pc` chunk changes the palette from the next frame on.
// The walk goes only as far as the frames asked for and keeps what it found, so a seek back costs nothing and a seek
// ahead walks the chunks between (their headers only). Each call walks at most kChunksPerCall chunks and reads
// within the call's budget; a frame the walk has not reached by then comes at a later call.
#pragma once

#include <cstdint>
#include <vector>

#include "aviplayer/ffmpeg/growing_buffer_pool.h"

class ClipFileReader;
struct AVPacket;

class StoredChunkReader {
public:
    static constexpr int kChunksPerCall = 4096;
    static constexpr int kPaletteEntries = 256;
    // readPacket()'s answer when the frame lies beyond what this call may walk or read: the next call goes on.
    static const int kNotThisCall;

    // Starts walking for the stream numbered `streamNumber`, whose chunks hold at most `largestChunkBytes` each
    // (larger ones are passed over as frames without data). `headerPalette`, when the stream has one, is its
    // colour table as the demuxer gives it (0xAARRGGBB), the palette before any change; palettised streams get the
    // palette in force with the first packet after each seek, and with each packet after a change.
    void start(int streamNumber, int64_t largestChunkBytes, bool palettised, const uint32_t* headerPalette);
    void close();
    bool active() const { return active_; }
    // Starts a call's count of chunks.
    void startCall() { chunksLeft_ = kChunksPerCall; }
    // The next frame's chunk into `packet`, stamped with its frame number as `dts`: 0; AVERROR_EOF past the last
    // stored frame; kNotThisCall. A frame without data (an empty chunk) comes as an empty packet.
    int readPacket(ClipFileReader& file, AVPacket* packet);
    // Positions at frame `frame`, the first packet to carry the palette in force there.
    void seekTo(int64_t frame);

private:
    struct Frame {
        int64_t dataPosition;
        int32_t size;  // -1: a chunk too large to be a frame of this clip, passed over
    };
    struct PaletteChange {
        int64_t firstFrame;  // the change applies from this frame on
        uint8_t first;
        std::vector<uint32_t> colours;
    };

    // Walks one chunk (or, where the walk lost its way, scans a block for the next chunk of the stream): false when
    // the walk may go no further this call (`ended_` tells whether it ever will).
    bool walkStep(ClipFileReader& file);
    bool scanForChunk(ClipFileReader& file);
    bool streamChunkId(const uint8_t* id) const;
    void applyPaletteChangesUpTo(int64_t frame);

    GrowingBufferPool packetBlocks_;
    bool active_ = false;
    int streamNumber_ = 0;
    int64_t largestChunk_ = 0;
    bool palettised_ = false;
    uint32_t headerPalette_[kPaletteEntries] = {};

    std::vector<Frame> frames_;
    std::vector<PaletteChange> paletteChanges_;
    std::vector<uint8_t> scanBlock_;
    int64_t walkPosition_ = 0;
    int64_t lastChunkData_ = 0;  // where the data of the last chunk walked starts
    bool lost_ = false;   // the walk landed on no chunk: it scans for the stream's next one
    bool ended_ = false;  // nothing further is stored
    int chunksLeft_ = 0;  // this call's

    int64_t nextFrame_ = 0;
    uint32_t palette_[kPaletteEntries] = {};
    size_t changesApplied_ = 0;
    bool paletteToSend_ = false;
};
