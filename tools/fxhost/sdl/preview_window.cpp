/*
 * Shows frames in an SDL window and can play sound beside them. open() builds window, renderer and
 * texture, each needing the one before; show() then handles waiting input and draws one frame
 * through the texture. Sound is separate and optional: openAudio() may fail without affecting the
 * picture, and queueAudio() then does nothing. The destructor releases whatever was reached, so a
 * failed open() needs no cleanup by the caller.
 */
#include "tools/fxhost/sdl/preview_window.h"

#include "tools/fxhost/sdl/quiet_stderr.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SDL falls back to drivers that draw into memory when there is no display; a preview nobody sees is an error,
// unless the user chose such a driver through SDL_VIDEODRIVER.
bool showsOnScreen(const char* driver) {
    // SDL gives null when no video driver is running.
    const std::string name = driver ? driver : "";
    return std::getenv("SDL_VIDEODRIVER") != nullptr || (name != "offscreen" && name != "dummy");
}

}  // namespace

PreviewWindow::~PreviewWindow() {
    // Released in reverse order of dependence: devices before their subsystem, and texture,
    // renderer, window in turn. The checks let this run after an open() that stopped halfway.
    if (audioDevice_) SDL_CloseAudioDevice(audioDevice_);
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool PreviewWindow::open(int width, int height, const Placement& placement, std::string* error) {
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
    const int displays = SDL_GetNumVideoDisplays();
    // SDL's count is negative on failure; the max still lets display 0 through, so that creating
    // the window decides. With two displays, 0 and 1 pass.
    if (placement.display < 0 || placement.display >= std::max(displays, 1)) {
        *error = "--display " + std::to_string(placement.display) + ": there are " + std::to_string(std::max(displays, 0)) +
                 " displays (counted from 0)";
        return false;
    }
    const int position = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(placement.display));
    window_ = SDL_CreateWindow(placement.title, position, position, width, height,
                               SDL_WINDOW_RESIZABLE | (placement.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    // A failed step leaves null and skips those after it, so the single texture check below covers
    // all three.
    renderer_ = window_ ? SDL_CreateRenderer(window_, -1, placement.vsync ? SDL_RENDERER_PRESENTVSYNC : 0) : nullptr;
    // 0x00RRGGBB in a 32-bit word is SDL's RGB888 (the top byte unused)
    texture_ = renderer_ ? SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height)
                         : nullptr;
    if (texture_ == nullptr) {
        *error = std::string("cannot open a preview window: ") + SDL_GetError();
        return false;
    }
    // Frames are scaled to the window with their proportions kept: 640x480 on a 1920x1080 screen
    // becomes 1440x1080 with 240-pixel bars at both sides.
    SDL_RenderSetLogicalSize(renderer_, width, height);
    return true;
}

int PreviewWindow::refreshRate() const {
    SDL_DisplayMode mode{};
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : -1;
    // 0 stands for an unknown rate, both when a query fails and when SDL itself reports none;
    // callers test for > 0.
    return display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
}

PreviewWindow::Action PreviewWindow::show(const int* pixels) {
    Action action = Action::None;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Stopping returns at once, without drawing `pixels`.
        if (event.type == SDL_QUIT) return Action::Stop;
        if (event.type != SDL_KEYDOWN) continue;
        switch (event.key.keysym.sym) {
            case SDLK_ESCAPE: return Action::Stop;
            // The queue is emptied before drawing and one action is returned, so of several preset
            // keys pressed since the last frame the latest wins.
            case SDLK_RIGHT: case SDLK_PAGEDOWN: case SDLK_SPACE: action = Action::NextPreset; break;
            case SDLK_LEFT: case SDLK_PAGEUP: action = Action::PreviousPreset; break;
            case SDLK_f: case SDLK_F11: {
                // The state is read from the window, so the toggle is also right for one opened
                // full-screen.
                const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                break;
            }
            default: break;
        }
    }
    // The pitch is in bytes, 4 per pixel: 2560 for a width of 640. Rows must follow each other
    // without gaps, and `pixels` must have the size given to open().
    SDL_UpdateTexture(texture_, nullptr, pixels, width_ * 4);
    // Clears what the last frame left, including the bars that the scaled picture does not cover.
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return action;
}

bool PreviewWindow::openAudio(int sampleRate) {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // Kept apart from started_ because sound has its own subsystem to shut down, even when no
    // device opens below.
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
    // The range is half open, `from` included and `to` not, in positions of the whole audio; an
    // empty or reversed one queues nothing.
    if (audioDevice_ == 0 || to <= from) return;
    interleaved_.resize(2 * (to - from));
    for (size_t i = 0; i < to - from; ++i) {
        // Positions the window does not hold come back as silence, so the queued length still
        // matches the range and later sound stays in time.
        interleaved_[2 * i] = audio.at(0, from + i);
        interleaved_[2 * i + 1] = audio.at(1, from + i);
    }
    // The device plays what is queued at its own pace, from the first piece on.
    if (SDL_QueueAudio(audioDevice_, interleaved_.data(), static_cast<Uint32>(interleaved_.size() * sizeof(float))) == 0) {
        // The device opens paused, so playback begins only once something is queued; on a device
        // already playing the call changes nothing.
        SDL_PauseAudioDevice(audioDevice_, 0);
    }
}
