// A worker thread of one player instance that opens the clip the automatic change will show next and decodes
// its first frame, so that the change itself costs about one frame. It holds a video library and a frame store
// of its own; the player takes a ready clip by swapping them with its own, and its old clip goes back to the
// worker to be closed there. Taking never waits for work in progress: a clip not ready is opened at the
// change as usual. The worker never touches the player's state, so it needs none of the player's locks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/clip_opening.h"
#include "aviplayer/decoded_frame.h"
#include "aviplayer/platform/video_library.h"

class ClipPrefetcher {
public:
    // Starts the worker and returns once it runs; throws std::system_error when no thread can be started.
    explicit ClipPrefetcher(std::unique_ptr<VideoLibrary> library);
    // Lets the work in hand finish, stops the worker and closes what its library holds.
    ~ClipPrefetcher();
    ClipPrefetcher(const ClipPrefetcher&) = delete;
    ClipPrefetcher& operator=(const ClipPrefetcher&) = delete;

    // Asks for `path` opened and the frame a restart shows first (stepping `frameSkip`) decoded. Asking again for
    // what was asked last changes nothing; anything else replaces the request.
    void prepare(const char* path, int32_t frameSkip);
    // When `path` is open and ready: swaps it into `library`, `frame` and `timing`, whose clip goes back to the
    // worker, and answers true. False, changing nothing, otherwise.
    bool take(const char* path, std::unique_ptr<VideoLibrary>& library, DecodedFrame& frame, ClipTiming& timing);
    // Returns once the worker has nothing left to do.
    void waitUntilIdle();

private:
    void work();
    // Worker, mutex free: opens the request into library_ and frame_.
    bool openAhead(const char* path, int32_t frameSkip);

    std::mutex mutex_;
    std::condition_variable wake_;  // a request, a clip to close, or the end
    std::condition_variable idle_;  // the worker runs, or has nothing left to do
    // Under mutex_.
    bool running_ = false;  // the worker has reached its loop
    char wantedPath_[kClipPathBytes] = {};
    int32_t wantedSkip_ = 1;
    uint64_t wantedRequest_ = 0;  // work is pending while these two differ
    uint64_t doneRequest_ = 0;
    bool working_ = false;       // the worker has library_, frame_ and timing_ in hand
    bool ready_ = false;         // they hold wantedPath_ open, its first frame decoded
    bool closePending_ = false;  // they hold a clip the player gave back
    bool stopping_ = false;
    // The worker's while working_, else whoever holds mutex_.
    std::unique_ptr<VideoLibrary> library_;
    DecodedFrame frame_;
    ClipTiming timing_;
    std::thread worker_;  // last: starts once everything it uses is made
};
