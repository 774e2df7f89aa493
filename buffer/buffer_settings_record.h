// The buffer blend's settings record: 16 bytes, four little-endian 32-bit fields. The effect loads and saves
// it by this description, and the reference host names its fields in presets by it.
#pragma once

#include <array>
#include <iterator>

#include "buffer/blend_modes.h"
#include "host/settings_record.h"

inline constexpr char kBufferBlendEffectId[] = "Misc / Buffer blend";

// Buffer indexes as stored: 0 to 7 are the host's global buffers 1 to 8.
constexpr std::int32_t kCurrentFrame = 8;

inline constexpr auto kBlendModeNames = [] {
    std::array<const char*, kBlendModeCount> names{};
    for (std::size_t i = 0; i < kBlendModeCount; ++i) names[i] = kBlendModes[i].name;
    return names;
}();

// The fields in stored order; the enumerators index kBufferBlendFields.
enum BufferBlendField { kEnabledField, kBufferBField, kBufferAField, kBlendModeField };

inline constexpr RecordField kBufferBlendFields[] = {
    {"enabled", FieldType::Flag, 0, 4, 1, nullptr, "blends every frame"},
    {"bufferB", FieldType::Int32, 4, 4, 0, nullptr, "buffer read, 0 to 8: 0-7 the global buffers 1-8, 8 the frame"},
    {"bufferA", FieldType::Int32, 8, 4, kCurrentFrame, nullptr, "buffer read and written, 0 to 8, coded like bufferB"},
    {"blendMode", FieldType::Int32, 12, 4, kBlendAbsoluteDifference, nullptr, "", nullptr, kBlendModeNames.data(),
     kBlendModeNames.size()},
};

inline constexpr RecordDescription kBufferBlendRecord = {"buffer.ape", kBufferBlendEffectId, 16, kBufferBlendFields,
                                                         std::size(kBufferBlendFields)};
constexpr int kBufferBlendSettingsBytes = kBufferBlendRecord.fixedSize;

static_assert(fieldsBackToBack(kBufferBlendRecord) && kBufferBlendSettingsBytes == 16,
              "four 32-bit fields stored back to back, nothing after them");
static_assert(kBufferBlendFields[kBlendModeField].offset == 12, "the enumerators follow the stored order");
