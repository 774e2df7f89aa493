// Two video libraries seen as one: the preferred one (the system's) plays every clip it can, exactly as on its
// own; the built-in one opens the clips whose file the preferred one cannot open, or has no decompressor for.
// Errors are the preferred library's, so a clip that neither plays shows the same message as before, unless the
// built-in library read the file the preferred one could not: then the step it fails at is said.
#pragma once

#include <memory>

#include "aviplayer/platform/video_library.h"

// Null when `preferred` is null; without a `builtIn` library it behaves as `preferred` alone.
std::unique_ptr<VideoLibrary> createFallbackVideoLibrary(std::unique_ptr<VideoLibrary> preferred,
                                                         std::unique_ptr<VideoLibrary> builtIn);
