// What --out names: a video file, an animated GIF or a sequence of PNG frames.
#pragma once

#include <string>
#include <vector>

enum class OutputKind { Video, Gif, PngFrames, Picture };

struct OutputTarget {
    OutputKind kind = OutputKind::PngFrames;
    std::string path;  // the file, or for PNG frames a printf pattern with one %d, e.g. "out/frame_%05d.png"
};

// .mp4 .mkv .mov: video; .gif: GIF; .png with a frame number (%d, %05d): PNG frames; .png without one: a single
// picture (for a one-frame render); a folder (one that exists, or a name ending in a separator): PNG frames named
// frame_00000.png, ... inside it.
// False with `error` set for anything else.
bool classifyOutput(const std::string& path, bool isFolder, OutputTarget* target, std::string* error);

// The folder part of a path ("" for a bare name), for checking that it exists before rendering.
std::string folderOfPath(const std::string& path);

// Names of the frames of a PNG pattern; keeps one buffer, so that naming allocates nothing per frame.
class FrameNames {
public:
    explicit FrameNames(std::string pattern);
    const char* operator()(int frame);
    // False when a frame's file name (the part after the last separator) would be longer than file systems
    // hold, so that frames would not get names of their own.
    bool fits(int lastFrame);
    // The numbers of the frames of this pattern in its folder now, lowest first.
    std::vector<int> existingFrames();
    // True when `path`, as named or through the links it passes, names a frame of this pattern (one a render
    // would write or, as an earlier render's, remove), whether it exists or not.
    bool isFrameName(const std::string& path);

private:
    // The frame number a file name in the pattern's folder stands for; -1 when it is no frame's name.
    int frameOfFileName(const std::string& name);

    std::string pattern_;
    std::vector<char> name_;
};
