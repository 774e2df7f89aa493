// What fxhost asks of the operating system.
#pragma once

#include <string>

// The folder of the running program, with a trailing separator; empty when unknown.
std::string executableFolder();
bool stderrIsTerminal();
bool stdoutIsTerminal();
bool folderExists(const std::string& path);
// Calls `handler` on each signal that asks a program to end (Ctrl-C, a terminal closed, a reader gone, ...).
void onEndingSignals(void (*handler)(int));

// The path that names standard input (--audio) or standard output (--out).
inline constexpr char kStandardStream[] = "-";

#if FX_HAVE_FFMPEG
// Standard input copied whole into a temporary file, for readers that go through their input more than once;
// the file goes with the object.
class StandardInputCopy {
public:
    StandardInputCopy() = default;
    ~StandardInputCopy();
    StandardInputCopy(const StandardInputCopy&) = delete;
    StandardInputCopy& operator=(const StandardInputCopy&) = delete;
    // False with `error` set when standard input cannot be read or the copy cannot be written.
    bool take(std::string* error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
#endif
