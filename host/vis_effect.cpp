/*
 * Defaults for effects without settings: no window, nothing loaded, zero bytes saved.
 */
#include "host/vis_effect.h"

WindowHandle VisEffect::openConfigWindow(ModuleHandle, WindowHandle) { return nullptr; }
void VisEffect::loadSettings(unsigned char*, int) {}
int VisEffect::saveSettings(unsigned char*) { return 0; }
