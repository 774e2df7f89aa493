// Presets to chains and back.
#pragma once

#include <string>

#include "tools/refhost/effect_chain.h"
#include "tools/refhost/preset.h"

// The file a section's module name means: an absolute path as it stands, a name with a folder relative to the
// preset's folder, a bare file name inside `moduleFolder` (the preset's folder when that is empty).
std::string resolveModulePath(const std::string& name, const std::string& presetFolder, const std::string& moduleFolder);

// The field table of the chain's instance `index` (by its module's file name, else its effect id); null when
// this host has none.
const RecordLayout* instanceLayout(const EffectChain& chain, size_t index);

// Appends every effect of the preset to the chain, each with its settings loaded; a relative clip folder is
// taken relative to the preset's folder, like a module name with a folder. Every module is loaded and
// every block built before any instance loads settings; false with `error` set on the first fault.
bool appendPreset(const Preset& preset, const std::string& moduleFolder, EffectChain* chain, std::string* error);

// The chain's settings, from each instance's saveSettings, as a preset that rebuilds the same blocks.
std::string chainAsPreset(EffectChain& chain);
