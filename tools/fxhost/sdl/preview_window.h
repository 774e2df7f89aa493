// A window that shows the frames as they are made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // Opens the sound device, silent until audio is queued (false when none opens; the frames still show).
    bool openAudio(int sampleRate);
    // Plays the samples [from, to) of `audio` after those queued before.
    void queueAudio(const PcmAudio& audio, size_t from, size_t to);
    // Shows the frame; false once the viewer closed the window or pressed Escape.
    bool show(const int* pixels);

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t audioDevice_ = 0;
    std::vector<float> interleaved_;
    int width_ = 0;
    bool started_ = false, audioStarted_ = false;
};
