// The FFmpeg-backed video library: AVI clips read and decoded with FFmpeg.
#pragma once

#include <cstdint>
#include <memory>

#include "aviplayer/decode/stepwise_video_library.h"

// Microseconds on a clock that only goes forward.
using MicrosecondClock = int64_t (*)();

// `clock` times the library's reads (null: the system's steady clock).
std::unique_ptr<VideoLibrary> createFfmpegVideoLibrary(MicrosecondClock clock = nullptr);
// The same library's steps, each on its own.
std::unique_ptr<StepwiseVideoLibrary> createFfmpegStepwiseLibrary(MicrosecondClock clock = nullptr);

// What one call into the library may read from a clip of frames `width` × `height`: past it the call gives up
// (the frame is held) and the next call goes on, so that no clip, whatever its headers claim, holds the render
// thread for long (the demuxer scans unreadable data at about 50 MB a second). The base alone bounds the open,
// which reads the headers and the index.
constexpr int64_t kBaseReadBudgetBytes = int64_t{4} << 20;
int64_t clipReadBudgetBytes(int width, int height);
