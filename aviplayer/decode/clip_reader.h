// Reads one player instance's clips: the playing one, and the one an automatic change shows next. Pictures are
// decoded ahead on a worker thread of the reader's own where the clip's decoder is the player's own code, and on
// the calling thread otherwise: one path, two schedulers. Each request is tagged with its clip's serial and a
// frame index; a picture that is ready is taken, one being decoded is waited for (one decode at most), and one not
// asked for is decoded on the spot, giving the same picture. Without a worker (the platform offers no library
// for it, or no thread can be had) every request runs on the spot.
//
// Every call below comes from a host thread, one at a time (the instance's lock held); the worker runs only the
// worker library's calls and never touches the system's libraries, which stay on the host's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "aviplayer/decode/clip_opening.h"
#include "aviplayer/decode/picture.h"
#include "aviplayer/platform/player_platform.h"

class ClipReader {
public:
    // Makes the library for the playing clip and starts no thread. Throws std::bad_alloc when the platform could
    // not make the library.
    explicit ClipReader(PlayerPlatform& platform);
    // Returns once the worker is out of the library calls in hand (at most one open or decode), unless the
    // process is ending; closes every clip.
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    // Opens `path` as the playing clip, taking the clip opened ahead when it is that one (waiting for its open in
    // hand). False, with the user's message in `failure` and no clip open, when it cannot be opened.
    bool open(const char* path, ClipFacts& facts, char (&failure)[kOpenFailureBytes]);
    void close();
    // Frame `index` of the playing clip; null when it has no frame to show there.
    PictureRef picture(int32_t index);
    // The frame the playing clip shows next: decoded ahead where the worker may decode it.
    void askAhead(int32_t index);
    // The clip the automatic change shows next, opened ahead with the frame a restart shows first (`frameSkip`
    // steps) where the worker may open it.
    void prepareNext(const char* path, int32_t frameSkip);
    // No clip is needed ahead: the one opened ahead is closed and its library and pictures released (by the
    // worker once its call in hand returns, and at a later call, where it is busy with it).
    void forgetNext();
    // Returns once the worker has nothing left to do (for tests).
    void waitUntilIdle();

private:
    struct Clip;
    struct Shared;

    // Gives `clip` a library of the kind wanted where it has none that serves; false when none can be made.
    bool provideLibrary(Clip& clip, bool forWorker);
    // Starts the worker where there is none yet; false when it cannot run now.
    bool startWorker();
    // Waits until the worker is out of `clip` and keeps it out until release(); unlocked by the caller after.
    void holdClip(Clip& clip, std::unique_lock<std::mutex>& hold);
    void release(Clip& clip);
    // The clip's library calls, by whoever holds it.
    static PictureRef decodeHeld(Clip& clip, int32_t index);
    static void closeHeld(Clip& clip);
    static void work(Shared& shared);

    PlayerPlatform& platform_;
    std::shared_ptr<Shared> shared_;  // shared with the worker, which may still be leaving when this goes
    std::thread worker_;
    bool noWorker_ = false;  // the platform has no worker library, or no thread could be started
};
