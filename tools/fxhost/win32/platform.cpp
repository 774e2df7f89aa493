/*
 * Answers questions about the running process and its folders through ANSI Win32 calls and the C
 * runtime.
 */
#include "tools/fxhost/platform.h"

#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <windows.h>

std::string executableFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut short.
    if (length == 0 || length >= sizeof path) {
        return {};
    }
    const std::string program(path, length);
    // The separator stays: "C:\a\b.exe" gives "C:\a\". Without one, npos + 1 wraps to 0 and the
    // result is empty.
    return program.substr(0, program.find_last_of("\\/") + 1);
}

bool stderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool stdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool folderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.empty() ? "." : path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void onEndingSignals(void (*handler)(int)) {
    for (const int ending : {SIGINT, SIGTERM, SIGBREAK}) signal(ending, handler);
}
