// The video source: opening the selected clip through the platform's video library and decoding its frames.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/decode/clip_opening.h"

void AviPlayerEffect::openSelectedClip() { showOpenFailure(openSelectedClipAndReturnFailure()); }

void AviPlayerEffect::showOpenFailure(const std::string& failure) {
    // Shown with the lock free: the message window may wait for the user.
    if (!failure.empty()) {
        platform_.messages().showError(failure);
    }
}

std::string AviPlayerEffect::openSelectedClipAndReturnFailure() {
    char failure[sizeof openFailure_] = {};
    {
        std::lock_guard<InstanceLock> hold(*lock_);
        char name[kClipTextBytes];
        readTextField(settings_.clipName, name);
        if (name[0] == '\0') {
            return {};
        }
        char path[kClipPathBytes];
        clipPath(name, path);
        if (hasAviExtension(name) && platform_.files().pathExists(path)) {
            openClip(path);
            std::memcpy(failure, openFailure_, sizeof failure);
            openFailure_[0] = '\0';
        }
    }
    return failure;
}

void AviPlayerEffect::clipPath(const char* name, char (&path)[kClipPathBytes]) const {
    char folder[kClipTextBytes];
    readTextField(settings_.clipFolder, folder);
    std::snprintf(path, sizeof path, "%s%c%s", folder, platform_.files().pathSeparator(), name);
}

void AviPlayerEffect::prepareNextClip() {
    // Random order draws its clip at the change itself, so nothing is known ahead.
    const int next = settings_.autoChange != 0 ? orderedClipAfter(selectedClip_) : -1;
    const char* name = next >= 0 ? clips_.name(next) : "";
    if (!hasAviExtension(name)) {
        reader_.forgetNext();
        return;
    }
    char path[kClipPathBytes];
    clipPath(name, path);
    reader_.prepareNext(path, effectiveFrameSkip(settings_.frameSkip));
}

void AviPlayerEffect::openClip(const char* path) {
    frame_.clear();
    clipOpen_ = false;
    if (!reader_.open(path, timing_, openFailure_)) {
        return;
    }
    clipOpen_ = true;
    currentFrame_ = -1;
    loopCount_ = 0;
    clipStartTime_ = platform_.clock().nowMs();
}

void AviPlayerEffect::showFrame(int32_t index) {
    // A frame that cannot be delivered or drawn leaves the last good one on screen.
    if (PictureRef picture = reader_.picture(index)) {
        frame_.show(std::move(picture));
        return;
    }
    if (frame_.valid()) {
        return;
    }
    // The clip's first request gave no picture: its decoder refuses the packets, or nothing came within the
    // request's budget. Nothing decodes this clip, as far as the user can tell: it is reported so, once, and
    // closed as after a failed open.
    clipOpen_ = false;
    reader_.close();
    describeMissingDecoder(timing_.codec, openFailure_);
}
