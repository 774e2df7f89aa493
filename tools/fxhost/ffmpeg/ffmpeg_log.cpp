#include "tools/fxhost/ffmpeg/ffmpeg_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::mutex lineLock;      // encoders log from their own threads too
bool atLineStart = true;  // FFmpeg hands a line over in pieces at times
int linePrefix = 1;       // FFmpeg's own state for its [component] prefix

void writeLine(void* component, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) return;
    std::lock_guard<std::mutex> hold(lineLock);
    char text[1024];
    av_log_format_line2(component, level, format, arguments, text, sizeof text, &linePrefix);
    if (text[0] == '\0') return;
    std::fprintf(stderr, "%s%s", atLineStart ? "fxhost: ffmpeg: " : "", text);
    atLineStart = text[std::strlen(text) - 1] == '\n';
}

}  // namespace

void routeFfmpegLog(FfmpegLog level) {
    const int levels[] = {AV_LOG_QUIET, AV_LOG_ERROR, AV_LOG_WARNING, AV_LOG_INFO, AV_LOG_VERBOSE, AV_LOG_DEBUG};
    av_log_set_level(levels[static_cast<int>(level)]);
    av_log_set_callback(writeLine);
}
