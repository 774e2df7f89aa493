// The video source: opening the selected clip through the platform's video library and decoding its frames.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "aviplayer/avi_player_effect.h"
#include "aviplayer/clip_opening.h"

namespace {

constexpr size_t kMaxSystemText = 259;

// Leaves the formatted message in `failure` (cut to fit) and answers false.
bool failOpen(char (&failure)[kOpenFailureBytes], const char* format, ...) __attribute__((format(printf, 2, 3)));

bool failOpen(char (&failure)[kOpenFailureBytes], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(failure, sizeof failure, format, arguments);
    va_end(arguments);
    return false;
}

bool openClipSteps(VideoLibrary& library, DecodedFrame& frame, const char* path, ClipTiming& timing,
                   char (&failure)[kOpenFailureBytes]) {
    const int openError = library.openFile(path);
    if (openError != 0) {
        std::string text = library.errorText(openError);
        if (text.empty()) {
            // In hex, as Windows users look such codes up (the system's codes are negative as integers).
            char code[40];
            std::snprintf(code, sizeof code, "unknown error (code 0x%08X)", static_cast<unsigned>(openError));
            text = code;
        }
        return failOpen(failure, "Error opening file %s\nerror: %.*s", path, static_cast<int>(kMaxSystemText),
                        text.c_str());
    }
    timing.length = library.fileLengthFrames();
    if (!library.openVideoStream()) {
        return failOpen(failure, "Error: no video stream found in avi file");
    }
    uint32_t codec = 0;
    if (!library.readStreamInfo(&codec)) {
        return failOpen(failure, "Error: can't retrieve infos from video stream");
    }
    // The frame duration divides by the length.
    if (timing.length <= 0) {
        return failOpen(failure, "Error: no frames in avi file");
    }
    timing.frameDurationMs = library.sampleToTimeMs(timing.length) / timing.length;

    const int32_t start = library.streamStart();
    int32_t formatSize = 0;
    if (!library.readFormatSize(start, &formatSize) || formatSize < static_cast<int32_t>(sizeof(BitmapInfoHeader))) {
        return failOpen(failure, "Error: can't retrieve stream format");
    }
    BitmapInfoHeader header;
    {
        std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[static_cast<size_t>(formatSize)]);
        if (!format) {
            return failOpen(failure, "Error: can't allocate memory");
        }
        if (!library.readFormat(start, format.get(), formatSize)) {
            return failOpen(failure, "Error: can't retrieve stream format");
        }
        std::memcpy(&header, format.get(), sizeof header);
    }
    if (!frameSizeSupported(header.width, header.height)) {
        return failOpen(failure, "Error: unsupported frame size (%d x %d)", static_cast<int>(header.width),
                        static_cast<int>(header.height));
    }
    if (!frame.reserve(header.width, header.height)) {
        return failOpen(failure, "Error: can't allocate memory");
    }

    if (!openFrameDecoder(library, header)) {
        const char code[5] = {static_cast<char>(codec & 0xFF), static_cast<char>((codec >> 8) & 0xFF),
                              static_cast<char>((codec >> 16) & 0xFF), static_cast<char>(codec >> 24), '\0'};
        return failOpen(failure, "Error : can't find a RGB decompressor for this format ( %s )", code);
    }
    return true;
}

}  // namespace

bool openClipInto(VideoLibrary& library, DecodedFrame& frame, const char* path, ClipTiming& timing,
                  char (&failure)[kOpenFailureBytes]) {
    frame.clear();
    if (!openClipSteps(library, frame, path, timing, failure)) {
        library.close();
        return false;
    }
    return true;
}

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
    if (!clipsAhead_ || settings_.autoChange == 0) {
        return;
    }
    // Random order draws its clip at the change itself, so nothing is known ahead.
    const int next = orderedClipAfter(selectedClip_);
    if (next < 0) {
        return;
    }
    const char* name = clips_.name(next);
    if (!hasAviExtension(name)) {
        return;
    }
    char path[kClipPathBytes];
    clipPath(name, path);
    clipsAhead_->prepare(path, effectiveFrameSkip(settings_.frameSkip));
}

void AviPlayerEffect::openClip(const char* path) {
    // The clip opened ahead of time is the one this open would give; the one playing goes back to be closed.
    const bool takenReady = clipsAhead_ && clipsAhead_->take(path, library_, frame_, timing_);
    if (!takenReady) {
        if (clipOpen_) {
            clipOpen_ = false;
            library_->close();
        }
        if (!openClipInto(*library_, frame_, path, timing_, openFailure_)) {
            return;
        }
    }
    clipOpen_ = true;
    currentFrame_ = -1;
    loopCount_ = 0;
    clipStartTime_ = platform_.clock().nowMs();
}

void AviPlayerEffect::decodeFrame(int32_t index) {
    // The player keeps its own copy of the frame: a frame that cannot be delivered or drawn leaves the last good
    // one on screen. The library may keep the picture instead, converting rows when the drawing reads them, so
    // that a frame shown once is converted once, straight into the host's frame.
    frame_.decode(*library_, index, RowFilling::OnRequest);
}
