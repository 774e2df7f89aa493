// The settings records of the modules this host knows, field by field, so that presets can name fields
// instead of bytes: made from the records' descriptions in the modules' headers. A module without one is
// configured with raw blocks only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/settings_record.h"

struct FieldSpec {
    const char* name;
    FieldType type;
    int offset;                // byte offset; -1 where the field follows a text of variable length
    int width;                 // bytes of a number or FixedText; the longest Text in characters
    const char* defaultValue;  // as a preset spells it; null where a new instance decides (a folder, say)
    const char* meaning;
    const char* exclusiveGroup = nullptr;  // flags of one group are one choice: one on turns the others off
};

struct RecordLayout {
    const char* moduleFile;  // file name the module lands under, e.g. "plasma.ape"
    const char* effectId;    // what the module's factory names its effect
    int fixedSize;           // bytes of a fixed record; 0 when texts make the length vary
    std::vector<FieldSpec> fields;

    const FieldSpec* field(const std::string& name) const;
};

// A field's value: `number` for the numeric types (an int32 kept as its signed value, a colour as unsigned),
// `text` for the texts.
struct FieldValue {
    int64_t number = 0;
    std::string text;
    bool operator==(const FieldValue& other) const { return number == other.number && text == other.text; }
};

const std::vector<RecordLayout>& knownLayouts();
// By file name (any folder, any letter case) or by effect id; null when the module is not known.
const RecordLayout* layoutForModuleFile(const std::string& path);
const RecordLayout* layoutForEffectId(const std::string& effectId);

// Parses a value as a preset writes it (integers, 0x hex, "quoted text" with \\ \" \xNN escapes).
// False with `why` set when the text is not of the field's type or the value does not fit the field.
bool parseFieldValue(const FieldSpec& field, const std::string& text, FieldValue* value, std::string* why);
std::string formatFieldValue(const FieldSpec& field, const FieldValue& value);

// Every field's value read from a block; false when the block does not hold the whole record.
bool decodeRecord(const RecordLayout& layout, const std::vector<uint8_t>& block, std::vector<FieldValue>* values);

// `base` with the given fields replaced (indexes into layout.fields), in order; a flag of a group turned on
// turns the other flags of its group off. A fixed record is patched in place, so
// every byte not named keeps its value; a record with texts is decoded, changed and written again.
// False with `why` set when `base` is not a whole record.
bool applyFields(const RecordLayout& layout, const std::vector<uint8_t>& base,
                 const std::vector<std::pair<size_t, FieldValue>>& changes, std::vector<uint8_t>* block,
                 std::string* why);
