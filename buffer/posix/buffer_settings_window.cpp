#include "buffer/buffer_settings_window.h"

// The reference host on Linux shows no settings windows.
WindowHandle openBufferSettingsWindow(std::shared_ptr<EditedEffect<BufferBlendEffect>>, ModuleHandle, WindowHandle) {
    return nullptr;
}
