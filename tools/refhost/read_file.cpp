/*
 * Opens a path once and then judges the open descriptor, not the name, so what was checked is what
 * gets read. readWholeFile takes its descriptor from openRegularFile and closes it on success and
 * failure alike; other callers of openRegularFile must close theirs themselves. When the open
 * fails, the old contents stay untouched.
 */
#include "tools/refhost/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

#ifdef O_NONBLOCK
// Non-blocking, so that opening a named pipe does not wait for a writer; the type is checked right after.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#else
// Binary mode keeps the C runtime from turning CR LF into LF and from taking a Ctrl-Z byte for the
// end.
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
#endif

}  // namespace

int openRegularFile(const std::string& path, std::string* why) {
    const int descriptor = open(path.c_str(), kOpenFlags);
    if (descriptor < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    struct stat info{};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file (a named pipe or a device)";
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool readWholeFile(const std::string& path, size_t maxBytes, std::string* contents, std::string* why) {
    const int descriptor = openRegularFile(path, why);
    if (descriptor < 0) {
        return false;
    }
    contents->clear();
    char chunk[1 << 16];
    for (;;) {
        const auto got = read(descriptor, chunk, sizeof chunk);
        // A signal came before any byte was read, so trying again loses nothing.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *why = std::strerror(errno);
            break;
        }
        if (got == 0) {
            close(descriptor);
            return true;
        }
        // Tested before the append, so the contents never outgrow the limit; a file of exactly
        // `maxBytes` passes.
        if (contents->size() + static_cast<size_t>(got) > maxBytes) {
            *why = "larger than " + std::to_string(maxBytes) + " bytes, more than any real one";
            break;
        }
        contents->append(chunk, static_cast<size_t>(got));
    }
    close(descriptor);
    // Drops the chunks read so far, so a caller cannot take part of a file for the whole.
    contents->clear();
    return false;
}
