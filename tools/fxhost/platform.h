// What fxhost asks of the operating system.
#pragma once

#include <string>

// The folder of the running program, with a trailing separator; empty when unknown.
std::string executableFolder();
bool stderrIsTerminal();
bool folderExists(const std::string& path);
