// The video player's persisted record: the block the host stores and hands back, 632 bytes, little-endian,
// fields one after the other without gaps. Flags are 32-bit integers, 0 off and anything else on.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kClipTextBytes = 260;  // clip names and folders: up to 259 characters and their zero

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

// A new instance's record: all zero but for these defaults (the folder is set by the instance).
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
