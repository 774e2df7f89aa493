// Progress on standard error: on a terminal a one-line bar (frames done, frames per second, time left), redrawn in
// place; elsewhere (a log, a pipe) a plain line every `logPeriodSeconds`, so that logs show a long render moving
// without filling up.
#pragma once

#include <chrono>

class ProgressBar {
public:
    ProgressBar(int totalFrames, bool terminal, double logPeriodSeconds = 5);
    // On a terminal redraws at most ten times a second, and always for the last frame.
    void update(int framesDone);
    // Ends the bar's line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool terminal_, drawn_ = false;
    Clock::duration logPeriod_;
    Clock::time_point start_, lastDrawn_;
};
