// The video player's persisted record: the block the host stores and hands back, 632 bytes, little-endian,
// fields one after the other without gaps. Flags are 32-bit integers, 0 off and anything else on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "host/settings_record.h"

constexpr int kClipTextBytes = 260;  // clip names and folders: up to 259 characters and their zero
constexpr int kClipPathBytes = 2 * kClipTextBytes;  // folder, separator, name and their zero

struct AviPlayerSettings {
    char clipName[kClipTextBytes];  // selected clip, without folder
    int32_t enabled;
    int32_t lumaKeyBlack;
    int32_t lumaKeyWhite;
    int32_t blendReplace;
    int32_t blendAdditive;
    int32_t blendHalf;
    int32_t blendBeatAdditive;
    int32_t adjustLevel;            // weight of the adjustable blend and length of the on-beat boost
    int32_t speed;                  // milliseconds taken off each frame's display time
    int32_t lumaBlackThreshold;
    int32_t lumaWhiteThreshold;
    int32_t chromaKey;
    uint32_t keyColor;              // 0x00RRGGBB
    int32_t chromaTolerance;
    int32_t paused;
    int32_t frameSkip;
    char clipFolder[kClipTextBytes];
    int32_t lumaBlackInvert;
    int32_t lumaWhiteInvert;
    int32_t chromaInvert;
    int32_t autoChange;
    int32_t changeByLoops;          // also what each pass through the clip adds to the pass count
    int32_t changeByBeats;
    int32_t changeBySeconds;
    int32_t changeEvery;
    int32_t orderNext;
    int32_t orderPrevious;
    int32_t orderRandom;
    int32_t blendAdjustable;        // only tells the settings window which blend button is chosen
};

constexpr int kSettingsBytes = 632;

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the stored record is little-endian and copied as it lies in memory"
#endif
static_assert(sizeof(AviPlayerSettings) == kSettingsBytes, "the stored record is 632 bytes");
static_assert(offsetof(AviPlayerSettings, enabled) == 260 && offsetof(AviPlayerSettings, adjustLevel) == 288 &&
                  offsetof(AviPlayerSettings, keyColor) == 308 && offsetof(AviPlayerSettings, frameSkip) == 320 &&
                  offsetof(AviPlayerSettings, clipFolder) == 324 &&
                  offsetof(AviPlayerSettings, lumaBlackInvert) == 584 &&
                  offsetof(AviPlayerSettings, changeEvery) == 612 &&
                  offsetof(AviPlayerSettings, blendAdjustable) == 628,
              "fields sit at their stored offsets");

