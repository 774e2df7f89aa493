// Reads any audio FFmpeg can open as two float channels at one rate, only as far as its readers have come: a
// window of it is held (`audio()`), filled forward on demand and let go of behind, so that an hour of audio
// takes no more memory than a second.
#pragma once

#include <memory>
#include <string>

#include "tools/fxhost/pcm_audio.h"

class AudioStream {
public:
    AudioStream();
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Opens the audio of `path` at `sampleRate`, from `start` seconds in, for at most `length` seconds (to its end
    // when negative); position 0 of `audio()` is the sample at `start`. False with `error` set when the file
    // cannot be opened, has no audio stream, or holds no sample or none after `start`. The file is opened once
    // and must be a regular file.
    bool open(const std::string& path, int sampleRate, double start, double length, std::string* error);
    // Decodes until `audio()` holds the samples before `position`, or the audio has ended. Channels and rate may
    // change anywhere in the file; each part is converted at its own. A damaged frame is skipped and counted in
    // `damagedFrames()`. False with `error` set when decoding fails for good (no memory, or no frame of the whole
    // audio decodes).
    bool readTo(size_t position, std::string* error);
    // Lets go of the samples before `position`: no reader asks for them again.
    void forgetBefore(size_t position);
    // True once the audio's last sample (within the chosen length) is held.
    bool ended() const;
    // Frames the decoder refused so far (their sound is left out, as players leave it out).
    long long damagedFrames() const;
    const PcmAudio& audio() const;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
};

// The number of samples the audio of `path` has at `sampleRate` from `start` seconds, for at most `length`
// seconds, found by decoding it through without keeping it. -1 with `error` set as `AudioStream::open` and
// `readTo` would.
long long audioLengthInSamples(const std::string& path, int sampleRate, double start, double length, std::string* error);
