// Presets: a chain of effects in a text file a person can read and edit.
//
//   # comment
//   [effect plasma.ape]          one section per instance, drawn in file order
//   color1 = 0xFF8000            fields of the module's record by name: integers, 0x hex, "quoted text"
//   coeffsX = "2,1.5,1,3"
//   [effect mystery.ape]
//   block = 01 00 00 00 08 00    a raw settings block in hex; lines indented below it continue it
//         0a 00 00 00
//
// Fields not named keep the new instance's defaults; with a block, the named fields change that block. Flags
// that are one choice (the player's blend, order and change flags) act as one: naming one on, such as
// `blendAdditive = on`, turns the others of its group off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/refhost/settings_layout.h"

struct PresetField {
    std::string name;
    std::string value;  // as written, a comment after it removed
    int line = 0;
};

struct PresetEffect {
    std::string module;  // as the section names it
    int line = 0;
    bool hasBlock = false;
    std::vector<uint8_t> block;
    std::vector<PresetField> fields;
};

struct Preset {
    std::string fileName;  // for messages
    std::vector<PresetEffect> effects;
};

// False with `error` set to "FILE:LINE: what is wrong" on the first fault.
bool parsePreset(const std::string& text, const std::string& fileName, Preset* preset, std::string* error);
// A preset file larger than this is refused unread: a real one, even a long chain with every settings block
// written out, is a small fraction of it.
constexpr size_t kMaxPresetBytes = size_t{16} << 20;
bool readPreset(const std::string& path, Preset* preset, std::string* error);

// The block an instance loads: `base` (the instance's own saveSettings), replaced by the preset's raw block
// if it has one, then the named fields written over it. False with `error` naming file, line and field when a
// field is unknown, of the wrong type or does not fit, or when fields are named for a module without a table.
bool presetSettingsBlock(const PresetEffect& effect, const std::string& fileName, const RecordLayout* layout,
                         const std::vector<uint8_t>& base, std::vector<uint8_t>* block, std::string* error);

// One section that gives back `block` exactly when loaded into a new instance whose own settings are
// `defaults`: the record's fields by name (those equal to the defaults as comments), or a raw block when the
// module has no table or the block cannot be spelled as fields.
std::string presetSection(const std::string& module, const std::string& displayName, const RecordLayout* layout,
                          const std::vector<uint8_t>& block, const std::vector<uint8_t>& defaults);

std::string hexBlockLines(const std::vector<uint8_t>& block);
