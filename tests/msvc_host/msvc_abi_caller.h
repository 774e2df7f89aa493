// The calls of a host built with the platform's own compiler, as plain C functions. msvc_abi_caller.cpp is
// compiled by clang for the MSVC C++ ABI, so the layout of the effect object, the calling conventions and
// `delete` are that compiler's, not ours: this header and that file know nothing of the modules' own table.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MsvcCalledEffect MsvcCalledEffect;
typedef MsvcCalledEffect* (*MsvcEffectFactory)(char* idBuffer);
typedef struct MsvcHostRecord MsvcHostRecord;

// `_AVS_APE_RetrFunc` and `_AVS_APE_SetExtInfo` as the module exported them (from GetProcAddress).
int msvcRetrieve(void* retrFunc, void* module, char** nameOut, MsvcEffectFactory* factoryOut);
void msvcSetExtInfo(void* setExtInfo, void* module, MsvcHostRecord* record);

// A host record whose getGlobalBuffer hands out `buffer` for every request and counts the requests.
MsvcHostRecord* msvcHostRecord(int* buffer, int* requests);

// The factory's two uses, then one function per entry of the effect's table, `delete` last.
void msvcFactoryId(MsvcEffectFactory factory, char* idBuffer);
MsvcCalledEffect* msvcCreate(MsvcEffectFactory factory);
int msvcRenderFrame(MsvcCalledEffect* effect, char* audioData, int beat, int* frame, int* frameOut, int width,
                    int height);
void* msvcOpenConfigWindow(MsvcCalledEffect* effect, void* module, void* parent);
const char* msvcEffectId(MsvcCalledEffect* effect);
void msvcLoadSettings(MsvcCalledEffect* effect, unsigned char* block, int length);
int msvcSaveSettings(MsvcCalledEffect* effect, unsigned char* block);
void msvcDelete(MsvcCalledEffect* effect);

#ifdef __cplusplus
}
#endif
