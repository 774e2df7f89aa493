// Draws the current clip frame over the host's frame: stretched by nearest-neighbour sampling, passed through
// the luma and chroma keys, and blended in place by the chosen rule.
#pragma once

#include <cstdint>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/kernels/compositor_kernels.h"
#include "aviplayer/decode/decoded_frame.h"

// One pass's settings, read once at its start. Luma L = floor((R + G + B) / 3) is compared through the sum:
// L >= T exactly when sum >= 3T, and L <= X exactly when sum <= 3X + 2.
struct CompositeParams {
    BlendRule rule = BlendRule::Replace;
    int weight = 0;  // of the host's pixel in the weighted rule, 1-254
    KeyLimits keys;

    bool keysOn() const { return keys.lumaBlack || keys.lumaWhite || keys.chroma; }
};

CompositeParams compositeParams(const AviPlayerSettings& settings, ChromaPoint key, int32_t beatBoostLeft);

class Compositor {
public:
    Compositor();
    explicit Compositor(const CompositorKernels& kernels);
    // `dest` holds width × height pixels, top row first. Draws nothing when the frame is not valid, a size is
    // not positive, or memory for the sampling tables runs out.
    void draw(const DecodedFrame& frame, uint32_t* dest, int width, int height, const CompositeParams& params);

private:
    bool fitSizes(int frameWidth, int frameHeight, int width, int height);

    const CompositorKernels& kernels_;
    // Sampling tables, rebuilt only when a size changes: the source column of each host column and the source
    // row (from the top) of each host row.
    std::vector<int32_t> columns_;
    std::vector<int32_t> rows_;
    std::vector<uint32_t> sourceRow_;  // a source row: converted for this drawing, or with keyed-out pixels marked
    std::vector<uint32_t> sampled_;   // a host row's worth of sampled clip pixels
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
};
