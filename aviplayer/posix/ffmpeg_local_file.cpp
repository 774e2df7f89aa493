#include "aviplayer/ffmpeg/local_file.h"

#include <sys/stat.h>

bool namesNonRegularFile(const char* path) {
    struct stat info{};
    return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

std::string localFileUrl(const char* path) { return std::string("file:") + path; }
