/*
 * Builds a running chain of effects from a parsed preset and writes a chain back as preset text.
 * appendPreset works in three passes: it appends the modules, then builds each settings block from
 * what the new instance saves, then loads the blocks. A bad field is therefore found before any of
 * the preset's settings are loaded. Module names and clip folders are resolved against the
 * preset's folder or the module folder.
 */
#include "tools/refhost/preset_chain.h"

#include <filesystem>

namespace {

// Accepts both Unix and Windows forms on either platform. A colon as second character is enough,
// so "C:clips" counts as absolute.
bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

// Keeps the final slash: "presets/a.txt" gives "presets/", and a bare "a.txt" gives an empty
// folder, which joined() leaves out.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    const char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

// A layout found by the module's file name wins; the id the module reports is asked for only when
// there is none.
const RecordLayout* layoutOf(const EffectModule& module, const std::string& path) {
    const RecordLayout* byFile = layoutForModuleFile(path);
    return byFile != nullptr ? byFile : layoutForEffectId(module.effectId());
}

// The preset's effect with a relative clip folder taken from the preset's folder, as an absolute path, so that
// the preset plays the same clips from wherever fxhost runs and a saved copy of the chain reads back the same.
PresetEffect withPresetRelativeFolders(const PresetEffect& effect, const std::string& presetFolder,
                                       const RecordLayout* layout) {
    PresetEffect resolved = effect;
    const FieldSpec* folderField = layout != nullptr ? layout->field("clipFolder") : nullptr;
    if (folderField == nullptr) {
        return resolved;
    }
    for (PresetField& field : resolved.fields) {
        FieldValue folder;
        std::string why;
        // A value that does not parse is reported, with its line, when the block is built.
        if (field.name != folderField->name || !parseFieldValue(*folderField, field.value, &folder, &why) ||
            folder.text.empty() || isAbsolute(folder.text)) {
            continue;
        }
        // For a preset in /p/show/, "../clips" is joined to "/p/show/../clips" and becomes
        // "/p/clips". The path is normalised as text, so the folder need not exist.
        folder.text = std::filesystem::absolute(joined(presetFolder, folder.text)).lexically_normal().string();
        // Put back as text, because presetSettingsBlock parses the field again.
        field.value = formatFieldValue(*folderField, folder);
    }
    return resolved;
}

}  // namespace

const RecordLayout* instanceLayout(const EffectChain& chain, size_t index) {
    return layoutOf(chain.module(index), chain.name(index));
}

std::string resolveModulePath(const std::string& name, const std::string& presetFolder, const std::string& moduleFolder) {
    if (isAbsolute(name)) {
        return name;
    }
    // A bare name such as "plasma.ape" is taken from the module folder if one is given. A name
    // with a slash, such as "fx/plasma.ape", always starts from the preset's folder.
    if (name.find_first_of("/\\") != std::string::npos || moduleFolder.empty()) {
        return joined(presetFolder, name);
    }
    return joined(moduleFolder, name);
}

bool appendPreset(const Preset& preset, const std::string& moduleFolder, EffectChain* chain, std::string* error) {
    // The chain may already hold effects, so effect i of this preset is instance first + i.
    const size_t first = chain->size();
    for (const PresetEffect& effect : preset.effects) {
        const std::string path = resolveModulePath(effect.module, folderOf(preset.fileName), moduleFolder);
        std::string why;
        if (chain->append(path, effect.module, &why) == nullptr) {
            *error = preset.fileName + ":" + std::to_string(effect.line) + ": effect " + effect.module + ": " + why;
            return false;
        }
    }
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < preset.effects.size(); ++i) {
        const RecordLayout* layout = layoutOf(chain->module(first + i), preset.effects[i].module);
        const PresetEffect effect = withPresetRelativeFolders(preset.effects[i], folderOf(preset.fileName), layout);
        std::vector<uint8_t> block;
        if (!presetSettingsBlock(effect, preset.fileName, layout, chain->instance(first + i).saveSettings(), &block,
                                 error)) {
            return false;
        }
        blocks.push_back(std::move(block));
    }
    for (size_t i = 0; i < preset.effects.size(); ++i) {
        const PresetEffect& effect = preset.effects[i];
        // An effect with neither block nor fields keeps the settings it was created with and gets
        // no loadSettings call.
        if (effect.hasBlock || !effect.fields.empty()) {
            chain->loadSettings(first + i, blocks[i]);
        }
    }
    return true;
}

std::string chainAsPreset(EffectChain& chain) {
    std::string text = "# fxhost preset: effects are drawn in order, each over the frame the one before left.\n";
    for (size_t i = 0; i < chain.size(); ++i) {
        const EffectModule& module = chain.module(i);
        std::vector<uint8_t> defaults;
        // The defaults come from a new instance of the same module, since the one in the chain may
        // have been changed. They stay empty if none can be created.
        if (auto fresh = module.create()) {
            defaults = fresh->saveSettings();
        }
        text += "\n" + presetSection(chain.name(i), module.displayName(), layoutOf(module, chain.name(i)),
                                     chain.instance(i).saveSettings(), defaults);
    }
    return text;
}
