// A decompressor or file reader of the system's that faults (reads through a bad pointer, divides by zero) must
// not take the host down, nor leave our locks held when a host that guards its effect calls catches the fault
// above our frames: calls into the system's video library run behind this guard, and a fault becomes a failure.
#pragma once

#include <utility>

// Runs `call(context)` and answers true; false when a hardware fault was raised inside it and not handled there:
// the faulting frames are unwound (their own termination handlers run) and the call is abandoned. Other
// exceptions pass through untouched.
bool callCatchingFaults(void (*call)(void*), void* context);

template <typename Call>
bool catchingFaults(Call&& call) {
    using Target = std::remove_reference_t<Call>;
    return callCatchingFaults([](void* context) { (*static_cast<Target*>(context))(); },
                              const_cast<void*>(static_cast<const void*>(&call)));
}
