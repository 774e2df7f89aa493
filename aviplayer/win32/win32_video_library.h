// The video library on Windows: AVI clips read and decoded through the system's AVIFile interface.
#pragma once

#include <memory>

#include "aviplayer/platform/video_library.h"

std::unique_ptr<VideoLibrary> createWin32VideoLibrary();
