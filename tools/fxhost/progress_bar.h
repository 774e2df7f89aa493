// A one-line progress bar on standard error: frames done, frames per second, time left. Silent when standard
// error is not a terminal, so that logs and pipes stay clean.
#pragma once

#include <chrono>

class ProgressBar {
public:
    ProgressBar(int totalFrames, bool enabled);
    // Redraws at most ten times a second, and always for the last frame.
    void update(int framesDone);
    // Ends the line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool enabled_, drawn_ = false;
    Clock::time_point start_, lastDrawn_;
};
