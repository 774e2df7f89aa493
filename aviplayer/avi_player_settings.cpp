/*
 * Makes a new instance's record from the field table and copies text in and out of its fixed-size
 * fields without running past their 260 bytes.
 */
#include "aviplayer/avi_player_settings.h"

#include <cstring>

#include "host/little_endian.h"

AviPlayerSettings defaultPlayerSettings() {
    AviPlayerSettings settings;
    std::memset(&settings, 0, sizeof settings);
    auto* bytes = reinterpret_cast<unsigned char*>(&settings);
    for (const RecordField& field : kPlayerFields) {
        // Text fields keep their zeros and so read as empty; their table defaults are not used.
        if (field.type != FieldType::FixedText) {
            writeLittleEndian32(bytes + field.offset, static_cast<std::uint32_t>(field.defaultNumber));
        }
    }
    return settings;
}

ChromaPoint chromaOfColor(uint32_t color) {
    const int32_t r = (color >> 16) & 0xFF;
    const int32_t g = (color >> 8) & 0xFF;
    const int32_t b = color & 0xFF;
    return {chromaI(r, g, b), chromaQ(r, g, b)};
}

size_t textFieldLength(const char (&field)[kClipTextBytes]) {
    const void* zero = std::memchr(field, 0, kClipTextBytes);
    return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - field) : kClipTextBytes;
}

void readTextField(const char (&field)[kClipTextBytes], char (&text)[kClipTextBytes]) {
    const size_t length = textFieldLength(field);
    // With no zero found the length is 260, and text[260] would lie past the end, so nothing is
    // kept.
    const size_t kept = length < kClipTextBytes ? length : 0;
    std::memcpy(text, field, kept);
    text[kept] = '\0';
}

bool setTextField(char (&field)[kClipTextBytes], const char* text, size_t length) {
    if (length >= kClipTextBytes) {
        return false;
    }
    std::memcpy(field, text, length);
    // Bytes behind this zero keep their old contents.
    field[length] = '\0';
    return true;
}
