/*
 * Derives speed and time left from the frames done and the time since construction, so both are
 * averages over the whole run. update() then either logs a line once per period or redraws a bar
 * in place, which finish() closes with a newline.
 */
#include "tools/fxhost/progress_bar.h"

#include <cstdio>

ProgressBar::ProgressBar(int totalFrames, bool terminal, double logPeriodSeconds)
    : total_(totalFrames), terminal_(terminal),
      logPeriod_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(logPeriodSeconds))),
      start_(Clock::now()), lastDrawn_(start_) {}

void ProgressBar::update(int framesDone) {
    if (total_ <= 0) return;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? framesDone / seconds : 0;
    const int left = fps > 0 ? static_cast<int>((total_ - framesDone) / fps + 0.5) : 0;
    if (!terminal_) {
        // lastDrawn_ starts at construction, so the first log line comes a full period into the
        // render.
        if (now - lastDrawn_ < logPeriod_) return;
        lastDrawn_ = now;
        std::fprintf(stderr, "fxhost: frame %d of %d, %.1f fps, %d:%02d left\n", framesDone, total_, fps, left / 60,
                     left % 60);
        std::fflush(stderr);
        return;
    }
    // The first bar and the completed one pass this limit whatever the time since the last
    // drawing.
    if (framesDone < total_ && drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    drawn_ = true;
    constexpr int kBarWidth = 30;
    char bar[kBarWidth + 1];
    // Widened before multiplying so that long renders cannot overflow int; 45 of 120 frames fill
    // 45 * 30 / 120 = 11 cells.
    const int filled = static_cast<int>(static_cast<long long>(framesDone) * kBarWidth / total_);
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %d:%02d left ", bar, framesDone, total_, fps, left / 60,
                 left % 60);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (terminal_ && drawn_) {
        std::fputc('\n', stderr);
    }
}
