/*
 * Answers questions about the process through POSIX calls and /proc, and gives the ending signals
 * one common handler. Where FFmpeg is built in, it also copies standard input to a temporary file
 * that its object owns: take() creates and fills the file, and the destructor removes it.
 */
#include "tools/fxhost/platform.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::string executableFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the returned length alone bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<size_t>(length));
    // The slash stays: "/opt/fx/fxhost" gives "/opt/fx/".
    return program.substr(0, program.find_last_of('/') + 1);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool folderExists(const std::string& path) {
    // An empty path means the current folder, which matches what folderOfPath gives for a bare
    // name.
    struct stat info;
    return stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void onEndingSignals(void (*handler)(int)) {
    for (const int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(ending, handler);
}

#if FX_HAVE_FFMPEG
StandardInputCopy::~StandardInputCopy() {
    if (!path_.empty()) unlink(path_.c_str());
}

bool StandardInputCopy::take(std::string* error) {
    const char* folder = getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/fxhost-stdin-XXXXXX";
    const int copy = mkstemp(name.data());
    if (copy < 0) {
        *error = "cannot make a temporary file in " + name.substr(0, name.rfind('/')) + ": " + std::strerror(errno);
        return false;
    }
    // Recorded before any copying, so that the destructor removes the file even when a read or
    // write below fails.
    path_ = name;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::string("cannot read standard input: ") + std::strerror(errno);
            close(copy);
            return false;
        }
        if (got == 0) break;
        // One write may accept only part of the buffer; the loop goes on from where it ended.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = write(copy, buffer + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            // A write of zero bytes sets no errno, so EIO is reported for it.
            if (written <= 0) {
                *error = "cannot copy standard input to " + path_ + ": " + std::strerror(written < 0 ? errno : EIO);
                close(copy);
                return false;
            }
            done += written;
        }
    }
    close(copy);
    return true;
}
#endif
