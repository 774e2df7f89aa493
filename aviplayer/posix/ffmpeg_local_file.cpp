#include "aviplayer/ffmpeg/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Runs of extents (data then hole) looked at to find the end of a file's stored data.
constexpr int kMaxExtentsScanned = 4096;

int64_t storedDataEnd(int descriptor, int64_t size) {
#ifdef SEEK_HOLE
    int64_t end = 0;
    int64_t position = 0;
    for (int extent = 0; extent < kMaxExtentsScanned && position < size; ++extent) {
        const off_t data = lseek(descriptor, position, SEEK_DATA);
        if (data < 0) return errno == ENXIO ? end : size;
        const off_t hole = lseek(descriptor, data, SEEK_HOLE);
        if (hole < 0) return size;
        end = position = hole;
    }
    return position < size ? size : std::min(end, size);
#else
    (void)descriptor;
    return size;
#endif
}

}  // namespace

int LocalFile::open(const char* path) {
    close();
    // Non-blocking, so that a named pipe put in the clip's place cannot hold the open; the type is then checked
    // on what was opened.
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return errno;
    struct stat info{};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return kNotRegularFile;
    }
    handle_ = descriptor;
    dataEnd_ = storedDataEnd(descriptor, info.st_size);
    return 0;
}

void LocalFile::close() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = kClosed;
    dataEnd_ = 0;
}

int64_t LocalFile::readAt(int64_t position, uint8_t* buffer, int64_t size) {
    const ssize_t got = pread(static_cast<int>(handle_), buffer, static_cast<size_t>(size), position);
    return got < 0 ? -errno : got;
}
