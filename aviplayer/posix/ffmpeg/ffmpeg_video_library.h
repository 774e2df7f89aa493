// The video library on Linux: AVI clips read and decoded with FFmpeg.
#pragma once

#include <memory>

#include "aviplayer/platform/video_library.h"

std::unique_ptr<VideoLibrary> createFfmpegVideoLibrary();
