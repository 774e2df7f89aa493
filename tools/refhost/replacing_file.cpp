/*
 * Writes a whole buffer through a ReplacingFile, and makes and recognises the temporary names. The
 * two name functions must agree on the shape, a dot, 16 hex digits and ".partial" after the file's
 * name, so a change to one needs the same change in the other.
 */
#include "tools/refhost/replacing_file.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>

std::string temporaryNameBeside(const std::string& path) {
    // Seeded once from the system's entropy, the clock and the object's address, so that two processes started
    // together draw different names; a clash is still harmless, as creation is exclusive.
    static std::atomic<unsigned> drawn{0};
    static const uint64_t seed = [] {
        std::random_device entropy;
        const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return (static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^ now ^ reinterpret_cast<uintptr_t>(&drawn);
    }();
    // Each call takes the next count and its own generator, so threads share just the atomic.
    std::mt19937_64 generator(seed + drawn++);
    char random[17];
    std::snprintf(random, sizeof random, "%016llx", static_cast<unsigned long long>(generator()));
    return path + "." + random + ".partial";
}

bool writeFileReplacing(const std::string& path, const void* data, size_t size, Overwrite overwrite, std::string* error) {
    ReplacingFile file;
    // writeAt leaves its reason in writeFailure, so the message is built here; the comma then
    // yields false, which skips finish.
    return file.create(path, error) && (file.writeAt(0, data, size) || (*error = path + ": cannot write the file: " + file.writeFailure(), false)) &&
           file.finish(overwrite, error);
}

bool isTemporaryNameOf(const std::string& name, const std::string& fileName) {
    constexpr size_t kRandomDigits = 16;
    const std::string tail = ".partial";
    // The length comes first, which keeps the indexes below in range: for "a.avi" it must be 5 + 1
    // + 16 + 8 = 30.
    if (name.size() != fileName.size() + 1 + kRandomDigits + tail.size() || name.compare(0, fileName.size(), fileName) != 0 ||
        name[fileName.size()] != '.' || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    for (size_t i = fileName.size() + 1; i < fileName.size() + 1 + kRandomDigits; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}
