// The instance lock as a standard recursive mutex: the thread that holds it may take it again.
#pragma once

#include <mutex>

#include "aviplayer/platform/player_platform.h"

class RecursiveInstanceLock : public InstanceLock {
public:
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};
