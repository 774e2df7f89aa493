// Reads any audio FFmpeg can open into memory, as two float channels at `sampleRate`: the whole of it, or only
// its first `seconds` when positive (what the frames to render need, so that memory follows the work).
#pragma once

#include <string>

#include "tools/fxhost/pcm_audio.h"

// False with `error` set when the file cannot be opened, has no audio stream or fails to decode.
// The file is opened once and must be a regular file.
bool decodeAudioFile(const std::string& path, int sampleRate, double seconds, PcmAudio* audio, std::string* error);
