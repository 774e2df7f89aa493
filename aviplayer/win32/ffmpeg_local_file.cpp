/*
 * Opens a clip through the Win32 file calls and reads it at explicit positions, so callers need no
 * seek. Win32 errors are turned into errno values, returned positive by open and negative by
 * readAt, where zero or more is a byte count. An object holds at most one handle, and open drops
 * the previous one first.
 */
#include "aviplayer/ffmpeg/local_file.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The host passes paths in the system's code page.
std::wstring widePath(const char* path) {
    // The length counts the terminator, so "a.avi" gives 6 and 0 means that the conversion failed.
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), length);
    // Built from the pointer so that the string stops at the terminator and does not include it.
    return std::wstring(wide.data());
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

}  // namespace

int LocalFile::open(const char* path) {
    close();
    const std::wstring wide = widePath(path);
    if (wide.empty()) return ENOENT;
    // Opening a folder needs the backup flag; it is then refused below with pipes and devices, which are never
    // read: only files on a disk are.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return errnoOf(GetLastError());
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // handle_ is not set yet, so this handle must be closed here; the object stays closed.
        CloseHandle(file);
        return kNotRegularFile;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    // Widened before the shift: a high half of 1 and a low half of 0 give 4294967296.
    dataEnd_ = (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return 0;
}

void LocalFile::close() {
    if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
    dataEnd_ = 0;
}

int64_t LocalFile::readAt(int64_t position, uint8_t* buffer, int64_t size) {
    OVERLAPPED at = {};
    // The position is split into 32-bit halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(size), &got, &at)) {
        const DWORD error = GetLastError();
        // Reading at or past the end is reported as an error when a position is given; it becomes
        // 0 bytes, not a failure.
        return error == ERROR_HANDLE_EOF ? 0 : -errnoOf(error);
    }
    return got;
}
