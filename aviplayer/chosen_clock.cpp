#include "aviplayer/chosen_clock.h"

#include <atomic>

namespace {

// Handed in by the host's thread, read by every render thread.
std::atomic<const HostClock*> hostClock{nullptr};

}  // namespace

void chooseHostClock(const HostClock* clock) { hostClock.store(clock); }

uint32_t ChosenClock::nowMs() {
    const HostClock* host = hostClock.load();
    return host != nullptr ? host->nowMs(host->context) : system_.nowMs();
}

bool ChosenClock::followsHostTimeline() { return hostClock.load() != nullptr; }
