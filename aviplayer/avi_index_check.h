// A look at an AVI file's indexes before the system's video library reads them: that library trusts every index
// entry, and an entry naming a stream the file lacks, or a chunk that is not where it points (bytes inserted into
// the frames shift every chunk after them), brings the host down inside it. Such a file is refused up front.
#pragma once

#include <cstdint>
#include <functional>

// Reads up to `size` bytes at `position` into `buffer`: the count read (0 at the end), negative on failure.
using FileReadAt = std::function<int64_t(int64_t position, uint8_t* buffer, int64_t size)>;

// Whether every entry of the file's frame index (idx1) and of its OpenDML indexes (each stream's super index and
// the chunk indexes it lists) names one of the file's streams and a chunk that lies within the file's
// `fileBytes`, stored with the id and size the entry states. A file that is no RIFF AVI file, or has no index,
// passes, for its reader to judge in its own way.
bool aviIndexesFit(const FileReadAt& readAt, int64_t fileBytes);
