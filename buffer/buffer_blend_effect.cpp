#include "buffer/buffer_blend_effect.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "buffer/buffer_settings_window.h"
#include "host/little_endian.h"

const char kBufferBlendDisplayName[] = "Misc: Buffer blend";

HostExtInfo* BufferBlendEffect::hostRecord = nullptr;

namespace {

bool isBufferIndex(std::int32_t index) { return index >= 0 && index <= kCurrentFrame; }

// The pixels of buffer `index` (0 to 8): the frame itself, or a global buffer asked of the host. Null when
// the host hands none over, or has not handed over its record.
std::uint32_t* bufferPixels(std::int32_t index, int* frame, int width, int height) {
    if (index == kCurrentFrame) {
        return reinterpret_cast<std::uint32_t*>(frame);
    }
    HostExtInfo* record = BufferBlendEffect::hostRecord;
    if (record == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<std::uint32_t*>(record->getGlobalBuffer(width, height, index, 1));
}

// The adjustable mode mixes a * x + b * (1 - x) with x = mixFactor / 65536, so 0 gives b and 65536 gives a.
// The lanes weigh a by mixFactor >> 8 in 256ths, capped at 256 (x above 1 is taken as 1).
unsigned mixLaneFactor(std::uint32_t mixFactor) { return std::min(mixFactor >> 8, 256u); }

}  // namespace

BufferBlendEffect::BufferBlendEffect() : kernels_(chosenBlendKernels()) {}

int BufferBlendEffect::renderFrame(char*, int, int* frame, int*, int width, int height) {
    // Every setting is read once, before any buffer is asked for: the settings window may write them meanwhile.
    const std::int32_t isEnabled = enabled;
    const std::int32_t indexB = bufferB;
    const std::int32_t indexA = bufferA;
    const std::int32_t mode = blendMode;
    const std::uint32_t factor = mixFactor;

    if (isEnabled == 0 || width <= 0 || height <= 0) {
        return 0;
    }
    // A stored index out of range would reach the host unchanged: the frame is left alone and no buffer is
    // asked for, so a broken setting cannot reallocate a global buffer.
    if (!isBufferIndex(indexB) || !isBufferIndex(indexA)) {
        return 0;
    }
    std::uint32_t* b = bufferPixels(indexB, frame, width, height);  // b is always asked for before a
    std::uint32_t* a = bufferPixels(indexA, frame, width, height);
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    const BlendModeInfo* info = blendModeInfo(mode);
    if (info == nullptr) {
        return 0;  // no such mode: both buffers were asked for, nothing is written
    }
    std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (info->span == BlendSpan::pairs) {
        pixels &= ~std::size_t{1};  // whole pairs: with an odd count the last pixel of a stays as it was
    }
    const unsigned laneFactor = mixLaneFactor(factor);
    if (mode == kBlendAdjustable) {
        // The ends of the mix need no products: all b is a copy of b, all a leaves a as it is.
        if (laneFactor == 0) {
            kernels_[kBlendReplace](a, b, pixels, laneFactor);
            return 0;
        }
        if (laneFactor == 256) {
            return 0;
        }
    }
    kernels_[mode](a, b, pixels, laneFactor);
    return 0;
}

WindowHandle BufferBlendEffect::openConfigWindow(ModuleHandle module, WindowHandle parent) {
    auto link = settingsWindows_.open(*this);
    return link ? openBufferSettingsWindow(std::move(link), module, parent) : nullptr;
}

char* BufferBlendEffect::effectId() { return const_cast<char*>(kBufferBlendEffectId); }

void BufferBlendEffect::loadSettings(unsigned char* block, int length) {
    // A field is read only when all its 4 bytes lie inside the block; the others keep their values.
    for (std::size_t i = 0; i < std::size(kBufferBlendFields); ++i) {
        const int offset = kBufferBlendFields[i].offset;
        // Written so that no negative length can wrap round to a large one.
        if (length >= offset + 4) {
            *storedFields()[i] = static_cast<std::int32_t>(readLittleEndian32(block + offset));
        }
    }
}

int BufferBlendEffect::saveSettings(unsigned char* block) {
    for (std::size_t i = 0; i < std::size(kBufferBlendFields); ++i) {
        writeLittleEndian32(block + kBufferBlendFields[i].offset, static_cast<std::uint32_t>(*storedFields()[i]));
    }
    return kBufferBlendSettingsBytes;
}

std::array<std::atomic<std::int32_t>*, std::size(kBufferBlendFields)> BufferBlendEffect::storedFields() {
    return {&enabled, &bufferB, &bufferA, &blendMode};  // in the order of kBufferBlendFields
}
