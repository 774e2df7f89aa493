// FFmpeg's log lines routed away from standard error, written only at the level asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "aviplayer/ffmpeg/ffmpeg_log.h"

namespace {

// The writer gets just the line, so lines collect in a global that each test clears first.
std::vector<std::string> written;

void keep(const char* line) { written.emplace_back(line); }

struct LevelCase {
    const char* asked;
    std::vector<std::string> expected;
};

TEST(FfmpegLog, LinesReachTheWriterOnlyAtOrAboveTheLevelAskedFor) {
    // A null, empty or unknown level must silence even the fatal line.
    const LevelCase cases[] = {
        {nullptr, {}},
        {"", {}},
        {"loud", {}},
        {"error", {"fatal\n", "error\n"}},
        {"info", {"fatal\n", "error\n", "warning\n", "info\n"}},
    };
    for (const LevelCase& c : cases) {
        written.clear();
        routeFfmpegLog(keep, c.asked);
        av_log(nullptr, AV_LOG_FATAL, "fatal\n");
        av_log(nullptr, AV_LOG_ERROR, "error\n");
        av_log(nullptr, AV_LOG_WARNING, "warning\n");
        av_log(nullptr, AV_LOG_INFO, "info\n");
        // No case expects this line: debug is less severe than even info.
        av_log(nullptr, AV_LOG_DEBUG, "debug\n");
        EXPECT_EQ(written, c.expected) << (c.asked ? c.asked : "(unset)");
    }
    // The callback is process-wide, so FFmpeg's default is put back.
    av_log_set_callback(av_log_default_callback);
}

// A line FFmpeg writes in parts gets the context's prefix once, at its start.
TEST(FfmpegLog, LineWrittenInPartsIsPrefixedOnce) {
    written.clear();
    routeFfmpegLog(keep, "info");
    AVClass probe{};
    probe.class_name = "probe";
    probe.item_name = av_default_item_name;
    probe.version = LIBAVUTIL_VERSION_INT;
    // av_log expects an object whose first member points to an AVClass; this lone pointer is the
    // smallest one.
    const AVClass* context = &probe;
    av_log(&context, AV_LOG_INFO, "one ");
    av_log(&context, AV_LOG_INFO, "line\n");
    av_log_set_callback(av_log_default_callback);
    ASSERT_EQ(written.size(), 2u);
    // The address after the @ varies, so rfind at 0 checks just the start.
    EXPECT_EQ(written[0].rfind("[probe @ ", 0), 0u) << written[0];
    EXPECT_EQ(written[1], "line\n");
}

}  // namespace
