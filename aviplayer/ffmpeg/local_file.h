// A clip file as the FFmpeg video library reads it: opened once, without waiting, checked to be a regular file
// on what was opened, then read by position through that same handle, so nothing can be swapped in under the
// name between the check and the reads. The platform layers differ in how a path is spelled (the system's code
// page on Windows, bytes on Linux), in how a file is opened and in how the end of its stored data is found.
#pragma once

#include <cstdint>

class LocalFile {
public:
    // open()'s answer for a path that names something other than a regular file (a folder, a named pipe, a
    // device): a pipe would keep the open waiting for a writer for ever, and a device may never end.
    static constexpr int kNotRegularFile = -1;

    LocalFile() = default;
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    ~LocalFile() { close(); }

    // 0, kNotRegularFile, or the errno value of the failure.
    int open(const char* path);
    void close();
    bool isOpen() const { return handle_ != kClosed; }
    // Where the data the file really holds ends: a tail left as a hole (a sparse file stretched by truncation)
    // reads as zeros that no clip is made of, and scanning it for chunks would take seconds per gigabyte.
    int64_t dataEnd() const { return dataEnd_; }
    // Bytes read at `position` (0 at the end), or minus the errno value of the failure.
    int64_t readAt(int64_t position, uint8_t* buffer, int64_t size);

private:
    static constexpr intptr_t kClosed = -1;  // also the value of Windows' invalid handle
    intptr_t handle_ = kClosed;
    int64_t dataEnd_ = 0;
};
