// player_window_screenshot OUTPUT.png [CLIP_FOLDER]: opens the player's settings window through the host
// contract, lets it paint, and saves what the screen shows of it as a PNG (for looking at the layout).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/refhost/effect_module.h"
#include "tools/refhost/png_writer.h"

namespace {

// Loads the effect module, optionally patches the clip folder into its settings block, and opens
// the settings window inside a bare host window. Messages are then pumped for a fixed time,
// because the window paints only while its thread dispatches them. The screen area is copied into
// a bitmap whose pixels go to the PNG writer. The exit code is 2 for a missing argument and 1 for
// a failed load, window or write.
void pumpMessagesFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 still gives
    // 32 ms.
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: player_window_screenshot OUTPUT.png [CLIP_FOLDER]\n");
        return 2;
    }
    std::string error;
    auto module = EffectModule::load(std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape", &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto effect = module->create();
    if (argc > 2) {
        std::vector<unsigned char> block = effect->saveSettings();
        // Copying at most 259 characters into the 260 zeroed bytes keeps a terminating zero; a
        // longer folder is cut.
        std::memset(&block[324], 0, 260);
        std::strncpy(reinterpret_cast<char*>(&block[324]), argv[2], 259);
        effect->loadSettings(block);
    }
    HWND host = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 600, 600, nullptr, nullptr, nullptr, nullptr);
    HWND window = static_cast<HWND>(effect->openConfigWindow(module->handle(), host));
    if (window == nullptr) {
        std::fprintf(stderr, "no settings window\n");
        return 1;
    }
    RECT area;
    GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    // A child is clipped to its parent, so the host takes the window's size.
    SetWindowPos(host, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    pumpMessagesFor(1500);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO format = {};
    // The negative height stores the top row first; at 32 bits a row needs no padding, so width *
    // height ints cover the picture.
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, picture);
    GetWindowRect(window, &area);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // GDI may batch drawing, so it must finish before the bits are read directly.
    GdiFlush();
    // The bits belong to the bitmap, so they are copied before it is deleted.
    std::vector<int> pixels(static_cast<const int*>(bits), static_cast<const int*>(bits) + width * height);
    for (int& pixel : pixels) {
        // Clears the unused top byte, leaving 0x00RRGGBB.
        pixel &= 0x00FFFFFF;
    }
    SelectObject(memory, previous);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DestroyWindow(window);
    DestroyWindow(host);
    return writePng(argv[1], pixels.data(), width, height) ? 0 : 1;
}
