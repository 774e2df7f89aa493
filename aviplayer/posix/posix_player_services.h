// The player's platform services on Linux: the monotonic millisecond clock, the clip folder seen through
// readdir and stat, and messages written to standard error.
#pragma once

#include <string>

#include "aviplayer/platform/player_platform.h"

class MonotonicClock : public MillisecondClock {
public:
    // CLOCK_MONOTONIC in milliseconds, cut to 32 bits: it wraps as the Windows clock does.
    uint32_t nowMs() override;
};

class PosixClipFiles : public ClipFiles {
public:
    explicit PosixClipFiles(std::string moduleFolder) : moduleFolder_(std::move(moduleFolder)) {}
    // Entries whose names end in ".avi" in any letter case, in readdir order.
    std::vector<std::string> listAviFiles(const std::string& folder, size_t limit) override;
    bool pathExists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    std::string moduleFolder() override { return moduleFolder_; }
    char pathSeparator() override { return '/'; }
    bool namesAreCaseSensitive() override { return true; }

private:
    std::string moduleFolder_;
};

class StderrPlayerMessages : public PlayerMessages {
public:
    // "ORB avi player: <text>\n" in one write; nothing waits.
    void showError(const std::string& text) override;
    // There is no settings window on Linux.
    void announceClipChange(WindowHandle) override {}
};
