// Opening a clip through a video library, with the same messages on whichever thread and platform it runs, and
// the player's frame skip rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/decode/picture.h"
#include "aviplayer/platform/video_library.h"

constexpr size_t kOpenFailureBytes = 1024;

// Opens `path` in `library` (which holds nothing open), with room for its frames in one of `stores`. False,
// with the user's message in `failure` and the library's handles released, when it cannot.
bool openClipInto(VideoLibrary& library, PictureStores& stores, const char* path, ClipFacts& facts,
                  char (&failure)[kOpenFailureBytes]);

// The user's message for `failure` to open the clip at `path`.
void describeOpenFailure(const char* path, const OpenFailure& failure, char (&message)[kOpenFailureBytes]);

// The message for a clip whose codec nothing decodes, naming `codec`'s four characters.
void describeMissingDecoder(uint32_t codec, char (&failure)[kOpenFailureBytes]);

// A stored frame skip below 1 would hold the clip at its restart for ever.
inline int32_t effectiveFrameSkip(int32_t stored) { return stored < 1 ? 1 : stored; }
// Whether stepping `skip` frames from `current` (-1: restarting) passes the end, so that the clip starts again.
inline bool stepWraps(int32_t current, int32_t length, int32_t skip) { return current >= length - skip; }
// The frame a restart shows first.
inline int32_t firstFrameShown(int32_t length, int32_t skip) { return stepWraps(-1, length, skip) ? 0 : skip - 1; }
