#include <windows.h>

#include <string>

#include "host/effect_module.h"

const char* thisModuleFolder() {
    static const std::string folder = [] {
        HMODULE module = thisModuleHandle();
        if (module == nullptr) {
            // Asked before the host's first call: find the module by an address inside it.
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&thisModuleFolder), &module);
        }
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return std::string();
        }
        std::string full(path, length);
        return full.substr(0, full.rfind('\\') + 1);
    }();
    return folder.c_str();
}
