#include "aviplayer/chosen_clock.h"

#include <atomic>

namespace {

// Handed in by the host's thread, read by every render thread.
std::atomic<const HostClock*> hostClock{nullptr};
std::atomic<const HostRandom*> hostRandom{nullptr};

}  // namespace

void chooseHostClock(const HostClock* clock) { hostClock.store(clock); }

void chooseHostRandom(const HostRandom* random) { hostRandom.store(random); }

uint32_t ChosenClock::nowMs() {
    const HostClock* host = hostClock.load();
    return host != nullptr ? host->nowMs(host->context) : system_.nowMs();
}

bool ChosenClock::followsHostTimeline() { return hostClock.load() != nullptr; }

uint32_t ChosenClock::pickBelow(uint32_t count) {
    const HostRandom* random = hostRandom.load();
    if (random == nullptr) return nowMs() % count;
    // Scaled rather than taken modulo, so that every clip is as likely as any other.
    return static_cast<uint32_t>((uint64_t{random->next(random->context)} * count) >> 32);
}
