// The host's own input files (presets, raw settings blocks, audio, modules), each opened once and checked on
// what was opened: a named pipe or a device put under the name is refused at once rather than waited on or
// read for ever.
#pragma once

#include <cstddef>
#include <string>

// A descriptor open for reading on the regular file at `path`, or -1 with `why` set to the reason in words.
int openRegularFile(const std::string& path, std::string* why);

// The whole file at `path`, when it is a regular file of at most `maxBytes` bytes. False with `why` set when it
// cannot be opened, is no regular file, is larger, or a read fails part way, so that nothing is taken for an
// empty file by mistake.
bool readWholeFile(const std::string& path, size_t maxBytes, std::string* contents, std::string* why);
