// The FFmpeg-backed video library: AVI clips read and decoded with FFmpeg.
#pragma once

#include <cstdint>
#include <memory>

#include "aviplayer/platform/video_library.h"

std::unique_ptr<VideoLibrary> createFfmpegVideoLibrary();

// What one call into the library may read from a clip of frames `width` × `height`: past it the call gives up
// (the frame is held) and the next call goes on, so that no clip, whatever its headers claim, holds the render
// thread for long (the demuxer scans unreadable data at about 50 MB a second). The base alone bounds the open,
// which reads the headers and the index.
constexpr int64_t kBaseReadBudgetBytes = int64_t{4} << 20;
int64_t clipReadBudgetBytes(int width, int height);
