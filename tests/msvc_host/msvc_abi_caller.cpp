// Built by clang for i686-pc-windows-msvc: the effect interface written as that platform's plug-in authors
// write it, and every call made through it as their compiler makes it.
#include "msvc_abi_caller.h"

// The order of the virtual functions fixes their slots in the table, the destructor's first, so
// moving or inserting one would send later calls to the wrong entry. No object of this class is
// constructed here, so the functions that are not pure need no bodies.
class VisEffect {
public:
    virtual ~VisEffect();
    virtual int renderFrame(char* audioData, int beat, int* frame, int* frameOut, int width, int height) = 0;
    virtual void* openConfigWindow(void* module, void* parent);
    virtual char* effectId() = 0;
    virtual void loadSettings(unsigned char* block, int length);
    virtual int saveSettings(unsigned char* block);
};

namespace {

typedef VisEffect* (*EffectFactory)(char* idBuffer);
typedef int (*RetrFunc)(void* module, char** nameOut, int* factoryOut);  // the factory's address as an int
typedef void (*SetExtInfo)(void* module, MsvcHostRecord* record);

VisEffect* asEffect(MsvcCalledEffect* effect) { return reinterpret_cast<VisEffect*>(effect); }

}  // namespace

struct MsvcHostRecord {
    void* reserved[11];
    // With 4-byte pointers the eleven fields before this one take 11 * 4 = 44 bytes, so a module
    // finds the function at offset 44.
    int* (*getGlobalBuffer)(int width, int height, int index, int flag);
};

namespace {

int* globalBuffer = nullptr;
int* globalRequests = nullptr;
MsvcHostRecord hostRecord;

int* countedGlobalBuffer(int, int, int, int) {
    ++*globalRequests;
    return globalBuffer;
}

}  // namespace

extern "C" {

int msvcRetrieve(void* retrFunc, void* module, char** nameOut, MsvcEffectFactory* factoryOut) {
    // Starting from 0 means a module that leaves the factory unset gives the caller a null
    // pointer.
    int factory = 0;
    const int answer = reinterpret_cast<RetrFunc>(retrFunc)(module, nameOut, &factory);
    *factoryOut = reinterpret_cast<MsvcEffectFactory>(factory);
    return answer;
}

void msvcSetExtInfo(void* setExtInfo, void* module, MsvcHostRecord* record) {
    reinterpret_cast<SetExtInfo>(setExtInfo)(module, record);
}

// There is one static record, so a second call redirects the record handed out earlier too. The
// caller keeps buffer and counter alive while a module may ask, and does not free the result.
MsvcHostRecord* msvcHostRecord(int* buffer, int* requests) {
    globalBuffer = buffer;
    globalRequests = requests;
    for (void*& field : hostRecord.reserved) field = nullptr;
    hostRecord.getGlobalBuffer = countedGlobalBuffer;
    return &hostRecord;
}

void msvcFactoryId(MsvcEffectFactory factory, char* idBuffer) {
    reinterpret_cast<EffectFactory>(factory)(idBuffer);
}

// A null buffer asks the factory for an object, where msvcFactoryId passes a real one and drops
// the return value.
MsvcCalledEffect* msvcCreate(MsvcEffectFactory factory) {
    return reinterpret_cast<MsvcCalledEffect*>(reinterpret_cast<EffectFactory>(factory)(nullptr));
}

int msvcRenderFrame(MsvcCalledEffect* effect, char* audioData, int beat, int* frame, int* frameOut, int width,
                    int height) {
    return asEffect(effect)->renderFrame(audioData, beat, frame, frameOut, width, height);
}

void* msvcOpenConfigWindow(MsvcCalledEffect* effect, void* module, void* parent) {
    return asEffect(effect)->openConfigWindow(module, parent);
}

const char* msvcEffectId(MsvcCalledEffect* effect) { return asEffect(effect)->effectId(); }

void msvcLoadSettings(MsvcCalledEffect* effect, unsigned char* block, int length) {
    asEffect(effect)->loadSettings(block, length);
}

int msvcSaveSettings(MsvcCalledEffect* effect, unsigned char* block) { return asEffect(effect)->saveSettings(block); }

// The delete goes through the table's destructor entry, which under this ABI also frees the
// memory, so the module releases what it allocated.
void msvcDelete(MsvcCalledEffect* effect) { delete asEffect(effect); }

}  // extern "C"
