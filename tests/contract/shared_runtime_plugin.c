/* Another plug-in as the host may load it before ours: built against the compiler's shared runtime DLL, which
   stays loaded in the process from then on. */
#include <unwind.h>

static _Unwind_Reason_Code countFrame(struct _Unwind_Context* context, void* frames) {
    (void)context;
    ++*(int*)frames;
    return _URC_NO_REASON;
}

__declspec(dllexport) int sharedRuntimeStackDepth(void) {
    int frames = 0;
    _Unwind_Backtrace(countFrame, &frames);
    return frames;
}
