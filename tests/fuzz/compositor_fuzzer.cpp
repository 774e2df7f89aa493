// The compositor over any decoded frame (every depth the player draws: 1, 4 and 8 bits with a colour table,
// 16, 24 and 32 bits, either row order) at any clip and host size, with any stored blend and key settings.
// The chosen SIMD kernels must draw exactly what the plain ones draw.
#include <cstring>
#include <vector>

#include "aviplayer/compositor.h"
#include "tests/aviplayer/fake_player_platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};
constexpr int kMaxClipSide = 96;

std::vector<uint8_t> takeBitmap(FuzzedDataProvider& input) {
    BitmapPicture picture;
    picture.width = input.ConsumeIntegralInRange(1, kMaxClipSide);
    picture.height = input.ConsumeIntegralInRange(1, kMaxClipSide);
    picture.bits = input.PickValueInArray(kDepths);
    picture.topDown = input.ConsumeBool();
    if (picture.bits <= 8) {
        picture.palette.resize(input.ConsumeIntegralInRange<size_t>(1, 256));
        for (uint32_t& colour : picture.palette) {
            colour = input.ConsumeIntegral<uint32_t>() & 0x00FFFFFF;
        }
    }
    // Pixel values spread from the input, kept within what the depth stores.
    const uint32_t mask = picture.bits == 32 ? 0xFFFFFFFFu : (1u << picture.bits) - 1;
    const uint32_t seed = input.ConsumeIntegral<uint32_t>();
    const uint32_t step = input.ConsumeIntegral<uint32_t>();
    const int width = picture.width;
    picture.pixel = [=](int x, int top) { return (seed + step * static_cast<uint32_t>(top * width + x)) & mask; };
    return packBitmap(picture);
}

AviPlayerSettings takeSettings(FuzzedDataProvider& input) {
    AviPlayerSettings settings = defaultPlayerSettings();
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(sizeof settings);
    if (!bytes.empty()) {
        std::memcpy(&settings, bytes.data(), bytes.size());
    }
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::vector<uint8_t> first = takeBitmap(input);
    const std::vector<uint8_t> second = takeBitmap(input);
    const int32_t beatBoostLeft = input.ConsumeIntegralInRange(0, 2);
    const AviPlayerSettings settings = takeSettings(input);
    const CompositeParams params = compositeParams(settings, chromaOfColor(settings.keyColor), beatBoostLeft);

    PictureStores stores;
    DecodedFrame frame;
    FUZZ_CHECK(frame.show(pictureOfBitmap(first.data(), stores)));
    Compositor plain(compositorKernels_C);
    Compositor chosen;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) {
            // A later frame of another size and depth, as after a damaged stream; the palette carries over.
            PictureRef later = pictureOfBitmap(second.data(), stores);
            FUZZ_CHECK(later && frame.show(std::move(later)));
        }
        fuzz::HostFrame host = fuzz::takeFrame(input);
        std::vector<int> expected = host.pixels;
        plain.draw(frame, reinterpret_cast<uint32_t*>(expected.data()), host.width, host.height, params);
        chosen.draw(frame, reinterpret_cast<uint32_t*>(host.pixels.data()), host.width, host.height, params);
        FUZZ_CHECK(host.pixels == expected);
    }
    return 0;
}
