// How a module describes the settings record it hands the host: its fields in stored order, with offsets,
// widths, defaults and meanings. Each module describes its record once, in a header that its load and save
// read and that the reference host reads to name fields in presets (the host links no effect code: the
// descriptions are data only).
#pragma once

#include <cstddef>
#include <cstdint>

enum class FieldType {
    Flag,       // signed 32-bit, 0 off, anything else on
    Int32,      // signed 32-bit
    Color,      // unsigned 32-bit, 0x00RRGGBB
    FixedText,  // 8-bit characters, zero-terminated inside a field of `width` bytes
    Text,       // 8-bit characters and a zero byte, at most `width` characters; later fields follow its end
};

struct RecordField {
    const char* name;
    FieldType type;
    int offset;                  // byte offset; -1 where the field follows a text of variable length
    int width;                   // bytes of a number or FixedText; the longest Text in characters
    std::int64_t defaultNumber;  // a new instance's value of a number (a colour as unsigned)
    const char* defaultText;     // a new instance's text; null where the instance decides (a folder, say)
    const char* meaning;
    // Flags of one group are one choice: setting one on turns the others off. Null outside a group.
    const char* exclusiveGroup = nullptr;
    // Names of the values 0, 1, ... of an Int32 field, for help texts; null when the values are plain numbers.
    const char* const* valueNames = nullptr;
    std::size_t valueNameCount = 0;
};

struct RecordDescription {
    const char* moduleFile;  // file name the module lands under, e.g. "plasma.ape"
    const char* effectId;    // what the module's factory names its effect
    int fixedSize;           // bytes of a fixed record; 0 when texts make the length vary
    const RecordField* fields;
    std::size_t fieldCount;
};

constexpr std::int32_t defaultInt32(const RecordField& field) { return static_cast<std::int32_t>(field.defaultNumber); }

// True when the fields lie back to back from offset 0 in the order listed, each fixed field at its stated
// offset, a field of unstated offset only after a text, and a fixed record ends at its stated size.
constexpr bool fieldsBackToBack(const RecordDescription& record) {
    int at = 0;
    bool afterText = false;
    for (std::size_t i = 0; i < record.fieldCount; ++i) {
        const RecordField& field = record.fields[i];
        if (field.offset < 0 ? !afterText : afterText || field.offset != at) {
            return false;
        }
        switch (field.type) {
            case FieldType::Flag:
            case FieldType::Int32:
            case FieldType::Color:
                if (field.width != 4) return false;
                at += 4;
                break;
            case FieldType::FixedText: at += field.width; break;
            case FieldType::Text: afterText = true; break;
        }
    }
    return afterText ? record.fixedSize == 0 : record.fixedSize == at;
}
