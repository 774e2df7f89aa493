// Live audio from a capture device (the system's default one, or one named), as two channels of floats: each
// take() moves what the device captured since the last into a window that keeps the latest few seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fxhost/pcm_audio.h"

class AudioCapture {
public:
    AudioCapture() = default;
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // `device` empty for the default capture device. False with `error` set (naming the devices there are) when
    // none opens.
    bool open(const std::string& device, int sampleRate, std::string* error);
    // Takes what was captured since the last call; returns how many samples came.
    size_t take();
    const PcmAudio& audio() const { return audio_; }

private:
    uint32_t device_ = 0;
    bool started_ = false;
    PcmAudio audio_;
    std::vector<float> interleaved_;
};
