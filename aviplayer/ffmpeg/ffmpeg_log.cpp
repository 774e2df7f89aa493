/*
 * Passes FFmpeg's log lines to a caller's function through a callback that filters by two atomics,
 * which routing sets and logging threads read without a lock.
 */
#include "aviplayer/ffmpeg/ffmpeg_log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::atomic<int> routedLevel{AV_LOG_QUIET};
std::atomic<void (*)(const char*)> routedWrite{nullptr};

int levelNamed(const char* name) {
    struct Level {
        const char* name;
        int level;
    };
    static constexpr Level kLevels[] = {{"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL}, {"error", AV_LOG_ERROR},
                                        {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},   {"verbose", AV_LOG_VERBOSE},
                                        {"debug", AV_LOG_DEBUG},     {"trace", AV_LOG_TRACE}};
    if (name != nullptr) {
        for (const Level& level : kLevels) {
            if (std::strcmp(name, level.name) == 0) return level.level;
        }
    }
    return AV_LOG_QUIET;
}

// FFmpeg leaves filtering to the callback, so av_log_set_level has no effect here. Numbers fall as
// severity rises: with error (16) routed, a warning (24) is dropped.
void writeRouted(void* context, int level, const char* format, va_list arguments) {
    // Loaded once, so the pointer tested is the one called even if another thread reroutes
    // meanwhile.
    void (*write)(const char*) = routedWrite.load();
    if (write == nullptr || level > routedLevel.load()) {
        return;
    }
    // Lines may come in parts; each thread keeps its own place in its line.
    thread_local int printPrefix = 1;
    // Longer text is cut to 1023 characters.
    char line[1024];
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &printPrefix);
    write(line);
}

}  // namespace

void routeFfmpegLog(void (*write)(const char* line), const char* levelName) {
    // Level and writer are stored before the callback goes in, so its first line finds both.
    routedLevel = levelNamed(levelName);
    routedWrite = write;
    av_log_set_callback(writeRouted);
}
