#include "aviplayer/decode/clip_opening.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr size_t kMaxSystemText = 259;

// Leaves the formatted message in `failure` (cut to fit) and answers false.
bool failOpen(char (&failure)[kOpenFailureBytes], const char* format, ...) __attribute__((format(printf, 2, 3)));

bool failOpen(char (&failure)[kOpenFailureBytes], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(failure, sizeof failure, format, arguments);
    va_end(arguments);
    return false;
}

bool openClipSteps(VideoLibrary& library, PictureStores& stores, const char* path, ClipFacts& facts,
                   char (&failure)[kOpenFailureBytes]) {
    const int openError = library.openFile(path);
    if (openError != 0) {
        std::string text = library.errorText(openError);
        if (text.empty()) {
            // In hex, as Windows users look such codes up (the system's codes are negative as integers).
            char code[40];
            std::snprintf(code, sizeof code, "unknown error (code 0x%08X)", static_cast<unsigned>(openError));
            text = code;
        }
        return failOpen(failure, "Error opening file %s\nerror: %.*s", path, static_cast<int>(kMaxSystemText),
                        text.c_str());
    }
    facts.length = library.fileLengthFrames();
    if (!library.openVideoStream()) {
        return failOpen(failure, "Error: no video stream found in avi file");
    }
    if (!library.readStreamInfo(&facts.codec)) {
        return failOpen(failure, "Error: can't retrieve infos from video stream");
    }
    // The frame duration divides by the length.
    if (facts.length <= 0) {
        return failOpen(failure, "Error: no frames in avi file");
    }
    facts.frameDurationMs = library.sampleToTimeMs(facts.length) / facts.length;

    const int32_t start = library.streamStart();
    int32_t formatSize = 0;
    if (!library.readFormatSize(start, &formatSize) || formatSize < static_cast<int32_t>(sizeof(BitmapInfoHeader))) {
        return failOpen(failure, "Error: can't retrieve stream format");
    }
    BitmapInfoHeader header;
    {
        std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[static_cast<size_t>(formatSize)]);
        if (!format) {
            return failOpen(failure, "Error: can't allocate memory");
        }
        if (!library.readFormat(start, format.get(), formatSize)) {
            return failOpen(failure, "Error: can't retrieve stream format");
        }
        std::memcpy(&header, format.get(), sizeof header);
    }
    if (!frameSizeSupported(header.width, header.height)) {
        return failOpen(failure, "Error: unsupported frame size (%d x %d)", static_cast<int>(header.width),
                        static_cast<int>(header.height));
    }
    facts.width = header.width;
    facts.height = header.height;
    Picture* store = stores.free();
    if (store == nullptr || !store->reserve(header.width, header.height)) {
        return failOpen(failure, "Error: can't allocate memory");
    }

    if (!openFrameDecoder(library, header)) {
        describeMissingDecoder(facts.codec, failure);
        return false;
    }
    return true;
}

}  // namespace

void describeMissingDecoder(uint32_t codec, char (&failure)[kOpenFailureBytes]) {
    const char code[5] = {static_cast<char>(codec & 0xFF), static_cast<char>((codec >> 8) & 0xFF),
                          static_cast<char>((codec >> 16) & 0xFF), static_cast<char>(codec >> 24), '\0'};
    failOpen(failure, "Error : can't find a RGB decompressor for this format ( %s )", code);
}

bool openClipInto(VideoLibrary& library, PictureStores& stores, const char* path, ClipFacts& facts,
                  char (&failure)[kOpenFailureBytes]) {
    if (!openClipSteps(library, stores, path, facts, failure)) {
        library.close();
        return false;
    }
    return true;
}

bool openFrameDecoder(VideoLibrary& library, const BitmapInfoHeader& format) {
    // Frames are drawn by the depth they arrive in, whichever decoder was found.
    if (format.bitCount > 8) {
        BitmapInfoHeader wanted = {};
        wanted.size = sizeof wanted;
        wanted.width = format.width;
        wanted.height = format.height;
        wanted.planes = 1;
        wanted.bitCount = format.bitCount;
        wanted.compression = kBitmapRgb;
        if (library.openDecoder(&wanted)) {
            return true;
        }
    }
    return library.openDecoder(nullptr);
}
