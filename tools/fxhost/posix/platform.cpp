#include "tools/fxhost/platform.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

std::string executableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.find_last_of('/') + 1);
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool folderExists(const std::string& path) {
    struct stat info;
    return stat(path.empty() ? "." : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void onEndingSignals(void (*handler)(int)) {
    for (const int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(ending, handler);
}
