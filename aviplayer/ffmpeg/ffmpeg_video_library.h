// The FFmpeg-backed video library: AVI clips read and decoded with FFmpeg.
#pragma once

#include <memory>

#include "aviplayer/platform/video_library.h"

std::unique_ptr<VideoLibrary> createFfmpegVideoLibrary();
