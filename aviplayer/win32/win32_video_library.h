// The video library on Windows: AVI clips read and decoded through the system's AVIFile interface.
#pragma once

#include <memory>

#include "aviplayer/decode/stepwise_video_library.h"

std::unique_ptr<VideoLibrary> createWin32VideoLibrary();
// The same library's steps, each on its own.
std::unique_ptr<StepwiseVideoLibrary> createWin32StepwiseLibrary();

// Asked on a host thread: whether the system's library may play `path` itself (it reads the file, or finds a
// decompressor for the first video stream's code), so that only the host's threads may open it. False for files
// the built-in library plays instead: a damaged header, or a code no decompressor of the system's takes.
bool systemMayDecode(const char* path);
