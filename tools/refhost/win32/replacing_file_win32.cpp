/*
 * Output is written to a temporary beside the final path and takes its real name only when finish
 * succeeds, so a run that stops halfway leaves the file at that path untouched. The calls go in
 * order: create opens the temporary, writeAt and readAt work on it at explicit offsets, and finish
 * renames it through the open handle. The handle is the shared state: while it is valid, a
 * temporary exists that finish or the destructor must close.
 */
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/refhost/replacing_file.h"

struct ReplacingFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Splits a 64-bit position into the two halves that ReadFile and WriteFile take: 5 GiB,
// 0x140000000, becomes OffsetHigh 1 and Offset 0x40000000.
OVERLAPPED at(int64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

std::string systemMessage(DWORD code) {
    char text[256] = {};
    // No arguments are passed, so inserts such as %1 in the system text must be left as they are.
    // A code without text gives length 0 and an empty message.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
    return message;
}

// Names the open file `path` through its handle. Held open without sharing until it has its name, the temporary
// is never taken for an abandoned one by a run that starts meanwhile.
bool renameOpenFile(HANDLE file, const std::string& path, Overwrite overwrite) {
    // The length of -1 makes the count include the terminator.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(wideLength > 0 ? wideLength : 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wideLength);
    // Called without a buffer, this returns the size with the terminator; the second call returns
    // the length without it, so the resize drops it.
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    if (full.empty()) return false;
    full.resize(GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    // The call takes the system's own form of a full path only.
    std::wstring target;
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        target = L"\\??\\" + full.substr(4);
    } else if (full.compare(0, 2, L"\\\\") == 0) {
        target = L"\\??\\UNC\\" + full.substr(2);
    } else {
        target = L"\\??\\" + full;
    }
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    // The name follows the structure's fixed fields in the same block, so the block must grow with
    // it. FileNameLength counts bytes, not characters, and leaves out the terminator.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = overwrite == Overwrite::Replace;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

ReplacingFile::ReplacingFile() : handle_(std::make_unique<Handle>()) {}

ReplacingFile::~ReplacingFile() {
    // Still valid here means that finish never ran, so the partial output is discarded.
    if (handle_->file != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_->file);
        DeleteFileA(temporary_.c_str());
    }
}

bool ReplacingFile::create(const std::string& path, std::string* error) {
    path_ = path;
    // Starting with this value lets the loop begin. Only a name collision is tried again, with up
    // to 100 names; any other error ends the loop at once.
    DWORD reason = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && reason == ERROR_FILE_EXISTS; ++attempt) {
        temporary_ = temporaryNameBeside(path);
        // CREATE_NEW fails on any name that exists, a link included, so nothing planted is written through.
        handle_->file = CreateFileA(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_->file != INVALID_HANDLE_VALUE) return true;
        reason = GetLastError();
    }
    *error = path + ": cannot write the file: " + systemMessage(reason);
    return false;
}

bool ReplacingFile::writeAt(int64_t offset, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        OVERLAPPED position = at(offset);
        // WriteFile counts in a DWORD, so large blocks go in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls. The loop advances by what was really written, which may be
        // less than the piece.
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle_->file, bytes, chunk, &written, &position) || written == 0) {
            writeFailure_ = systemMessage(GetLastError());
            return false;
        }
        bytes += written;
        offset += written;
        size -= written;
    }
    return true;
}

// Makes a single read of at most 1 GiB, so the result can be smaller than size. Returns 0 at the
// end of the file and -1 on any other failure.
int64_t ReplacingFile::readAt(int64_t offset, void* data, size_t size) {
    OVERLAPPED position = at(offset);
    DWORD got = 0;
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    if (!ReadFile(handle_->file, data, chunk, &got, &position)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

bool ReplacingFile::finish(Overwrite overwrite, std::string* error) {
    const bool renamed = renameOpenFile(handle_->file, path_, overwrite);
    // Taken before CloseHandle, which could overwrite the error code of the rename.
    const DWORD reason = GetLastError();
    CloseHandle(handle_->file);
    // Keeps the destructor from closing the handle a second time.
    handle_->file = INVALID_HANDLE_VALUE;
    if (renamed) return true;
    // Works only after the close, since the handle shared nothing, deletion included.
    DeleteFileA(temporary_.c_str());
    // Asked before the error code is looked at, so a folder gets its own message whichever code
    // the rename gave.
    if (isFolder(path_)) {
        *error = path_ + ": is a folder; the output was not written";
    } else if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS) {
        *error = path_ + ": exists already (another run finished it first?); -y replaces it";
    } else {
        *error = path_ + ": cannot write the file: " + systemMessage(reason);
    }
    return false;
}

// True for folders as well as files.
bool pathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void removeAbandonedTemporaries(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
    const std::string fileName = path.substr(folder.size());
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + fileName + ".*.partial").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // A writer still running holds its temporary open without sharing, so that it cannot be deleted.
        if (isTemporaryNameOf(found.cFileName, fileName)) DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}
