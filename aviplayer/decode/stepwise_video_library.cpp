/*
 * Puts a library that works in small steps behind the open, decode and close calls of
 * VideoLibrary. Opening goes from file to stream to format to decoder, and the first step that
 * fails ends it and is named in the failure. The format's size is kept from a successful open and
 * each decode reserves room for it. Before the first such open the size is 0 by 0, which reserve()
 * refuses, so decoding fails.
 */
#include "aviplayer/decode/stepwise_video_library.h"

#include <cstring>
#include <new>

namespace {

class SteppedVideoLibrary final : public VideoLibrary {
public:
    explicit SteppedVideoLibrary(std::unique_ptr<StepwiseVideoLibrary> steps) : steps_(std::move(steps)) {}
    ~SteppedVideoLibrary() override { close(); }

    bool open(const char* path, ClipFacts& facts, OpenFailure& failure) override {
        failure = OpenFailure{};
        if (!takeSteps(path, facts, failure)) {
            // Undoes the steps that did succeed. This runs even when openFile() failed, and the
            // destructor closes again, so the steps' close() has to accept having nothing open.
            steps_->close();
            return false;
        }
        width_ = facts.width;
        height_ = facts.height;
        return true;
    }

    bool decode(int32_t index, Picture& picture) override {
        if (!picture.reserve(width_, height_)) return false;
        // Only NotOffered leads on to the packed bitmap; NoFrame is final.
        switch (steps_->decodeFrameInto(index, picture.target())) {
        case DirectDecode::Decoded: picture.takeDirect(); return true;
        case DirectDecode::NoFrame: return false;
        case DirectDecode::NotOffered: break;
        }
        const uint8_t* block = steps_->decodeFrame(index);
        // load() takes the size from the bitmap's own header and reuses the reserved room when it
        // is large enough.
        return block != nullptr && picture.load(block);
    }

    bool decodesOnAnyThread() override { return steps_->decodesOnAnyThread(); }
    void close() override { steps_->close(); }

private:
    static bool failAt(OpenStep step, OpenFailure& failure) {
        failure.step = step;
        return false;
    }

    // False with the step that failed, and what its message needs, in `failure`.
    bool takeSteps(const char* path, ClipFacts& facts, OpenFailure& failure) {
        const int openError = steps_->openFile(path);
        if (openError != 0) {
            failure.systemError = openError;
            // Fetched now, before open() closes the steps.
            failure.systemText = steps_->errorText(openError);
            return failAt(OpenStep::File, failure);
        }
        facts.length = steps_->fileLengthFrames();
        if (!steps_->openVideoStream()) return failAt(OpenStep::VideoStream, failure);
        if (!steps_->readStreamInfo(&facts.codec)) return failAt(OpenStep::StreamInfo, failure);
        // The frame duration divides by the length.
        if (facts.length <= 0) return failAt(OpenStep::NoFrames, failure);
        // An average over the whole clip: 50 frames lasting 2000 ms give 40.
        facts.frameDurationMs = steps_->sampleToTimeMs(facts.length) / facts.length;

        const int32_t start = steps_->streamStart();
        int32_t formatSize = 0;
        // The format may be longer than the header, so it is read whole and only its start kept.
        // The lower bound keeps that copy inside the buffer.
        if (!steps_->readFormatSize(start, &formatSize) ||
            formatSize < static_cast<int32_t>(sizeof(BitmapInfoHeader))) {
            return failAt(OpenStep::StreamFormat, failure);
        }
        BitmapInfoHeader header;
        {
            std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[static_cast<size_t>(formatSize)]);
            if (!format) return failAt(OpenStep::Memory, failure);
            if (!steps_->readFormat(start, format.get(), formatSize)) return failAt(OpenStep::StreamFormat, failure);
            std::memcpy(&header, format.get(), sizeof header);
        }
        if (!frameSizeSupported(header.width, header.height)) {
            failure.width = header.width;
            failure.height = header.height;
            return failAt(OpenStep::FrameSize, failure);
        }
        facts.width = header.width;
        // The sign is kept: a negative height means rows stored top first, and reserve() accepts
        // it.
        facts.height = header.height;
        if (!openFrameDecoder(*steps_, header)) {
            failure.codec = facts.codec;
            return failAt(OpenStep::Decoder, failure);
        }
        return true;
    }

    std::unique_ptr<StepwiseVideoLibrary> steps_;
    // The open clip's format size, that of every picture decoded.
    int32_t width_ = 0;
    int32_t height_ = 0;
};

}  // namespace

std::unique_ptr<VideoLibrary> videoLibraryOfSteps(std::unique_ptr<StepwiseVideoLibrary> steps) {
    // Null also when memory runs out; the steps are destroyed then, as this function owns them.
    if (!steps) return nullptr;
    return std::unique_ptr<VideoLibrary>(new (std::nothrow) SteppedVideoLibrary(std::move(steps)));
}

bool openFrameDecoder(StepwiseVideoLibrary& library, const BitmapInfoHeader& format) {
    // Frames are drawn by the depth they arrive in, whichever decoder was found.
    if (format.bitCount > 8) {
        // Asks first for uncompressed frames of the stored depth, so a 24-bit format requests
        // 24-bit output. If that is refused, or at 8 bits or fewer, the decoder is opened with no
        // wanted format.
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
