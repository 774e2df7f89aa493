// A look at an AVI file's header before the system's video library reads it: some versions of that library
// trust every chunk size in the header and copy a chunk that claims more bytes than its list holds (a damaged
// or cut-off file) with a negative length, which brings the host down. Such a file is refused up front.
#pragma once

#include <cstddef>
#include <cstdint>

// How much of the file's start aviHeaderChunksFit looks at.
constexpr size_t kAviHeadBytes = 64 * 1024;

// Whether the chunks ahead of the frames in `head` (the file's first bytes, `fileBytes` in all) each lie within
// the list that holds them and within the file. Chunks beyond `head` are not judged; a file that is no RIFF AVI
// file passes, for its reader to refuse in its own words.
bool aviHeaderChunksFit(const uint8_t* head, size_t headBytes, int64_t fileBytes);
