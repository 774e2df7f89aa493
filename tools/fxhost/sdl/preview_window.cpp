#include "tools/fxhost/sdl/preview_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// While one lives, what the sound and display libraries print to standard error on their own (ALSA's search for
// a card, the display server's complaints) goes nowhere: fxhost reports what fails in its own words.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int nothing = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && nothing >= 0) dup2(nothing, STDERR_FILENO);
        if (nothing >= 0) close(nothing);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// SDL falls back to drivers that draw into memory when there is no display; a preview nobody sees is an error,
// unless the user chose such a driver through SDL_VIDEODRIVER.
bool showsOnScreen(const char* driver) {
    const std::string name = driver ? driver : "";
    return std::getenv("SDL_VIDEODRIVER") != nullptr || (name != "offscreen" && name != "dummy");
}

}  // namespace

PreviewWindow::~PreviewWindow() {
    if (audioDevice_) SDL_CloseAudioDevice(audioDevice_);
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool PreviewWindow::open(int width, int height, std::string* error) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *error = std::string("cannot open a preview window: ") + SDL_GetError();
        return false;
    }
    started_ = true;
    if (!showsOnScreen(SDL_GetCurrentVideoDriver())) {
        *error = "--preview: no display to show the window on (is DISPLAY set?)";
        return false;
    }
    width_ = width;
    window_ = SDL_CreateWindow("fxhost preview", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                               SDL_WINDOW_RESIZABLE);
    renderer_ = window_ ? SDL_CreateRenderer(window_, -1, 0) : nullptr;
    // 0x00RRGGBB in a 32-bit word is SDL's RGB888 (the top byte unused)
    texture_ = renderer_ ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height)
                         : nullptr;
    if (texture_ == nullptr) {
        *error = std::string("cannot open a preview window: ") + SDL_GetError();
        return false;
    }
    SDL_RenderSetLogicalSize(renderer_, width, height);
    return true;
}

bool PreviewWindow::show(const int* pixels) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
            return false;
        }
    }
    SDL_UpdateTexture(texture_, nullptr, pixels, width_ * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return true;
}

bool PreviewWindow::openAudio(int sampleRate) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    audioStarted_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    return audioDevice_ != 0;
}

void PreviewWindow::queueAudio(const PcmAudio& audio, size_t from, size_t to) {
    if (audioDevice_ == 0 || to <= from) return;
    interleaved_.resize(2 * (to - from));
    for (size_t i = 0; i < to - from; ++i) {
        interleaved_[2 * i] = audio.at(0, from + i);
        interleaved_[2 * i + 1] = audio.at(1, from + i);
    }
    // The device plays what is queued at its own pace, from the first piece on.
    if (SDL_QueueAudio(audioDevice_, interleaved_.data(), static_cast<Uint32>(interleaved_.size() * sizeof(float))) == 0) {
        SDL_PauseAudioDevice(audioDevice_, 0);
    }
}
