#include "tools/fxhost/output_target.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - tail.size(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The conversions of a name other than %%: where each starts, and where the one after it would.
struct Conversion {
    size_t start, end;
    bool isFrameNumber;  // %d with an optional zero flag and a width of at most two digits
};

std::vector<Conversion> conversionsOf(const std::string& pattern) {
    std::vector<Conversion> conversions;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
        conversions.push_back({i, j + 1, j < pattern.size() && pattern[j] == 'd' && j - i <= 3});
        i = j;
    }
    return conversions;
}

// True when the name holds exactly one conversion and it is %d with an optional zero flag and width.
bool hasOneFrameNumber(const std::string& pattern) {
    const std::vector<Conversion> conversions = conversionsOf(pattern);
    return conversions.size() == 1 && conversions[0].isFrameNumber;
}

// Text of a pattern as it appears in a name: %% is %.
std::string literal(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

std::string fileNameOf(const std::string& path) { return path.substr(folderOfPath(path).size()); }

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

int FrameNames::frameOfFileName(const std::string& name) {
    // A name is a frame's when the text around its number is the pattern's and the number, formatted, gives
    // the name back (so that f_7.png is no frame of f_%03d.png).
    const size_t fileStart = folderOfPath(pattern_).size();
    const Conversion number = conversionsOf(pattern_).at(0);
    const std::string before = literal(pattern_.substr(fileStart, number.start - fileStart));
    const std::string after = literal(pattern_.substr(number.end));
    if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
        name.compare(name.size() - after.size(), after.size(), after) != 0) {
        return -1;
    }
    const std::string digits = name.substr(before.size(), name.size() - before.size() - after.size());
    char* stop = nullptr;
    const long frame = std::strtol(digits.c_str(), &stop, 10);
    if (*stop != '\0' || frame < 0 || frame > INT_MAX || fileNameOf((*this)(static_cast<int>(frame))) != name) return -1;
    return static_cast<int>(frame);
}

std::vector<int> FrameNames::existingFrames() {
    const std::string folder = folderOfPath((*this)(0));
    std::vector<int> frames;
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const int frame = frameOfFileName(entry->path().filename().string());
        if (frame >= 0) frames.push_back(frame);
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

bool FrameNames::isFrameName(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string patternFolder = folderOfPath((*this)(0));
    const auto inOurFolder = [&](const fs::path& file) {
        std::error_code failure;
        const fs::path folder = file.parent_path();
        return fs::equivalent(folder.empty() ? "." : folder, patternFolder.empty() ? "." : patternFolder, failure) &&
               frameOfFileName(file.filename().string()) >= 0;
    };
    std::error_code failure;
    const fs::path resolved = fs::canonical(path, failure);
    return inOurFolder(path) || (!failure && inOurFolder(resolved));
}

bool FrameNames::fits(int lastFrame) {
    constexpr size_t kLongestFileName = 255;
    const std::string name = (*this)(lastFrame < 0 ? 0 : lastFrame);
    return fileNameOf(name).size() <= kLongestFileName;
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
