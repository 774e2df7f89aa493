#include "host/win32/module_folder.h"

#include <windows.h>

#include <optional>
#include <string>

#include "host/effect_module.h"
#include "host/win32/ansi_path.h"

std::string folderOfModule(HMODULE module) {
    // The W call: the A one turns characters outside the ANSI code page into '?', naming no folder.
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    constexpr size_t kLongestPath = 32768;
    while ((length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()))) >= path.size()) {
        if (path.size() >= kLongestPath) {
            return std::string();
        }
        path.resize(path.size() * 2);
    }
    if (length == 0) {
        return std::string();
    }
    path.resize(length);
    path.resize(path.rfind(L'\\') + 1);
    return ansiPath(path).value_or(std::string());
}

const char* thisModuleFolder() {
    static const std::string folder = [] {
        HMODULE module = thisModuleHandle();
        if (module == nullptr) {
            // Asked before the host's first call: find the module by an address inside it.
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&thisModuleFolder), &module);
        }
        return folderOfModule(module);
    }();
    return folder.c_str();
}
