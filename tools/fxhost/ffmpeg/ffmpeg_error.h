// FFmpeg's text for an error code.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

inline std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
