// Reads any audio FFmpeg can open into memory, as two float channels at `sampleRate`.
#pragma once

#include <string>

#include "tools/fxhost/pcm_audio.h"

// False with `error` set when the file cannot be opened, has no audio stream or fails to decode.
bool decodeAudioFile(const std::string& path, int sampleRate, PcmAudio* audio, std::string* error);