// The record's fields in stored order, with a new instance's values: the one description of the record,
// from which the defaults below are made and by which the reference host names fields in presets.
inline constexpr RecordField kPlayerFields[] = {
    {"clipName", FieldType::FixedText, offsetof(AviPlayerSettings, clipName), kClipTextBytes,
     0, "", "file name of the clip, without folder"},
    {"enabled", FieldType::Flag, offsetof(AviPlayerSettings, enabled), 4, 0, nullptr, "plays and draws"},
    {"lumaKeyBlack", FieldType::Flag, offsetof(AviPlayerSettings, lumaKeyBlack), 4,
     0, nullptr, "leaves dark pixels out"},
    {"lumaKeyWhite", FieldType::Flag, offsetof(AviPlayerSettings, lumaKeyWhite), 4,
     0, nullptr, "leaves bright pixels out"},
    {"blendReplace", FieldType::Flag, offsetof(AviPlayerSettings, blendReplace), 4,
     1, nullptr, "blend mode Replace", "blend"},
    {"blendAdditive", FieldType::Flag, offsetof(AviPlayerSettings, blendAdditive), 4,
     0, nullptr, "blend mode Additive", "blend"},
    {"blendHalf", FieldType::Flag, offsetof(AviPlayerSettings, blendHalf), 4, 0, nullptr, "blend mode 50/50", "blend"},
    {"blendBeatAdditive", FieldType::Flag, offsetof(AviPlayerSettings, blendBeatAdditive), 4,
     0, nullptr, "blend mode 50/50, additive on beats", "blend"},
    {"adjustLevel", FieldType::Int32, offsetof(AviPlayerSettings, adjustLevel), 4,
     27, nullptr, "adjustable blend level, 2 to 53"},
    {"speed", FieldType::Int32, offsetof(AviPlayerSettings, speed), 4,
     0, nullptr, "ms taken off each frame's time, -200 to 110"},
    {"lumaBlackThreshold", FieldType::Int32, offsetof(AviPlayerSettings, lumaBlackThreshold), 4,
     0, nullptr, "0 to 256"},
    {"lumaWhiteThreshold", FieldType::Int32, offsetof(AviPlayerSettings, lumaWhiteThreshold), 4,
     0, nullptr, "0 to 256"},
    {"chromaKey", FieldType::Flag, offsetof(AviPlayerSettings, chromaKey), 4,
     0, nullptr, "leaves pixels near keyColor out"},
    {"keyColor", FieldType::Color, offsetof(AviPlayerSettings, keyColor), 4, 0x0000FF, nullptr, "key colour"},
    {"chromaTolerance", FieldType::Int32, offsetof(AviPlayerSettings, chromaTolerance), 4, 0, nullptr, "0 to 384"},
    {"paused", FieldType::Flag, offsetof(AviPlayerSettings, paused), 4, 0, nullptr, "frame advance stopped"},
    {"frameSkip", FieldType::Int32, offsetof(AviPlayerSettings, frameSkip), 4,
     1, nullptr, "frames advanced per step, 1 to 9"},
    {"clipFolder", FieldType::FixedText, offsetof(AviPlayerSettings, clipFolder), kClipTextBytes,
     0, nullptr, "folder of the clips; default the module's own"},
    {"lumaBlackInvert", FieldType::Flag, offsetof(AviPlayerSettings, lumaBlackInvert), 4,
     0, nullptr, "inverts the on-black test"},
    {"lumaWhiteInvert", FieldType::Flag, offsetof(AviPlayerSettings, lumaWhiteInvert), 4,
     0, nullptr, "inverts the on-white test"},
    {"chromaInvert", FieldType::Flag, offsetof(AviPlayerSettings, chromaInvert), 4,
     0, nullptr, "inverts the chroma test"},
    {"autoChange", FieldType::Flag, offsetof(AviPlayerSettings, autoChange), 4,
     0, nullptr, "changes clip automatically"},
    {"changeByLoops", FieldType::Flag, offsetof(AviPlayerSettings, changeByLoops), 4,
     1, nullptr, "after changeEvery passes through the clip", "change"},
    {"changeByBeats", FieldType::Flag, offsetof(AviPlayerSettings, changeByBeats), 4,
     0, nullptr, "after changeEvery beats", "change"},
    {"changeBySeconds", FieldType::Flag, offsetof(AviPlayerSettings, changeBySeconds), 4,
     0, nullptr, "after changeEvery seconds", "change"},
    {"changeEvery", FieldType::Int32, offsetof(AviPlayerSettings, changeEvery), 4, 30, nullptr, "1 to 300"},
    {"orderNext", FieldType::Flag, offsetof(AviPlayerSettings, orderNext), 4,
     1, nullptr, "changes to the next clip", "order"},
    {"orderPrevious", FieldType::Flag, offsetof(AviPlayerSettings, orderPrevious), 4,
     0, nullptr, "changes to the previous clip", "order"},
    {"orderRandom", FieldType::Flag, offsetof(AviPlayerSettings, orderRandom), 4,
     0, nullptr, "changes to a random clip", "order"},
    {"blendAdjustable", FieldType::Flag, offsetof(AviPlayerSettings, blendAdjustable), 4,
     0, nullptr, "blend mode Adjustable", "blend"},
};

inline constexpr char kPlayerEffectId[] = "Orbital Studio / Avi Player";
inline constexpr RecordDescription kPlayerRecord = {"OrbAviPlayer.ape", kPlayerEffectId, kSettingsBytes,
                                                    kPlayerFields, std::size(kPlayerFields)};
static_assert(fieldsBackToBack(kPlayerRecord), "every field of the struct described, in order, without gaps");

// A new instance's record: the defaults of kPlayerFields, all zero but for those (the folder is set by the
// instance).
AviPlayerSettings defaultPlayerSettings();

// Chroma coordinates close to the I and Q axes of YIQ scaled by 1000; both 0 for every grey.
inline int32_t chromaI(int32_t r, int32_t g, int32_t b) { return 596 * r - 275 * g - 321 * b; }
inline int32_t chromaQ(int32_t r, int32_t g, int32_t b) { return 212 * r - 523 * g + 311 * b; }

struct ChromaPoint {
    int32_t i;
    int32_t q;
};
// Of a 0x00RRGGBB colour; bits 24-31 are ignored.
ChromaPoint chromaOfColor(uint32_t color);

// Length of a text field: up to its first zero, never beyond its 260 bytes.
size_t textFieldLength(const char (&field)[kClipTextBytes]);
// The field's text as a zero-terminated string; empty when the field holds no zero.
void readTextField(const char (&field)[kClipTextBytes], char (&text)[kClipTextBytes]);
// Copies `text` into the field when it fits with its zero; false (field unchanged) when it does not.
bool setTextField(char (&field)[kClipTextBytes], const char* text, size_t length);
