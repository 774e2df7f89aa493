// The clock the player reads: the one a host hands in through the module's optional export
// (host/host_clock.h), else the platform's own millisecond clock.
#pragma once

#include "aviplayer/platform/player_platform.h"
#include "host/host_clock.h"

class ChosenClock final : public MillisecondClock {
public:
    explicit ChosenClock(MillisecondClock& system) : system_(system) {}
    uint32_t nowMs() override;
    bool followsHostTimeline() override;

private:
    MillisecondClock& system_;
};

// Every ChosenClock of this module reads `clock` from now on; null gives them back the system clock.
void chooseHostClock(const HostClock* clock);
