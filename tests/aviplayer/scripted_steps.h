// A step-by-step video library whose every step answers as a script says, recording what it was asked: for the
// one place that takes the steps in the player's order (videoLibraryOfSteps).
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "aviplayer/decode/stepwise_video_library.h"

struct StepScript {
    int openError = 0;
    std::string errorText;
    int32_t length = 100;
    bool hasVideo = true;
    bool infoReadable = true;
    uint32_t codec = 'D' | 'I' << 8 | 'V' << 16 | uint32_t{'X'} << 24;
    int32_t durationMs = 4000;  // time of the position `length`
    bool formatSizeReadable = true;
    int32_t formatSize = sizeof(BitmapInfoHeader);
    bool formatReadable = true;
    BitmapInfoHeader format = {40, 4, 2, 1, 24, 0, 0, 0, 0, 0, 0};  // the format's first bytes
    bool acceptsWanted = true;
    bool acceptsDefault = true;
    // What decodeFrameInto answers; when Decoded, every pixel is written `directPixel`.
    DirectDecode direct = DirectDecode::NotOffered;
    uint32_t directPixel = 0;
    std::vector<uint8_t> bitmap;  // what decodeFrame delivers; empty: nothing
};

struct StepLog {
    std::vector<std::optional<BitmapInfoHeader>> decoderAsked;  // per openDecoder: the format wanted, if any
    int bitmapsAsked = 0;
    bool anythingOpen = false;
};

class ScriptedSteps final : public StepwiseVideoLibrary {
public:
    ScriptedSteps(const StepScript& script, StepLog& log) : script_(script), log_(log) {}

    int openFile(const char*) override {
        log_.anythingOpen = script_.openError == 0;
        return script_.openError;
    }
    std::string errorText(int) override { return script_.errorText; }
    int32_t fileLengthFrames() override { return script_.length; }
    bool openVideoStream() override { return script_.hasVideo; }
    bool readStreamInfo(uint32_t* codec) override {
        *codec = script_.codec;
        return script_.infoReadable;
    }
    int32_t sampleToTimeMs(int32_t sample) override {
        return static_cast<int32_t>(int64_t{script_.durationMs} * sample / script_.length);
    }
    int32_t streamStart() override { return 0; }
    bool readFormatSize(int32_t, int32_t* size) override {
        *size = script_.formatSize;
        return script_.formatSizeReadable;
    }
    bool readFormat(int32_t, void* buffer, int32_t size) override {
        std::memset(buffer, 0, static_cast<size_t>(size));
        std::memcpy(buffer, &script_.format, std::min(static_cast<size_t>(size), sizeof script_.format));
        return script_.formatReadable;
    }
    bool openDecoder(const BitmapInfoHeader* wanted) override {
        log_.decoderAsked.push_back(wanted ? std::optional<BitmapInfoHeader>(*wanted) : std::nullopt);
        return wanted ? script_.acceptsWanted : script_.acceptsDefault;
    }
    const uint8_t* decodeFrame(int32_t) override {
        ++log_.bitmapsAsked;
        return script_.bitmap.empty() ? nullptr : script_.bitmap.data();
    }
    DirectDecode decodeFrameInto(int32_t, const FramePixels& target) override {
        if (script_.direct == DirectDecode::Decoded) {
            std::fill(target.pixels, target.pixels + size_t(target.width) * size_t(target.height), script_.directPixel);
        }
        return script_.direct;
    }
    void close() override { log_.anythingOpen = false; }

private:
    const StepScript& script_;
    StepLog& log_;
};
