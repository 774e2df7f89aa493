// How the FFmpeg video library names a local file to FFmpeg's file reader: the platform layers differ in how
// a path is spelled (the system's code page on Windows, bytes on Linux) and in what counts as a regular file.
#pragma once

#include <string>

// True when `path` exists but is no regular file (a directory, a named pipe, a device).
bool namesNonRegularFile(const char* path);
// The address under which FFmpeg's file reader opens `path`.
std::string localFileUrl(const char* path);
