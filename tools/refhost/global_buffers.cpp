/*
 * Holds the buffers and the request log as state shared by the whole process, and serves both to
 * modules through one callback record.
 */
#include "tools/refhost/global_buffers.h"

#include <array>

namespace globalbuffers {
namespace {

std::array<std::vector<int>, kGlobalBufferCount> buffers;
std::vector<Request> requestLog;

int* serve(int width, int height, int index, int flag) {
    // Logged before the checks, so refused requests appear too.
    if (requestLog.size() < kLoggedRequests) {
        requestLog.push_back({width, height, index, flag});
    }
    if (index < 0 || index >= kGlobalBufferCount || width <= 0 || height <= 0) {
        return nullptr;
    }
    std::vector<int>& buffer = buffers[index];
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A new pixel count may move the storage, so pointers served earlier for this index no longer
    // hold.
    if (buffer.size() != pixels) {
        buffer.assign(pixels, 0);
    }
    return buffer.data();
}

HostExtInfo record = {{}, serve};

}  // namespace

HostExtInfo* hostExtInfo() { return &record; }

// An index out of range throws.
std::vector<int>& storage(int index) { return buffers.at(index); }

const std::vector<Request>& requests() { return requestLog; }

void reset() {
    for (auto& buffer : buffers) {
        buffer = {};
    }
    requestLog.clear();
}

}  // namespace globalbuffers
