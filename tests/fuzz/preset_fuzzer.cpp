// The reference host's preset files: any text parses or is refused with a message; a preset that parses and
// whose settings build is written back as the host writes a chain, and that text parses to the same modules
// and the same settings blocks, and writes back to itself.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/refhost/preset.h"

namespace {

// A new instance's block as the record table describes it (a folder the instance decides stays empty).
std::vector<uint8_t> defaultBlock(const RecordLayout& layout) {
    std::vector<uint8_t> empty;
    std::vector<std::pair<size_t, FieldValue>> defaults;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldSpec& field = layout.fields[i];
        const size_t bytes = field.type == FieldType::Text ? 1 : field.type == FieldType::FixedText ? field.width : 4;
        empty.resize(empty.size() + bytes, 0);
        FieldValue value;
        std::string why;
        if (field.defaultValue != nullptr) {
            FUZZ_CHECK(parseFieldValue(field, field.defaultValue, &value, &why));
            defaults.emplace_back(i, value);
        }
    }
    std::vector<uint8_t> block;
    std::string why;
    FUZZ_CHECK(applyFields(layout, empty, defaults, &block, &why));
    return block;
}

// The block each effect loads, built on the defaults of its module's table (16 zero bytes for a module the
// host has no table for). False when the preset cannot be loaded.
bool settingsBlocks(const Preset& preset, std::vector<std::vector<uint8_t>>* blocks) {
    blocks->clear();
    for (const PresetEffect& effect : preset.effects) {
        const RecordLayout* layout = layoutForModuleFile(effect.module);
        const std::vector<uint8_t> base = layout != nullptr ? defaultBlock(*layout) : std::vector<uint8_t>(16, 0);
        std::vector<uint8_t> block;
        std::string error;
        if (!presetSettingsBlock(effect, preset.fileName, layout, base, &block, &error)) {
            FUZZ_CHECK(!error.empty());
            return false;
        }
        blocks->push_back(std::move(block));
    }
    return true;
}

std::string written(const Preset& preset, const std::vector<std::vector<uint8_t>>& blocks) {
    std::string text;
    for (size_t i = 0; i < preset.effects.size(); ++i) {
        const RecordLayout* layout = layoutForModuleFile(preset.effects[i].module);
        const std::vector<uint8_t> defaults = layout != nullptr ? defaultBlock(*layout) : std::vector<uint8_t>(16, 0);
        text += "\n" + presetSection(preset.effects[i].module, "", layout, blocks[i], defaults);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Preset preset;
    std::string error;
    if (!parsePreset(text, "fuzz.preset", &preset, &error)) {
        FUZZ_CHECK(error.rfind("fuzz.preset:", 0) == 0);
        return 0;
    }
    std::vector<std::vector<uint8_t>> blocks;
    if (!settingsBlocks(preset, &blocks)) {
        return 0;
    }
    const std::string rewritten = written(preset, blocks);
    Preset again;
    FUZZ_CHECK(parsePreset(rewritten, "fuzz.preset", &again, &error));
    FUZZ_CHECK(again.effects.size() == preset.effects.size());
    for (size_t i = 0; i < preset.effects.size(); ++i) {
        FUZZ_CHECK(again.effects[i].module == preset.effects[i].module);
    }
    std::vector<std::vector<uint8_t>> blocksAgain;
    FUZZ_CHECK(settingsBlocks(again, &blocksAgain));
    FUZZ_CHECK(blocksAgain == blocks);
    FUZZ_CHECK(written(again, blocksAgain) == rewritten);
    return 0;
}
