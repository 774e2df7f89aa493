#include "aviplayer/ffmpeg/local_file.h"

#include <windows.h>

#include <vector>

namespace {

// The host passes paths in the system's code page; FFmpeg's file reader takes UTF-8.
std::wstring widePath(const char* path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    return std::wstring(wide.data());
}

}  // namespace

bool namesNonRegularFile(const char* path) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return false;
    // Opening a device or a pipe could wait for ever; only files on a disk are read.
    HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(file);
    return !regular;
}

std::string localFileUrl(const char* path) {
    const std::wstring wide = widePath(path);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (wide.empty() || length <= 0) return std::string("file:") + path;
    std::vector<char> utf8(static_cast<size_t>(length));
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    return std::string("file:") + utf8.data();
}
