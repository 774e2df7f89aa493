// The host's eight global frame buffers, served to modules through HostExtInfo::getGlobalBuffer.
// A buffer is allocated and zeroed on its first request and reallocated (zeroed) when the size asked changes.
#pragma once

#include <cstddef>
#include <vector>

#include "host/vis_effect.h"

namespace globalbuffers {

struct Request {
    int width, height, index, flag;
};

// The record a host hands to `_AVS_APE_SetExtInfo`; its getGlobalBuffer serves the buffers below.
HostExtInfo* hostExtInfo();

// The buffer's pixels as last served (empty before the first request). Tests fill and read them.
std::vector<int>& storage(int index);

// The first requests since the last reset, in order, at most kLoggedRequests of them: what tests look at, kept
// from growing over a long run.
constexpr size_t kLoggedRequests = 64;
const std::vector<Request>& requests();

// Frees every buffer and forgets the requests.
void reset();

}  // namespace globalbuffers
