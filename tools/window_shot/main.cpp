// window_shot MODULE OUTPUT.png: opens the settings window of a new instance of MODULE inside a host window,
// as the visualisation host shows it, and writes what the screen shows of it as a PNG (Windows, or Wine).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/refhost/loaded_module.h"
#include "tools/refhost/png_writer.h"

namespace {

// Keeps the windows of this thread alive for about the given time, since they paint and handle
// timers only while messages are dispatched.
void pumpMessagesFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32.
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    }
}

// The window's client area as 0x00RRGGBB pixels, top row first.
std::vector<int> capture(HWND window, int width, int height) {
    // The copy is taken from the window's own device context, so the window must already be shown
    // and painted.
    HDC windowDc = GetDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so the bitmap is one unbroken run of width * height ints.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    // GDI may batch its calls; the copy must be complete before the bits are read directly.
    GdiFlush();
    std::vector<int> pixels(static_cast<const int*>(bits), static_cast<const int*>(bits) + width * height);
    for (int& pixel : pixels) {
        // The top byte of a 32-bit BI_RGB pixel is unused and may hold anything.
        pixel &= 0x00FFFFFF;
    }
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(memoryDc, previous);
    DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_shot MODULE OUTPUT.png\n");
        return 2;
    }
    std::string error;
    auto module = EffectModule::load(argv[1], &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Declared after module, so on every return the instance is destroyed before the module it
    // came from.
    auto effect = module->create();
    if (!effect) {
        std::fprintf(stderr, "%s: the factory made no instance\n", argv[1]);
        return 1;
    }

    WNDCLASSA hostClass = {};
    hostClass.lpfnWndProc = DefWindowProcA;
    hostClass.hInstance = GetModuleHandleA(nullptr);
    hostClass.lpszClassName = "WindowShotHost";
    // A system colour used as a class brush is given as its index plus one.
    hostClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassA(&hostClass);
    HWND host = CreateWindowExA(0, hostClass.lpszClassName, module->displayName().c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 200, 200, nullptr, nullptr,
                                hostClass.hInstance, nullptr);
    HWND settings = effect->openConfigWindow(module->handle(), host);
    if (settings == nullptr) {
        std::fprintf(stderr, "%s: no settings window\n", argv[1]);
        return 1;
    }
    RECT area;
    GetWindowRect(settings, &area);
    const int width = area.right - area.left, height = area.bottom - area.top;
    RECT frame = {0, 0, width, height};
    // Grows the rectangle by the frame and title bar, so left and top turn negative; the
    // differences below give the outer size whose client area fits the settings window.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(host, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER);
    ShowWindow(host, SW_SHOW);
    ShowWindow(settings, SW_SHOW);
    UpdateWindow(host);
    // Gives the settings window time to draw itself before the capture.
    pumpMessagesFor(1500);

    const std::vector<int> pixels = capture(settings, width, height);
    const bool written = writePng(argv[2], pixels.data(), width, height);
    // Destroying the host destroys its child windows too, while the instance behind them still
    // exists; the reset has to come after.
    DestroyWindow(host);
    effect.reset();
    if (!written) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
