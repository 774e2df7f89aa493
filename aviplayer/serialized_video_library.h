// A video library whose calls take turns with those of every other library made here, whichever thread makes
// them: for libraries that keep unguarded state shared by the whole process, used by each player instance from
// two threads (the player's and its clip worker's). Each call waits for at most the one call in progress, so a
// worker opening a clip delays a frame by one library call, never by the whole open.
#pragma once

#include <memory>

#include "aviplayer/platform/video_library.h"

// Null when `library` is null.
std::unique_ptr<VideoLibrary> createSerializedVideoLibrary(std::unique_ptr<VideoLibrary> library);
