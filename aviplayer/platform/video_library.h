// The platform's AVI reader and decoder, seen one clip at a time: a clip opens whole, giving its facts or the step
// at which it failed, and its frames decode into the player's pictures. Every platform's library takes the same
// steps, with the same failure points, so that the messages made from a failure (clip_opening.h) are the same
// everywhere. One object per effect instance: constructing it starts the library for that instance and
// destroying it stops the library (releasing whatever is still open).
#pragma once

#include <cstdint>
#include <string>

class Picture;

// What the player keeps of an open clip besides the library's handles.
struct ClipFacts {
    int32_t length = 0;
    int32_t frameDurationMs = 0;
    // Of the stream's format; a negative height means rows stored top row first.
    int32_t width = 0;
    int32_t height = 0;
    uint32_t codec = 0;  // four-character code, first character in the low byte
};

// The steps of opening a clip, in the order they are taken.
enum class OpenStep {
    File,          // the file could not be opened
    VideoStream,   // it has no video stream
    StreamInfo,    // the stream's information is unreadable
    NoFrames,      // the clip is no frame long
    StreamFormat,  // the stream's format is unreadable or too short
    Memory,        // no memory for the format or the clip's pictures
    FrameSize,     // the format's frame size is not supported
    Decoder,       // no decoder takes the stream
};

// Why a clip did not open: the step, and what the user's message for it names.
struct OpenFailure {
    OpenStep step = OpenStep::File;
    int systemError = 0;     // File: the system's error code
    std::string systemText;  // File: the system's text for that code; empty when it has none
    uint32_t codec = 0;      // Decoder: the stream's four-character code
    int32_t width = 0;       // FrameSize: the format's size
    int32_t height = 0;
};

class VideoLibrary {
public:
    virtual ~VideoLibrary() = default;

    // Opens the clip at `path` (the library holds nothing open). False, with `failure` said and nothing held
    // open, when a step fails; `facts` then hold what the steps before it gave (all of them when the decoder
    // step fails).
    virtual bool open(const char* path, ClipFacts& facts, OpenFailure& failure) = 0;
    // Decodes frame `index` of the open clip into `picture`. False when the frame cannot be decoded; the
    // picture's rows are then unspecified.
    virtual bool decode(int32_t index, Picture& picture) = 0;
    // Whether the open clip's decoder is code of the player's own, which any thread may run (the worker of
    // clip_reader.h among them); false for the system's decoders, which only the host's threads call.
    virtual bool decodesOnAnyThread() { return false; }
    // Releases whatever of a clip is open.
    virtual void close() = 0;
};
