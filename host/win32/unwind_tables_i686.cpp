// Exceptions inside a module are unwound by the module's own, static copy of the compiler's unwinder, which
// finds a frame only through the tables registered with it. The compiler's start-up code registers the module's
// tables with the shared runtime DLL instead whenever another plug-in in the process has loaded that DLL before
// us: our unwinder then knows none of our frames and the first exception thrown inside the module ends the
// process. Where that happened, the tables are registered with our own unwinder as well.
#include <windows.h>

extern "C" {
struct UnwindBases {
    void* textBase;
    void* dataBase;
    void* function;
};
const void* _Unwind_Find_FDE(void* pc, UnwindBases* bases);
void __register_frame(void* tables);
void __deregister_frame(void* tables);
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID);
}

namespace {

void* registeredTables = nullptr;

// Where the shared runtime found our frames: the start of the module's section that holds the entry it found for
// `code`. (A section's name is no guide: an image that keeps its symbols names the table section by a number.)
void* tablesTheSharedRuntimeFound(HINSTANCE module, void* code) {
    HMODULE shared = GetModuleHandleA("libgcc_s_dw2-1.dll");
    auto sharedFind = shared == nullptr ? nullptr
                                        : reinterpret_cast<decltype(&_Unwind_Find_FDE)>(
                                              reinterpret_cast<void (*)()>(GetProcAddress(shared, "_Unwind_Find_FDE")));
    UnwindBases bases;
    const auto* entry = sharedFind == nullptr ? nullptr : static_cast<const unsigned char*>(sharedFind(code, &bases));
    if (entry == nullptr) {
        return nullptr;
    }
    auto* base = reinterpret_cast<unsigned char*>(module);
    auto* headers = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        unsigned char* start = base + section->VirtualAddress;
        if (entry >= start && entry < start + section->Misc.VirtualSize) {
            return start;
        }
    }
    return nullptr;
}

}  // namespace

// Runs after the start-up code's own registration.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    void* code = reinterpret_cast<void*>(&DllMain);
    if (reason == DLL_PROCESS_ATTACH) {
        UnwindBases bases;
        if (_Unwind_Find_FDE(code, &bases) == nullptr) {
            registeredTables = tablesTheSharedRuntimeFound(module, code);
            if (registeredTables != nullptr) {
                __register_frame(registeredTables);
            }
        }
    } else if (reason == DLL_PROCESS_DETACH && registeredTables != nullptr) {
        __deregister_frame(registeredTables);
        registeredTables = nullptr;
    }
    return TRUE;
}
