// Files that appear under their names only once complete: written under a unique temporary name in the same
// folder, then renamed. A temporary is created exclusively, so a link or file planted under its name is never
// written through, and two runs writing the same output never share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Whether finishing a file may replace one that exists under its name (a folder is never replaced).
enum class Overwrite { Refuse, Replace };

class ReplacingFile {
public:
    ReplacingFile();
    ~ReplacingFile();  // a temporary not yet renamed is removed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary beside `path`. False with `error` set when it cannot.
    bool create(const std::string& path, std::string* error);
    // Positioned writes and reads, for writers that go back to fill in a header; false or -1 on failure.
    bool writeAt(int64_t offset, const void* data, size_t size);
    // The system's reason for the last failed writeAt ("No space left on device").
    const std::string& writeFailure() const { return writeFailure_; }
    int64_t readAt(int64_t offset, void* data, size_t size);
    // Closes the temporary and gives it its final name. With Overwrite::Refuse, a file that appeared under the
    // name meanwhile (another run finished first) is kept and this one is removed. False with `error` set
    // (naming the file and the reason) when it fails; the temporary is then removed.
    bool finish(Overwrite overwrite, std::string* error);

    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string path_, temporary_, writeFailure_;
};

// The whole of `data` written as `path` through a ReplacingFile. False with `error` set when it fails.
bool writeFileReplacing(const std::string& path, const void* data, size_t size, Overwrite overwrite, std::string* error);

// Removes the temporaries of `path` that a run killed before it could clean up left behind; a temporary that a
// running writer holds is kept. Best effort: nothing is reported.
void removeAbandonedTemporaries(const std::string& path);

// Whether `name` (without folder) is one of the temporary names temporaryNameBeside gives `fileName`.
bool isTemporaryNameOf(const std::string& name, const std::string& fileName);

// True when something (a file, a folder, a link) has this name.
bool pathExists(const std::string& path);

// A fresh temporary name in the folder of `path` (its name, a random part, ".partial"); the platform layers
// create it exclusively and draw another when the name is taken.
std::string temporaryNameBeside(const std::string& path);
