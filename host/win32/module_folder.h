// Where a module's file lies, as the settings records store folders.
#pragma once

#include <windows.h>

#include <string>

// The folder of `module`'s file with its trailing backslash, in the ANSI code page (its short form where the
// full one has no spelling there, ansi_path.h); empty when it cannot be found or spelled.
std::string folderOfModule(HMODULE module);
