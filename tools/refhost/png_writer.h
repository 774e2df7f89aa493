// Writes a frame (0x00RRGGBB pixels, top row first) as an 8-bit RGB PNG file.
#pragma once

#include <string>

// False when the file cannot be written. The file appears under its name only once complete.
bool writePng(const std::string& path, const int* pixels, int width, int height);
