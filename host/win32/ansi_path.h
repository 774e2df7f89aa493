// Paths in the ANSI code page, as the settings records store them and the system's A calls take them.
#pragma once

#include <optional>
#include <string>

// `path` spelled in the ANSI code page, so that the A calls find it again. Where a character has no spelling
// there, the path's short (8.3) form, when its volume keeps one and that form has a spelling; nothing otherwise.
// Never a best-fit stand-in, which may name another file.
std::optional<std::string> ansiPath(const std::wstring& path);

// A path of the ANSI code page as the W calls take it.
std::wstring widePath(const std::string& path);
