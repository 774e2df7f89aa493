/*
 * Reads the clock, scans folders and writes errors with direct POSIX calls, keeping nothing
 * between calls. Failures are not reported as such: a folder that cannot be opened gives an empty
 * list, and a path that stat cannot reach counts as absent.
 */
#include "aviplayer/posix/posix_player_services.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "aviplayer/clip_list.h"

uint32_t MonotonicClock::nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits before the cut: 4294968 s gives 4294968000 ms, which wraps to 704.
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

std::vector<std::string> PosixClipFiles::listAviFiles(const std::string& folder, size_t limit) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    // The limit is tested before each read, so a limit of 0 gives an empty list.
    while (names.size() < limit) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        // "*.avi": a full stop and the letters avi at the end, in any letter case.
        if (hasAviExtension(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    return names;
}

bool PosixClipFiles::pathExists(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

bool PosixClipFiles::isDirectory(const std::string& path) {
    struct stat info{};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void StderrPlayerMessages::showError(const std::string& text) {
    const std::string line = "ORB avi player: " + text + "\n";
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;  // nobody to tell when standard error is gone
}
