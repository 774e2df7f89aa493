/*
 * Records stereo floats through SDL's capture queue and keeps the recent part as a PcmAudio
 * window. open() must succeed before take() is called; each take() empties the queue, splits the
 * interleaved samples into two channels and trims old ones. Positions count from the start of the
 * capture and survive trimming, so a reader can keep its place between calls.
 */
#include "tools/fxhost/sdl/audio_capture.h"

#include <SDL.h>

#include <algorithm>

#include "tools/fxhost/sdl/quiet_stderr.h"

namespace {

constexpr int kSecondsKept = 2;

std::string captureDeviceNames() {
    std::string names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        // SDL may have no name for a device, hence the "?".
        const char* name = SDL_GetAudioDeviceName(i, 1);
        names += std::string(names.empty() ? "" : ", ") + "\"" + (name ? name : "?") + "\"";
    }
    return names.empty() ? "none" : names;
}

}  // namespace

AudioCapture::~AudioCapture() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioCapture::open(const std::string& device, int sampleRate, std::string* error) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *error = std::string("no sound system to capture from: ") + SDL_GetError();
        return false;
    }
    // Set before the device is tried, so that the destructor also shuts the subsystem down when
    // opening the device fails.
    started_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 512;
    // The device's own format is converted to this one by the sound library.
    device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &wanted, nullptr, 0);
    if (device_ == 0) {
        *error = "cannot capture from " + (device.empty() ? std::string("the default device") : "\"" + device + "\"") +
                 ": " + SDL_GetError() + " (capture devices: " + captureDeviceNames() + ")";
        return false;
    }
    audio_.sampleRate = sampleRate;
    // SDL opens devices paused; capturing starts here.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

size_t AudioCapture::take() {
    const Uint32 bytes = SDL_GetQueuedAudioSize(device_);
    interleaved_.resize(bytes / sizeof(float));
    // A frame is one float per channel, 8 bytes, so 4096 bytes make 512 frames.
    const size_t frames = SDL_DequeueAudio(device_, interleaved_.data(), bytes) / (2 * sizeof(float));
    for (size_t i = 0; i < frames; ++i) {
        audio_.left.push_back(interleaved_[2 * i]);
        audio_.right.push_back(interleaved_[2 * i + 1]);
    }
    const size_t kept = static_cast<size_t>(kSecondsKept) * audio_.sampleRate;
    // Trimming waits until twice the kept length is held, so the costly shift of the vectors is
    // rare: at 44100 Hz it happens above 176400 samples and leaves 88200.
    if (audio_.left.size() > 2 * kept) {
        const size_t drop = audio_.left.size() - kept;
        audio_.left.erase(audio_.left.begin(), audio_.left.begin() + static_cast<std::ptrdiff_t>(drop));
        audio_.right.erase(audio_.right.begin(), audio_.right.begin() + static_cast<std::ptrdiff_t>(drop));
        // Moves with the erase; otherwise every remaining sample would change its position.
        audio_.first += drop;
    }
    return frames;
}
