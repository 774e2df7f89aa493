#include "host/win32/ansi_path.h"

#include <windows.h>

namespace {

// Exactly `text` in the ANSI code page, or nothing when a character has no spelling there.
std::optional<std::string> inAnsiCodePage(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    // A UTF-8 code page spells every character and takes no best-fit flag.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::nullopt;
    }
    std::string ansi(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, flags, text.data(), length, &ansi[0], bytes, nullptr, nullptr);
    // A character without a spelling became the default character: the way back tells.
    if (widePath(ansi) != text) {
        return std::nullopt;
    }
    return ansi;
}

}  // namespace

std::optional<std::string> ansiPath(const std::wstring& path) {
    if (std::optional<std::string> exact = inAnsiCodePage(path)) {
        return exact;
    }
    const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring shortPath(needed, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), &shortPath[0], needed);
    if (length == 0 || length >= needed) {
        return std::nullopt;
    }
    shortPath.resize(length);
    return inAnsiCodePage(shortPath);
}

std::wstring widePath(const std::string& path) {
    if (path.empty()) {
        return std::wstring();
    }
    const int length = static_cast<int>(path.size());
    const int characters = MultiByteToWideChar(CP_ACP, 0, path.data(), length, nullptr, 0);
    if (characters <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(characters), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), length, &wide[0], characters);
    return wide;
}
