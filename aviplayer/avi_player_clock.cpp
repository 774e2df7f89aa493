// The playback clock: automatic clip change, on-beat boost and frame advance, run by the render with the
// instance's lock held. Clock readings are 32-bit and wrap; times are compared as elapsed milliseconds
// (now − then, modulo 2^32), so playback goes on across the wrap.
#include <cstring>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/decode/clip_opening.h"

namespace {

// Counters grow by what the host and stored settings hand in; they wrap instead of overflowing.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

int AviPlayerEffect::takeAutomaticChange(int beat) {
    if (settings_.autoChange == 0) {
        return -1;
    }
    beatCount_ = wrappingAdd(beatCount_, beat);
    const int count = clips_.count();
    if (count <= 0) {
        return -1;
    }
    const int32_t every = settings_.changeEvery;
    // Tested in this order; the clock is read only for the last test.
    const bool due = (settings_.changeByLoops != 0 && loopCount_ >= every) ||
                     (settings_.changeByBeats != 0 && beatCount_ >= every) ||
                     (settings_.changeBySeconds != 0 &&
                      int64_t{platform_.clock().nowMs() - clipStartTime_} >= int64_t{every} * 1000);
    if (!due) {
        return -1;
    }
    beatCount_ = 0;
    int next = orderedClipAfter(selectedClip_);
    if (next < 0) {
        // Random: may pick the clip that is playing, which then restarts.
        next = static_cast<int>(platform_.clock().pickBelow(static_cast<uint32_t>(count)));
    }
    selectedClip_ = next;
    const char* name = clips_.name(next);
    setTextField(settings_.clipName, name, std::strlen(name));
    return next;
}

int AviPlayerEffect::orderedClipAfter(int selected) const {
    const int count = clips_.count();
    if (count <= 0) {
        return -1;
    }
    if (settings_.orderNext != 0) {
        return selected >= count - 1 || selected < 0 ? 0 : selected + 1;
    }
    if (settings_.orderPrevious != 0) {
        // A selection left beyond the list by a load with fewer clips goes back to the last clip.
        return selected <= 0 || selected > count ? count - 1 : selected - 1;
    }
    return -1;
}

void AviPlayerEffect::countDownBeatBoost(int beat) {
    if (settings_.blendBeatAdditive == 0) {
        return;
    }
    // A beat gives adjustLevel calls of additive blending, its own call included; beats within them do not
    // extend them.
    if (beatBoostLeft_ <= 0 && beat != 0) {
        beatBoostLeft_ = settings_.adjustLevel;
    } else {
        beatBoostLeft_ = beatBoostLeft_ > 0 ? beatBoostLeft_ - 1 : 0;
    }
}

AviPlayerEffect::FrameAhead AviPlayerEffect::advanceFrame() {
    MillisecondClock& clock = platform_.clock();
    const uint32_t now = clock.nowMs();
    const uint32_t elapsed = now - lastFrameTime_;
    const uint32_t sinceLastCall = now - lastAdvanceTime_;
    lastAdvanceTime_ = now;
    // Each frame shows for frameDurationMs − speed; 0 or less means a step on every call.
    const int64_t showFor = int64_t{timing_.frameDurationMs} - settings_.speed;
    const bool restart = currentFrame_ == -1;  // a restart advances at once, paused or not
    const bool due = restart || (settings_.paused == 0 && (showFor <= 0 || int64_t{elapsed} >= showFor));
    if (!due) {
        return {};
    }
    const int32_t skip = effectiveFrameSkip(settings_.frameSkip);
    if (!stepWraps(currentFrame_, timing_.length, skip)) {
        currentFrame_ += skip;
    } else {
        loopCount_ = wrappingAdd(loopCount_, settings_.changeByLoops);
        currentFrame_ = 0;
    }
    showFrame(currentFrame_);
    // On the host's timeline the render calls come at the host's frame times, which rarely fall on the clip's:
    // the next frame is then due one frame time after this one was, not after the call that showed it, so
    // that the clip keeps its own rate instead of losing the remainder at every step.
    const bool onSchedule = !restart && showFor > 0 && clock.followsHostTimeline();
    lastFrameTime_ = onSchedule ? now - static_cast<uint32_t>(elapsed % static_cast<uint64_t>(showFor)) : clock.nowMs();
    FrameAhead ahead;
    ahead.index = stepWraps(currentFrame_, timing_.length, skip) ? 0 : currentFrame_ + skip;
    // lastFrameTime_ may be a tick past `now`, read again off a real-time clock.
    const int64_t untilDue = showFor - static_cast<int32_t>(now - lastFrameTime_);
    ahead.beforeDrawing = settings_.paused == 0 && untilDue <= int64_t{sinceLastCall};
    return ahead;
}
