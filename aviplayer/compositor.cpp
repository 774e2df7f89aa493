#include "aviplayer/compositor.h"

#include <algorithm>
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
    // Limits beyond what a pixel's sum (0-765) or chroma distance (below 2^20) can reach are held just past
    // them: every pixel still passes or fails alike.
    KeyLimits& keys = params.keys;
    keys.lumaBlack = settings.lumaKeyBlack != 0;
    keys.lumaBlackInvert = settings.lumaBlackInvert != 0;
    keys.blackMinSum = static_cast<int32_t>(std::clamp<int64_t>(3 * int64_t{settings.lumaBlackThreshold}, 0, 766));
    keys.lumaWhite = settings.lumaKeyWhite != 0;
    keys.lumaWhiteInvert = settings.lumaWhiteInvert != 0;
    keys.whiteMaxSum =
        static_cast<int32_t>(std::clamp<int64_t>(3 * (256 - int64_t{settings.lumaWhiteThreshold}) + 2, -1, 765));
    keys.chroma = settings.chromaKey != 0;
    keys.chromaInvert = settings.chromaInvert != 0;
    keys.keyI = key.i;
    keys.keyQ = key.q;
    keys.chromaMaxKeyed =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{settings.chromaTolerance} * 256, -1, int64_t{1} << 24));
    return params;
}

Compositor::Compositor() : Compositor(chosenCompositorKernels()) {}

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
        sourceRow_.resize(frameWidth);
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
    // Host columns that map one to one onto the picture's take its rows as they are, without sampling.
    const bool sameWidth = frame.width() == width;
    int sampledRow = -1;
    const uint32_t* sampled = nullptr;
    for (int r = 0; r < height; ++r) {
        uint32_t* out = dest + static_cast<size_t>(r) * width;
        const int sourceRow = rows_[r];
        if (params.rule == BlendRule::Replace && !keys) {
            // The result does not depend on the host's pixels: a row that takes the same source row as the
            // one above is a copy of it.
            if (sourceRow == sampledRow) {
                std::memcpy(out, out - width, rowBytes);
            } else if (sameWidth) {
                std::memcpy(out, frame.row(sourceRow), rowBytes);
            } else {
                kernels_.gatherRow(frame.row(sourceRow), columns_.data(), out, width);
            }
            sampledRow = sourceRow;
            continue;
        }
        if (sameWidth) {
            if (sourceRow != sampledRow) {
                sampled = frame.row(sourceRow);
                sampledRow = sourceRow;
            }
            if (keys) {
                kernels_.keyBlendRow(out, sampled, width, params.keys, params.rule, params.weight);
                continue;
            }
        } else if (sourceRow != sampledRow) {
            sampled = frame.row(sourceRow);
            if (keys) {
                kernels_.keyRow(sampled, sourceRow_.data(), frame.width(), params.keys);
                sampled = sourceRow_.data();
            }
            kernels_.gatherRow(sampled, columns_.data(), sampled_.data(), width);
            sampled = sampled_.data();
            sampledRow = sourceRow;
        }
        switch (params.rule) {
        case BlendRule::Replace: kernels_.replaceRow(out, sampled, width); break;
        case BlendRule::Additive: kernels_.addSaturatedRow(out, sampled, width); break;
        case BlendRule::Half: kernels_.halfMixRow(out, sampled, width); break;
        case BlendRule::Weighted: kernels_.weightedMixRow(out, sampled, width, params.weight); break;
        case BlendRule::Keep: break;
        }
    }
}
