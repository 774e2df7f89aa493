// What fxhost asks of the operating system.
#pragma once

#include <string>

// The folder of the running program, with a trailing separator; empty when unknown.
std::string executableFolder();
bool stderrIsTerminal();
bool folderExists(const std::string& path);
// Calls `handler` on each signal that asks a program to end (Ctrl-C, a terminal closed, a reader gone, ...).
void onEndingSignals(void (*handler)(int));
