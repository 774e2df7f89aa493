// A DLL that makes one call from its DllMain when it is unloaded, under the loader lock, as a host's own DLLs
// may let go of effect instances.
#include <windows.h>

namespace {
void (*detachCall)(void*) = nullptr;
void* detachContext = nullptr;
}  // namespace

extern "C" __declspec(dllexport) void callOnDetach(void (*call)(void*), void* context) {
    detachCall = call;
    detachContext = context;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // Only when unloaded by FreeLibrary: at the process's end nothing else runs.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr && detachCall != nullptr) detachCall(detachContext);
    return TRUE;
}
