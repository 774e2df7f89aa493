// The buffer blend's settings window, which each platform layer provides (Win32: a modeless dialog; Linux: none).
#pragma once

#include <memory>

#include "buffer/buffer_blend_effect.h"
#include "host/settings_window_link.h"

// Opens the settings window of the linked effect as a hidden child of `parent` and returns it, or null.
WindowHandle openBufferSettingsWindow(std::shared_ptr<EditedEffect<BufferBlendEffect>> effect, ModuleHandle module,
                                      WindowHandle parent);
