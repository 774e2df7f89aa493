// What the AVI reader tells of a video stream's stored format beyond its plain fields.
#pragma once

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/codec_par.h>
}

// The raw video reader marks bottom-up rows by appending this tag (with its zero) to the format's extra bytes.
inline constexpr char kBottomUpTag[] = "BottomUp";

inline bool hasBottomUpTag(const AVCodecParameters& codec) {
    const size_t tagSize = sizeof(kBottomUpTag);
    return codec.extradata && codec.extradata_size >= static_cast<int>(tagSize) &&
           std::memcmp(codec.extradata + codec.extradata_size - tagSize, kBottomUpTag, tagSize) == 0;
}

// The format's extra bytes as stored in the file (for 8-bit streams, the colour table), without the reader's tag.
inline int storedExtraBytes(const AVCodecParameters& codec) {
    return codec.extradata_size - (hasBottomUpTag(codec) ? int(sizeof(kBottomUpTag)) : 0);
}

// The stored bit depth; compressed formats that leave it out are taken as 24-bit.
inline int storedBitCount(const AVCodecParameters& codec) {
    return codec.bits_per_coded_sample > 0 ? std::min(codec.bits_per_coded_sample, 32) : 24;
}

inline int colourTableEntries(const AVCodecParameters& codec) {
    const int bitCount = storedBitCount(codec);
    return bitCount <= 8 ? 1 << bitCount : 0;
}
