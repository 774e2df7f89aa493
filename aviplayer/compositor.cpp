#include "aviplayer/compositor.h"

#include <cstdlib>
#include <cstring>
#include <new>

CompositeParams compositeParams(const AviPlayerSettings& settings, ChromaPoint key, int32_t beatBoostLeft) {
    CompositeParams params;
    if (settings.blendReplace != 0) {
        params.rule = BlendRule::Replace;
    } else if (settings.blendAdditive != 0) {
        params.rule = BlendRule::Additive;
    } else if (settings.blendHalf != 0) {
        params.rule = BlendRule::Half;
    } else if (settings.blendBeatAdditive != 0) {
        params.rule = beatBoostLeft > 0 ? BlendRule::Additive : BlendRule::Half;
    } else {
        // Weight 5 × (low byte of the level − 2), modulo 256: 0 shows the clip alone, 255 leaves the host's
        // frame as it is.
        const int weight = (5 * (static_cast<int>(settings.adjustLevel & 0xFF) - 2)) & 0xFF;
        params.rule = weight == 0 ? BlendRule::Replace : weight == 255 ? BlendRule::Keep : BlendRule::Weighted;
        params.weight = weight;
    }
    params.lumaKeyBlack = settings.lumaKeyBlack != 0;
    params.lumaBlackInvert = settings.lumaBlackInvert != 0;
    params.blackMinSum = 3 * int64_t{settings.lumaBlackThreshold};
    params.lumaKeyWhite = settings.lumaKeyWhite != 0;
    params.lumaWhiteInvert = settings.lumaWhiteInvert != 0;
    params.whiteMaxSum = 3 * (256 - int64_t{settings.lumaWhiteThreshold}) + 2;
    params.chromaKey = settings.chromaKey != 0;
    params.chromaInvert = settings.chromaInvert != 0;
    params.key = key;
    params.chromaMaxKeyed = int64_t{settings.chromaTolerance} * 256;
    return params;
}

bool passesKeys(uint32_t pixel, const CompositeParams& params) {
    const int32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    const int32_t sum = r + g + b;
    bool passes = true;
    if (params.lumaKeyBlack) {
        passes = (sum >= params.blackMinSum) != params.lumaBlackInvert;
    }
    if (params.lumaKeyWhite && passes) {
        passes = (sum <= params.whiteMaxSum) != params.lumaWhiteInvert;
    }
    if (params.chromaKey && passes) {
        const int64_t distance = std::llabs(int64_t{chromaI(r, g, b)} - params.key.i) +
                                 std::llabs(int64_t{chromaQ(r, g, b)} - params.key.q);
        passes = (distance > params.chromaMaxKeyed) != params.chromaInvert;
    }
    return passes;
}

Compositor::Compositor() : Compositor(compositorKernels()) {}

Compositor::Compositor(const CompositorKernels& kernels) : kernels_(kernels) {}

bool Compositor::fitSizes(int frameWidth, int frameHeight, int width, int height) {
    if (frameWidth == frameWidth_ && frameHeight == frameHeight_ && width == width_ && height == height_) {
        return true;
    }
    width_ = height_ = 0;
    try {
        columns_.resize(width);
        rows_.resize(height);
        sampled_.resize(width);
        keyedRow_.resize(frameWidth);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Column floor(frameWidth × x / width); row floor(frameHeight × (height − 1 − r) / height) counted from the
    // picture's bottom, so the host's bottom row always takes the picture's bottom row.
    for (int x = 0; x < width; ++x) {
        columns_[x] = static_cast<int32_t>(int64_t{frameWidth} * x / width);
    }
    for (int r = 0; r < height; ++r) {
        const int64_t fromBottom = int64_t{frameHeight} * (height - 1 - r) / height;
        rows_[r] = static_cast<int32_t>(frameHeight - 1 - fromBottom);
    }
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    width_ = width;
    height_ = height;
    return true;
}

void Compositor::draw(const DecodedFrame& frame, uint32_t* dest, int width, int height,
                      const CompositeParams& params) {
    if (!frame.valid() || width <= 0 || height <= 0 || params.rule == BlendRule::Keep ||
        !fitSizes(frame.width(), frame.height(), width, height)) {
        return;
    }
    const size_t rowBytes = sizeof(uint32_t) * static_cast<size_t>(width);
    const bool keys = params.keysOn();
    int sampledRow = -1;
    for (int r = 0; r < height; ++r) {
        uint32_t* out = dest + static_cast<size_t>(r) * width;
        const int sourceRow = rows_[r];
        if (params.rule == BlendRule::Replace && !keys) {
            // The result does not depend on the host's pixels: a row that takes the same source row as the
            // one above is a copy of it.
            if (sourceRow == sampledRow) {
                std::memcpy(out, out - width, rowBytes);
            } else {
                kernels_.gatherRow(frame.row(sourceRow), columns_.data(), out, width);
            }
            sampledRow = sourceRow;
            continue;
        }
        if (sourceRow != sampledRow) {
            const uint32_t* source = frame.row(sourceRow);
            if (keys) {
                for (int x = 0; x < frame.width(); ++x) {
                    keyedRow_[x] = passesKeys(source[x], params) ? source[x] : source[x] | kKeyedOut;
                }
                source = keyedRow_.data();
            }
            kernels_.gatherRow(source, columns_.data(), sampled_.data(), width);
            sampledRow = sourceRow;
        }
        switch (params.rule) {
        case BlendRule::Replace: kernels_.replaceRow(out, sampled_.data(), width); break;
        case BlendRule::Additive: kernels_.addSaturatedRow(out, sampled_.data(), width); break;
        case BlendRule::Half: kernels_.halfMixRow(out, sampled_.data(), width); break;
        case BlendRule::Weighted: kernels_.weightedMixRow(out, sampled_.data(), width, params.weight); break;
        case BlendRule::Keep: break;
        }
    }
}
