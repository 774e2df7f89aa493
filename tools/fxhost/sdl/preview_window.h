// A window that shows the frames as they are made.
#pragma once

#include <cstdint>
#include <string>

#include "tools/fxhost/pcm_audio.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class PreviewWindow {
public:
    PreviewWindow() = default;
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    bool open(int width, int height, std::string* error);
    // Starts playing the audio from its beginning (false when no sound device opens; the frames still show).
    bool playAudio(const PcmAudio& audio);
    // Shows the frame; false once the viewer closed the window or pressed Escape.
    bool show(const int* pixels);

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t audioDevice_ = 0;
    int width_ = 0;
    bool started_ = false, audioStarted_ = false;
};
