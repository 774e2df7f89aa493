#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "tools/refhost/replacing_file.h"

// The folder is held open from the temporary's creation on, and the temporary is named relative to it: renamed
// or moved while the file is written, the folder still leads to the temporary, so that it is always removed.
struct ReplacingFile::Handle {
    int fd = -1;
    int folder = -1;
    std::string temporaryName;  // the temporary's name inside `folder`

    ~Handle() {
        if (folder >= 0) close(folder);
    }
    void removeTemporary() const { unlinkat(folder, temporaryName.c_str(), 0); }
};

namespace {

bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Renames `from` in `folder` to the path `to` without ever replacing what has that name; link and unlink where
// the file system lacks the flag.
int renameWithoutReplacing(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(folder, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    if (linkat(folder, from, AT_FDCWD, to, 0) != 0) return -1;
    unlinkat(folder, from, 0);
    return 0;
}

// Opens the folder a path's file goes in, for naming files relative to it.
int openFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
#ifdef O_PATH
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

}  // namespace

ReplacingFile::ReplacingFile() : handle_(std::make_unique<Handle>()) {}

ReplacingFile::~ReplacingFile() {
    if (handle_->fd >= 0) {
        close(handle_->fd);
        handle_->removeTemporary();
    }
}

bool ReplacingFile::create(const std::string& path, std::string* error) {
    path_ = path;
    handle_->folder = openFolderOf(path);
    for (int attempt = 0; handle_->folder >= 0 && attempt < 100; ++attempt) {
        temporary_ = temporaryNameBeside(path);
        handle_->temporaryName = temporary_.substr(temporary_.find_last_of('/') + 1);
        handle_->fd = openat(handle_->folder, handle_->temporaryName.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle_->fd < 0) {
            if (errno != EEXIST) break;
            continue;
        }
        // Held while the file is written, so that another run tells a live temporary from an abandoned one. Between
        // creation and locking, such a run may take the file for abandoned: it then holds the lock, or has already
        // removed the name, and this run draws another. A file system without locks leaves nothing to tell apart.
        const bool lockedByAnother = flock(handle_->fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        struct stat info;
        if (!lockedByAnother && fstat(handle_->fd, &info) == 0 && info.st_nlink > 0) return true;
        close(handle_->fd);
        handle_->fd = -1;
        errno = EEXIST;
    }
    *error = path + ": cannot write the file: " + std::strerror(errno);
    return false;
}

bool ReplacingFile::writeAt(int64_t offset, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = pwrite(handle_->fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            writeFailure_ = std::strerror(written < 0 ? errno : EIO);
            return false;
        }
        bytes += written;
        offset += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int64_t ReplacingFile::readAt(int64_t offset, void* data, size_t size) {
    ssize_t got;
    do {
        got = pread(handle_->fd, data, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

bool ReplacingFile::finish(Overwrite overwrite, std::string* error) {
    const int fd = handle_->fd;
    handle_->fd = -1;
    // Closing reports what the file system could not write back; a second descriptor keeps the lock until the
    // rename, so that a run starting meanwhile does not take the finished temporary for an abandoned one.
    const int lockHolder = dup(fd);
    if (close(fd) != 0) {
        *error = path_ + ": cannot write the file: " + std::strerror(errno);
        handle_->removeTemporary();
        if (lockHolder >= 0) close(lockHolder);
        return false;
    }
    // To the output's name as it stands now: a folder renamed meanwhile leaves no folder there, and the rename
    // fails.
    const char* temporary = handle_->temporaryName.c_str();
    const int renamed = overwrite == Overwrite::Replace ? renameat(handle_->folder, temporary, AT_FDCWD, path_.c_str())
                                                        : renameWithoutReplacing(handle_->folder, temporary, path_.c_str());
    const int reason = errno;
    if (renamed != 0) handle_->removeTemporary();
    if (lockHolder >= 0) close(lockHolder);
    if (renamed == 0) return true;
    if (isFolder(path_)) {
        *error = path_ + ": is a folder; the output was not written";
    } else if (reason == EEXIST) {
        *error = path_ + ": exists already (another run finished it first?); -y replaces it";
    } else {
        *error = path_ + ": cannot write the file: " + std::strerror(reason);
    }
    return false;
}

bool pathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void removeAbandonedTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        if (!isTemporaryNameOf(entry->d_name, fileName)) continue;
        const std::string temporary = (slash == std::string::npos ? "" : folder) + entry->d_name;
        const int fd = open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info;
        // A writer still running holds its lock.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(temporary.c_str());
        close(fd);
    }
    closedir(listing);
}
