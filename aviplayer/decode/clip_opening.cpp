/*
 * Opens a clip through a video library and turns each way it can fail into a message for the user.
 * openClipInto opens the library, then reserves picture memory; either failure is recorded as an
 * OpenFailure and worded by describeOpenFailure. Messages go into the caller's fixed buffer and
 * are cut to fit, so wording a failure needs no room from the caller beyond that.
 */
#include "aviplayer/decode/clip_opening.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Longest part of the system's error text, in bytes, that a message takes in.
constexpr size_t kMaxSystemText = 259;

// Leaves the formatted message in `message` (cut to fit).
void formatMessage(char (&message)[kOpenFailureBytes], const char* format, ...) __attribute__((format(printf, 2, 3)));

void formatMessage(char (&message)[kOpenFailureBytes], const char* format, ...) {
    // `message` is a reference to the array, so sizeof gives its full size rather than a
    // pointer's; vsnprintf ends the text with a null even when it cuts it.
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
}

}  // namespace

void describeOpenFailure(const char* path, const OpenFailure& failure, char (&message)[kOpenFailureBytes]) {
    switch (failure.step) {
    case OpenStep::File: {
        std::string text = failure.systemText;
        if (text.empty()) {
            // In hex, as Windows users look such codes up (the system's codes are negative as integers).
            char code[40];
            // The cast shows a negative code as its bit pattern: -1 prints as 0xFFFFFFFF.
            std::snprintf(code, sizeof code, "unknown error (code 0x%08X)", static_cast<unsigned>(failure.systemError));
            text = code;
        }
        formatMessage(message, "Error opening file %s\nerror: %.*s", path, static_cast<int>(kMaxSystemText),
                      text.c_str());
        return;
    }
    case OpenStep::VideoStream: formatMessage(message, "Error: no video stream found in avi file"); return;
    case OpenStep::StreamInfo: formatMessage(message, "Error: can't retrieve infos from video stream"); return;
    case OpenStep::NoFrames: formatMessage(message, "Error: no frames in avi file"); return;
    case OpenStep::StreamFormat: formatMessage(message, "Error: can't retrieve stream format"); return;
    case OpenStep::Memory: formatMessage(message, "Error: can't allocate memory"); return;
    case OpenStep::FrameSize:
        formatMessage(message, "Error: unsupported frame size (%d x %d)", static_cast<int>(failure.width),
                      static_cast<int>(failure.height));
        return;
    case OpenStep::Decoder: describeMissingDecoder(failure.codec, message); return;
    }
}

void describeMissingDecoder(uint32_t codec, char (&failure)[kOpenFailureBytes]) {
    // The first character is in the lowest byte: 0x34333231 reads "1234". A zero byte ends the
    // printed name early.
    const char code[5] = {static_cast<char>(codec & 0xFF), static_cast<char>((codec >> 8) & 0xFF),
                          static_cast<char>((codec >> 16) & 0xFF), static_cast<char>(codec >> 24), '\0'};
    formatMessage(failure, "Error : can't find a RGB decompressor for this format ( %s )", code);
}

bool openClipInto(VideoLibrary& library, PictureStores& stores, const char* path, ClipFacts& facts,
                  char (&failure)[kOpenFailureBytes]) {
    OpenFailure why;
    if (!library.open(path, facts, why)) {
        describeOpenFailure(path, why, failure);
        return false;
    }
    // Room for the clip's frames before it plays, in the store its first picture takes.
    Picture* store = stores.free();
    if (store == nullptr || !store->reserve(facts.width, facts.height)) {
        // The library is already open here, so it is closed to keep the promise that a false
        // return leaves nothing open.
        library.close();
        why.step = OpenStep::Memory;
        describeOpenFailure(path, why, failure);
        return false;
    }
    return true;
}
