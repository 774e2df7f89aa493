// A window that shows the frames as they are made: the preview beside a render, or the live show full-screen.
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
    struct Placement {
        const char* title = "fxhost preview";
        bool fullScreen = false;
        int display = 0;       // which display, counted from 0
        bool vsync = false;    // presenting waits for the display's refresh
    };
    // What the viewer asked for while the last frame showed.
    enum class Action { None, Stop, NextPreset, PreviousPreset };

    PreviewWindow() = default;
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    bool open(int width, int height, std::string* error) { return open(width, height, Placement{}, error); }
    bool open(int width, int height, const Placement& placement, std::string* error);
    // The refresh rate of the window's display in frames a second; 0 when the system does not say.
    int refreshRate() const;
    // Opens the sound device, silent until audio is queued (false when none opens; the frames still show).
    bool openAudio(int sampleRate);
    // Plays the samples [from, to) of `audio` after those queued before.
    void queueAudio(const PcmAudio& audio, size_t from, size_t to);
    // Shows the frame and reads the viewer's keys: Stop once the window was closed or Escape pressed; Right, Page
    // Down or Space ask for the next preset, Left or Page Up for the previous one; F or F11 toggle full screen.
    Action show(const int* pixels);

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t audioDevice_ = 0;
    std::vector<float> interleaved_;
    int width_ = 0;
    bool started_ = false, audioStarted_ = false;
};
