#include "tools/fxhost/output_target.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - tail.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// True when the name holds exactly one conversion and it is %d with an optional zero flag and width.
bool hasOneFrameNumber(const std::string& pattern) {
    int numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        if (j >= pattern.size() || pattern[j] != 'd' || j - i > 3) return false;
        ++numbers;
        i = j;
    }
    return numbers == 1;
}

}  // namespace

bool classifyOutput(const std::string& path, bool isFolder, OutputTarget* target, std::string* error) {
    target->path = path;
    if (isFolder || (!path.empty() && (path.back() == '/' || path.back() == '\\'))) {
        const char last = path.empty() ? '/' : path.back();
        target->kind = OutputKind::PngFrames;
        target->path = path + (last == '/' || last == '\\' ? "" : "/") + "frame_%05d.png";
        return true;
    }
    if (endsWith(path, ".mp4") || endsWith(path, ".mkv") || endsWith(path, ".mov")) {
        target->kind = OutputKind::Video;
        return true;
    }
    if (endsWith(path, ".gif")) {
        target->kind = OutputKind::Gif;
        return true;
    }
    if (endsWith(path, ".png")) {
        if (path.find('%') == std::string::npos) {
            target->kind = OutputKind::Picture;
            return true;
        }
        if (!hasOneFrameNumber(path)) {
            *error = path + ": a PNG sequence needs one frame number in its name, e.g. shots/frame_%05d.png";
            return false;
        }
        target->kind = OutputKind::PngFrames;
        return true;
    }
    *error = path + ": cannot tell what to write; name a .mp4, .mkv, .mov or .gif file, a .png pattern such as "
                    "frame_%05d.png, or a folder";
    return false;
}

std::string folderOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The widest number a pattern takes is 99 digits (hasOneFrameNumber allows two digits of width), so that no
// name is ever cut short.
FrameNames::FrameNames(std::string pattern) : pattern_(std::move(pattern)), name_(pattern_.size() + 100) {}

bool FrameNames::fits(int lastFrame) {
    constexpr size_t kLongestFileName = 255;
    const std::string name = (*this)(lastFrame < 0 ? 0 : lastFrame);
    return name.size() - folderOfPath(name).size() <= kLongestFileName;
}

const char* FrameNames::operator()(int frame) {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    std::snprintf(name_.data(), name_.size(), pattern_.c_str(), frame);  // checked by classifyOutput
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return name_.data();
}
