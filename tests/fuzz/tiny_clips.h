// Tiny 8-bit run-length AVI clips for the fuzz programs: the player's clip folder and a seed of the video
// library's corpus (the ffmpeg tool has no encoder for them).
#pragma once

#include <string>

// `frames` pictures of width × height in a 256-colour palette, a key frame every other frame.
bool writeTinyRleClip(const std::string& path, int width, int height, int frames);
