// FFmpeg's own messages (what a damaged frame looked like, an encoder's statistics) reach standard error only when
// asked for, each line marked as FFmpeg's: by default none, so that they never bury fxhost's own messages, which
// already say what went wrong, and its progress line.
#pragma once

#include <string>

enum class FfmpegLog { Quiet, Error, Warning, Info, Verbose, Debug };

// The level by name: quiet, error, warning, info, verbose, debug. False for any other name.
inline bool parseFfmpegLog(const std::string& name, FfmpegLog* level) {
    const char* const names[] = {"quiet", "error", "warning", "info", "verbose", "debug"};
    for (int i = 0; i < 6; ++i) {
        if (name == names[i]) {
            *level = static_cast<FfmpegLog>(i);
            return true;
        }
    }
    return false;
}

// From now on, FFmpeg's messages at `level` and above in importance go to standard error as
// "fxhost: ffmpeg: [COMPONENT @ ADDRESS] TEXT" lines; the others are dropped.
void routeFfmpegLog(FfmpegLog level);
