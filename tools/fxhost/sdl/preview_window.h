// A window that shows the frames as they are made.
#pragma once

#include <string>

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
    // Shows the frame; false once the viewer closed the window or pressed Escape.
    bool show(const int* pixels);

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    bool started_ = false;
};
