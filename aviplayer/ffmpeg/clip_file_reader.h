// A clip file as the demuxer and the index reader read it: opened once (LocalFile), so what is read is what was
// checked, and read under a budget that each call into the library starts afresh. Reads stop at the end of the
// stored data and when the call's budget is spent; the demuxer reads through the callbacks `read` and `seek`.
// Where the demuxer looks for its next chunk it may scan unreadable data byte by byte (tens of megabytes a second):
// such a scan also stops once it has run for kScanMicroseconds, so that no call holds the render thread for long
// whatever frame size the clip declares. Only a scan past kMinScanReads reads is timed: finding a readable chunk
// takes a read or two, so a thread held up by a busy machine never has a readable chunk refused.
#pragma once

#include <cstdint>
#include <limits>

#include "aviplayer/ffmpeg/ffmpeg_video_library.h"
#include "aviplayer/ffmpeg/local_file.h"

class ClipFileReader {
public:
    // open()'s code for a path that names something other than a regular file: a named pipe would keep the open
    // waiting for a writer for ever, and a device may never end.
    static const int kNotRegularFile;

    static constexpr int64_t kScanMicroseconds = 40000;
    static constexpr int kMinScanReads = 16;

    // `clock` times the demuxer's scans.
    explicit ClipFileReader(MicrosecondClock clock) : clock_(clock) {}
    ClipFileReader(const ClipFileReader&) = delete;
    ClipFileReader& operator=(const ClipFileReader&) = delete;
    ~ClipFileReader() { close(); }

    // 0, kNotRegularFile or an FFmpeg error code. The budget starts as the base one.
    int open(const char* path);
    void close();

    // Sets the bytes each call may read, `reserve` of them kept back for the largest chunk the clip can hold.
    void setBudget(int64_t bytes, int64_t reserve) {
        budgetBytes_ = bytes;
        reserveBytes_ = reserve;
    }
    // Starts a call's budget.
    void startCall() {
        budgetLeft_ = budgetBytes_;
        budgetSpent_ = false;
    }
    // The demuxer is about to look for a chunk (read one, or seek): from here its reads may run kScanMicroseconds.
    void startScan() {
        scanDeadline_ = clock_() + kScanMicroseconds;
        scanReads_ = 0;
    }
    // Whether a scan begun at startScan() may make one more read: always its first kMinScanReads, then until its
    // time is up.
    bool scanMayRead() { return ++scanReads_ <= kMinScanReads || clock_() <= scanDeadline_; }
    // Where the stored data ends.
    int64_t dataEnd() const { return file_.dataEnd(); }
    // Whether a read was refused this call for want of budget or of time.
    bool budgetSpent() const { return budgetSpent_; }
    // Whether another chunk may be read this call: the reserve keeps room for the largest one, so that a call stops
    // between chunks rather than inside one.
    bool roomForChunk() const { return budgetLeft_ > reserveBytes_; }
    // Reads exactly `size` bytes at `position` straight into `buffer`, charged to the call's budget; false when the
    // stored data ends first, the budget cannot cover them or the read fails.
    bool readExactly(int64_t position, uint8_t* buffer, int64_t size);
    // Reads up to `size` bytes at `position`, charged to the call's budget: the count read (0 at the end), or -1
    // when the budget is spent or the read fails.
    int64_t readCharged(int64_t position, uint8_t* buffer, int64_t size);

    // The demuxer's callbacks, `opaque` being the reader.
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

private:
    MicrosecondClock clock_;
    LocalFile file_;
    int64_t position_ = 0;
    // Reads that run into no scan (the headers read at the open) have no time limit.
    int64_t scanDeadline_ = std::numeric_limits<int64_t>::max();
    int scanReads_ = 0;
    int64_t budgetBytes_ = 0;
    int64_t reserveBytes_ = 0;
    int64_t budgetLeft_ = 0;
    bool budgetSpent_ = false;
};
