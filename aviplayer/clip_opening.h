// Opening a clip through a video library, with the same steps, failure points and messages wherever it runs:
// on the thread that asked for the clip, or ahead of time on the player's own worker (clip_prefetcher.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "aviplayer/decoded_frame.h"
#include "aviplayer/platform/video_library.h"

constexpr size_t kOpenFailureBytes = 1024;

// What the player keeps of an open clip besides the library's handles.
struct ClipTiming {
    int32_t length = 0;
    int32_t frameDurationMs = 0;
};

// Opens `path` in `library` (which holds nothing open) and makes `frame` ready for its frames, its picture
// forgotten. False, with the user's message in `failure` and the library's handles released, when it cannot.
bool openClipInto(VideoLibrary& library, DecodedFrame& frame, const char* path, ClipTiming& timing,
                  char (&failure)[kOpenFailureBytes]);

// A stored frame skip below 1 would hold the clip at its restart for ever.
inline int32_t effectiveFrameSkip(int32_t stored) { return stored < 1 ? 1 : stored; }
// Whether stepping `skip` frames from `current` (-1: restarting) passes the end, so that the clip starts again.
inline bool stepWraps(int32_t current, int32_t length, int32_t skip) { return current >= length - skip; }
