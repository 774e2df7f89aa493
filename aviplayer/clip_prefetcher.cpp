#include "aviplayer/clip_prefetcher.h"

#include <cstdio>
#include <cstring>
#include <utility>

ClipPrefetcher::ClipPrefetcher(std::unique_ptr<VideoLibrary> library)
    : library_(std::move(library)), worker_([this] { work(); }) {
    // The caller may start another thread next (a second instance's worker, say). 32-bit Windows programs under
    // Wine on an emulated processor crash or stall when a thread is started while another of the process's
    // threads is still starting up: waiting here keeps this module's thread starts one at a time.
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait(hold, [this] { return running_; });
}

ClipPrefetcher::~ClipPrefetcher() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void ClipPrefetcher::prepare(const char* path, int32_t frameSkip) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (wantedSkip_ == frameSkip && std::strcmp(wantedPath_, path) == 0) {
            return;
        }
        std::snprintf(wantedPath_, sizeof wantedPath_, "%s", path);
        wantedSkip_ = frameSkip;
        ++wantedRequest_;
        ready_ = false;
    }
    wake_.notify_one();
}

bool ClipPrefetcher::take(const char* path, std::unique_ptr<VideoLibrary>& library, DecodedFrame& frame,
                          ClipTiming& timing) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!ready_ || std::strcmp(wantedPath_, path) != 0) {
            return false;
        }
        std::swap(library, library_);
        std::swap(frame, frame_);
        frame.takePaletteFrom(frame_);
        timing = timing_;
        ready_ = false;
        // The clip after this one is asked for afresh, even when it is this one again.
        wantedPath_[0] = '\0';
        closePending_ = true;
    }
    wake_.notify_one();
    return true;
}

void ClipPrefetcher::waitUntilIdle() {
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait(hold, [this] { return !working_ && !closePending_ && doneRequest_ == wantedRequest_; });
}

void ClipPrefetcher::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    running_ = true;
    idle_.notify_all();
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || closePending_ || doneRequest_ != wantedRequest_; });
        if (stopping_) {
            return;
        }
        const uint64_t request = wantedRequest_;
        const bool openWanted = request != doneRequest_ && wantedPath_[0] != '\0';
        char path[kClipPathBytes];
        std::memcpy(path, wantedPath_, sizeof path);
        const int32_t frameSkip = wantedSkip_;
        working_ = true;
        closePending_ = false;
        hold.unlock();

        bool opened = false;
        try {
            library_->close();
            opened = openWanted && openAhead(path, frameSkip);
        } catch (...) {
            // Left for the change to open, which shows whatever goes wrong.
        }

        hold.lock();
        working_ = false;
        doneRequest_ = request;
        ready_ = opened && request == wantedRequest_;
        idle_.notify_all();
    }
}

bool ClipPrefetcher::openAhead(const char* path, int32_t frameSkip) {
    // A clip that fails here is opened again at the change, which shows the message.
    char failure[kOpenFailureBytes];
    if (!openClipInto(*library_, frame_, path, timing_, failure)) {
        return false;
    }
    frame_.decode(*library_, stepWraps(-1, timing_.length, frameSkip) ? 0 : frameSkip - 1);
    return true;
}
