// The clock the player reads: the one a host hands in through the module's optional export
// (host/host_clock.h), else the platform's own millisecond clock; and the random order's picks, from the
// generator a host hands in through the sibling export, else from that clock.
#pragma once

#include "aviplayer/platform/player_platform.h"
#include "host/host_clock.h"

class ChosenClock final : public MillisecondClock {
public:
    explicit ChosenClock(MillisecondClock& system) : system_(system) {}
    uint32_t nowMs() override;
    bool followsHostTimeline() override;
    uint32_t pickBelow(uint32_t count) override;

private:
    MillisecondClock& system_;
};

// Every ChosenClock of this module reads `clock` from now on; null gives them back the system clock.
void chooseHostClock(const HostClock* clock);
// Every ChosenClock of this module picks from `random` from now on; null gives them back the clock's pick.
void chooseHostRandom(const HostRandom* random);
