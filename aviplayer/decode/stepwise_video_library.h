// A video library seen step by step, as the system's AVI file library is called: the file, its video stream, the
// stream's information and format, a decoder, then frames. The Windows library and the FFmpeg library both
// implement these calls, with the same failure points; videoLibraryOfSteps takes them in the player's order and
// is the VideoLibrary the player sees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "aviplayer/decode/picture.h"
#include "aviplayer/platform/bitmap_header.h"
#include "aviplayer/platform/video_library.h"

enum class DirectDecode { Decoded, NoFrame, NotOffered };

class StepwiseVideoLibrary {
public:
    virtual ~StepwiseVideoLibrary() = default;

    // Opens the file for reading (others may read it meanwhile). 0 on success, else an error code.
    virtual int openFile(const char* path) = 0;
    // The system's text for an error code of openFile, at most 259 characters; empty when it has none.
    virtual std::string errorText(int code) = 0;
    // The file information's length field: the clip length in frames.
    virtual int32_t fileLengthFrames() = 0;
    // Takes the file's first video stream. False when it has none.
    virtual bool openVideoStream() = 0;
    // Reads the stream information; its codec four-character code (as stored, first character in the low
    // byte) into `codec`. False when unreadable.
    virtual bool readStreamInfo(uint32_t* codec) = 0;
    // Milliseconds from the clip's start to the frame position `sample`.
    virtual int32_t sampleToTimeMs(int32_t sample) = 0;
    // The stream's first frame position.
    virtual int32_t streamStart() = 0;
    // The size in bytes of the stream's format at `position`. False when unreadable.
    virtual bool readFormatSize(int32_t position, int32_t* size) = 0;
    // The stream's format (it begins with a BitmapInfoHeader) into `buffer` of `size` bytes.
    virtual bool readFormat(int32_t position, void* buffer, int32_t size) = 0;
    // A decompressor to the `wanted` format, or with null to the library's default uncompressed format.
    // False when none fits.
    virtual bool openDecoder(const BitmapInfoHeader* wanted) = 0;
    // Decodes frame `index`: a packed bitmap (header, colour table, rows bottom row first, each padded to 4
    // bytes), owned by the library and valid until the next call or close(). Null when it cannot be decoded.
    virtual const uint8_t* decodeFrame(int32_t index) = 0;
    // Decodes frame `index` straight into `target` (sized as the stream's format), in one pass, where the open
    // decoder's frames allow it: Decoded, every row written; NoFrame when the frame cannot be decoded (`target`
    // is left as it was); NotOffered when only decodeFrame delivers them.
    virtual DirectDecode decodeFrameInto(int32_t, const FramePixels&) { return DirectDecode::NotOffered; }
    // As VideoLibrary::decodesOnAnyThread.
    virtual bool decodesOnAnyThread() { return false; }
    // Releases the decoder, the stream and the file, whichever are open.
    virtual void close() = 0;
};

// The library that opens clips by taking `steps` in the player's order and decodes through them; null when
// `steps` is null or memory runs out.
std::unique_ptr<VideoLibrary> videoLibraryOfSteps(std::unique_ptr<StepwiseVideoLibrary> steps);

// Opens the decoder of the clip whose stream format is `format`: a clip deeper than 8 bits asks for
// uncompressed frames at its own size and depth, and otherwise, or when that is refused, takes the library's
// default output. False: nothing decodes the clip.
bool openFrameDecoder(StepwiseVideoLibrary& library, const BitmapInfoHeader& format);
