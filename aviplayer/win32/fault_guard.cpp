#include "aviplayer/win32/fault_guard.h"

#include <windows.h>
#include <excpt.h>

namespace {

bool isHardwareFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
            return true;
        default:
            return false;
    }
}

}  // namespace

#if defined(__i386__)

namespace {

// An exception registration record on the thread's frame-based handler chain (fs:0), with where to resume.
struct GuardRecord {
    GuardRecord* next;
    EXCEPTION_DISPOSITION(__cdecl* handler)(EXCEPTION_RECORD*, void*, CONTEXT*, void*);
    void* resume[5];
};

EXCEPTION_DISPOSITION __cdecl abandonFaultedCall(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        !isHardwareFault(record->ExceptionCode)) {
        return ExceptionContinueSearch;
    }
    // Runs the handlers of the frames above the guard and leaves the guard's record at the head of the chain.
    RtlUnwind(frame, nullptr, record, nullptr);
    __builtin_longjmp(static_cast<GuardRecord*>(frame)->resume, 1);
}

}  // namespace

__attribute__((noinline)) bool callCatchingFaults(void (*call)(void*), void* context) {
    GuardRecord guard;
    guard.handler = abandonFaultedCall;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(guard.next) : : "memory");
    if (__builtin_setjmp(guard.resume) != 0) {
        __asm__ __volatile__("movl %0, %%fs:0" : : "r"(guard.next) : "memory");
        return false;
    }
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&guard) : "memory");
    call(context);
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(guard.next) : "memory");
    return true;
}

#elif defined(__x86_64__)

namespace {

// The filter of the function's table-based handler scope; the system's scope handler unwinds to the scope's end.
extern "C" LONG faultGuardFilter(EXCEPTION_POINTERS* pointers, void*) {
    return isHardwareFault(pointers->ExceptionRecord->ExceptionCode) ? EXCEPTION_EXECUTE_HANDLER
                                                                     : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

__attribute__((noinline)) bool callCatchingFaults(void (*call)(void*), void* context) {
    volatile bool completed = false;
    // The scope's labels are this file's own: the guard is written once, here.
    __asm__ __volatile__(
        ".l_fault_guard_start:\n"
        "\t.seh_handler __C_specific_handler, @except\n"
        "\t.seh_handlerdata\n"
        "\t.long 1\n"
        "\t.rva .l_fault_guard_start, .l_fault_guard_end, faultGuardFilter, .l_fault_guard_end\n"
        "\t.text\n"
        :
        :
        : "memory");
    call(context);
    completed = true;
    __asm__ __volatile__(
        "\tnop\n"
        ".l_fault_guard_end:\n"
        "\tnop\n"
        :
        :
        : "memory");
    return completed;
}

#endif
