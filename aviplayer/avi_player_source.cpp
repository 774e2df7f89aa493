// The video source: opening the selected clip through the platform's video library and decoding its frames.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "aviplayer/avi_player_effect.h"

namespace {

constexpr size_t kMaxSystemText = 259;

}  // namespace

void AviPlayerEffect::openSelectedClip() {
    char failure[sizeof openFailure_] = {};
    {
        std::lock_guard<InstanceLock> hold(*lock_);
        char name[kClipTextBytes];
        char folder[kClipTextBytes];
        readTextField(settings_.clipName, name);
        readTextField(settings_.clipFolder, folder);
        if (name[0] == '\0') {
            return;
        }
        // Folder, separator, name: always fits.
        char path[2 * kClipTextBytes + 1];
        std::snprintf(path, sizeof path, "%s%c%s", folder, platform_.files().pathSeparator(), name);
        if (hasAviExtension(name) && platform_.files().pathExists(path)) {
            openClip(path);
            std::memcpy(failure, openFailure_, sizeof failure);
            openFailure_[0] = '\0';
        }
    }
    // Shown with the lock free: the message window may wait for the user.
    if (failure[0] != '\0') {
        platform_.messages().showError(failure);
    }
}

void AviPlayerEffect::openClip(const char* path) {
    if (clipOpen_) {
        clipOpen_ = false;
        library_->close();
    }
    frame_.clear();
    if (!openClipSteps(path)) {
        library_->close();
        return;
    }
    clipOpen_ = true;
    currentFrame_ = -1;
    loopCount_ = 0;
    clipStartTime_ = platform_.clock().nowMs();
}

bool AviPlayerEffect::failOpen(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(openFailure_, sizeof openFailure_, format, arguments);
    va_end(arguments);
    return false;
}

bool AviPlayerEffect::openClipSteps(const char* path) {
    const int openError = library_->openFile(path);
    if (openError != 0) {
        std::string text = library_->errorText(openError);
        if (text.empty()) {
            // In hex, as Windows users look such codes up (the system's codes are negative as integers).
            char code[40];
            std::snprintf(code, sizeof code, "unknown error (code 0x%08X)", static_cast<unsigned>(openError));
            text = code;
        }
        return failOpen("Error opening file %s\nerror: %.*s", path, static_cast<int>(kMaxSystemText),
                        text.c_str());
    }
    clipLength_ = library_->fileLengthFrames();
    if (!library_->openVideoStream()) {
        return failOpen("Error: no video stream found in avi file");
    }
    uint32_t codec = 0;
    if (!library_->readStreamInfo(&codec)) {
        return failOpen("Error: can't retrieve infos from video stream");
    }
    // The frame duration divides by the length.
    if (clipLength_ <= 0) {
        return failOpen("Error: no frames in avi file");
    }
    frameDurationMs_ = library_->sampleToTimeMs(clipLength_) / clipLength_;

    const int32_t start = library_->streamStart();
    int32_t formatSize = 0;
    if (!library_->readFormatSize(start, &formatSize) ||
        formatSize < static_cast<int32_t>(sizeof(BitmapInfoHeader))) {
        return failOpen("Error: can't retrieve stream format");
    }
    BitmapInfoHeader header;
    {
        std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[static_cast<size_t>(formatSize)]);
        if (!format) {
            return failOpen("Error: can't allocate memory");
        }
        if (!library_->readFormat(start, format.get(), formatSize)) {
            return failOpen("Error: can't retrieve stream format");
        }
        std::memcpy(&header, format.get(), sizeof header);
    }
    if (!frameSizeSupported(header.width, header.height)) {
        return failOpen("Error: unsupported frame size (%d x %d)", static_cast<int>(header.width),
                        static_cast<int>(header.height));
    }
    if (!frame_.reserve(header.width, header.height)) {
        return failOpen("Error: can't allocate memory");
    }

    if (!openFrameDecoder(*library_, header)) {
        const char code[5] = {static_cast<char>(codec & 0xFF), static_cast<char>((codec >> 8) & 0xFF),
                              static_cast<char>((codec >> 16) & 0xFF), static_cast<char>(codec >> 24), '\0'};
        return failOpen("Error : can't find a RGB decompressor for this format ( %s )", code);
    }
    return true;
}

void AviPlayerEffect::decodeFrame(int32_t index) {
    // The library's frame is valid only until the next request, so the player keeps its own copy: a frame
    // that cannot be delivered or drawn leaves the last good one on screen.
    frame_.decode(*library_, index);
}
