// FFmpeg's text for an error code, and its log level.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

// FFmpeg's own notes (encoder statistics and the like) would bury fxhost's progress line; keep its errors.
inline void keepFfmpegQuiet() { av_log_set_level(AV_LOG_ERROR); }

inline std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
