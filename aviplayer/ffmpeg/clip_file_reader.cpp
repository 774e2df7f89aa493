/*
 * Feeds FFmpeg's read and seek callbacks from one local file and charges the bytes delivered
 * against a budget. The callbacks share position_, which seek sets and read advances. readExactly
 * and readCharged take their own position and leave that one alone, so they can be mixed with the
 * demuxer's reading, but they draw on the same budgetLeft_.
 */
#include "aviplayer/ffmpeg/clip_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "aviplayer/ffmpeg/ffmpeg_video_library.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

const int ClipFileReader::kNotRegularFile = FFERRTAG('N', 'R', 'E', 'G');

int ClipFileReader::open(const char* path) {
    const int opened = file_.open(path);
    if (opened == LocalFile::kNotRegularFile) return kNotRegularFile;
    if (opened != 0) return AVERROR(opened);
    position_ = 0;
    scanDeadline_ = std::numeric_limits<int64_t>::max();
    setBudget(kBaseReadBudgetBytes, 0);
    startCall();
    return 0;
}

void ClipFileReader::close() { file_.close(); }

int ClipFileReader::read(void* opaque, uint8_t* buffer, int size) {
    ClipFileReader& reader = *static_cast<ClipFileReader*>(opaque);
    // A distinct error, not AVERROR_EOF, so that a refused read is not taken for the end of the
    // file.
    if (reader.budgetLeft_ <= 0 || !reader.scanMayRead()) {
        reader.budgetSpent_ = true;
        return AVERROR_EXIT;
    }
    const int64_t wanted =
        std::min({int64_t{size}, reader.file_.dataEnd() - reader.position_, reader.budgetLeft_});
    // Zero or negative when a seek went to or past the end.
    if (wanted <= 0) return AVERROR_EOF;
    const int64_t got = reader.file_.readAt(reader.position_, buffer, wanted);
    if (got < 0) return AVERROR(-got);
    if (got == 0) return AVERROR_EOF;
    reader.position_ += got;
    reader.budgetLeft_ -= got;
    return static_cast<int>(got);
}

bool ClipFileReader::readExactly(int64_t position, uint8_t* buffer, int64_t size) {
    // Refused before anything is read or charged. With data ending at 1000, 108 bytes fit at 892
    // but not at 893.
    if (position < 0 || size > budgetLeft_ || position > file_.dataEnd() - size) return false;
    while (size > 0) {
        const int64_t got = file_.readAt(position, buffer, size);
        // Bytes read before a failure stay charged and stay in the buffer.
        if (got <= 0) return false;
        budgetLeft_ -= got;
        position += got;
        buffer += got;
        size -= got;
    }
    return true;
}

int64_t ClipFileReader::readCharged(int64_t position, uint8_t* buffer, int64_t size) {
    const int64_t wanted = std::min({size, file_.dataEnd() - position, budgetLeft_});
    // At the data's end the result is 0 while budget is left, but -1 once it is spent.
    if (position < 0 || size < 0 || (wanted <= 0 && budgetLeft_ <= 0)) return -1;
    if (wanted <= 0) return 0;
    const int64_t got = file_.readAt(position, buffer, wanted);
    if (got < 0) return -1;
    budgetLeft_ -= got;
    return got;
}

int64_t ClipFileReader::seek(void* opaque, int64_t offset, int whence) {
    ClipFileReader& reader = *static_cast<ClipFileReader*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return reader.file_.dataEnd();
        case SEEK_SET: break;
        case SEEK_CUR: offset += reader.position_; break;
        case SEEK_END: offset += reader.file_.dataEnd(); break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    // A position past the end is accepted; the next read there reports the end.
    reader.position_ = offset;
    return offset;
}
