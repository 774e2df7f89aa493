// Silences what the sound and display libraries print on their own while fxhost opens them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

// While one lives, what the sound and display libraries print to standard error on their own (ALSA's search for
// a card, the display server's complaints) goes nowhere: fxhost reports what fails in its own words.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int nothing = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && nothing >= 0) dup2(nothing, STDERR_FILENO);
        if (nothing >= 0) close(nothing);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};
