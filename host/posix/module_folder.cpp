/*
 * Asks dladdr once for this module's path and keeps its folder.
 */
#include <dlfcn.h>

#include <string>

#include "host/effect_module.h"

const char* thisModuleFolder() {
    static const std::string folder = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&thisModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
            return std::string();
        }
        std::string path = info.dli_fname;
        // Keeps the slash: "/a/b.so" gives "/a/"; without one, npos + 1 wraps to 0, giving "".
        return path.substr(0, path.rfind('/') + 1);
    }();
    return folder.c_str();
}
