#include "tools/refhost/loaded_module.h"

#include <cstring>

std::string EffectModule::effectId() const {
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    factory_(buffer);
    return buffer;
}

void HostedEffect::loadSettings(const std::vector<unsigned char>& block) {
    std::vector<unsigned char> copy = block;  // the module may keep no pointer into it, but may read all of it
    loadSettings(copy.data(), static_cast<int>(copy.size()));
}

std::vector<unsigned char> HostedEffect::saveSettings() {
    std::vector<unsigned char> buffer(kSettingsBufferBytes, 0);
    const int length = saveSettingsInto(buffer.data());
    buffer.resize(length > 0 && length <= kSettingsBufferBytes ? static_cast<size_t>(length) : 0);
    return buffer;
}
