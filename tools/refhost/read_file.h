// A whole file read into memory: the host's presets and raw settings blocks.
#pragma once

#include <string>

// False when the file cannot be opened or a read fails part way (a folder, say), so that nothing is taken
// for an empty file by mistake.
bool readWholeFile(const std::string& path, std::string* contents);
