/*
 * Goes through a chain's effects in order, decodes the settings asked of each into values that
 * stand parallel to its layout's fields, and turns doubtful ones into warning lines. One check
 * finds the clip player's fields by name and compares them with the disk; the other reads a
 * number's permitted range out of the field's description text. Both append to one list, clip
 * findings before range findings. An effect without a layout, or whose block does not decode, adds
 * nothing.
 */
#include "tools/fxhost/silent_output_checks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

#include "tools/refhost/preset_chain.h"

namespace {

namespace fs = std::filesystem;

std::string lowered(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Clip names compare as the platform's file names do.
bool sameClipName(const std::string& a, const std::string& b) {
#ifdef _WIN32
    return lowered(a) == lowered(b);
#else
    return a == b;
#endif
}

// The player's clips: the folder's entries whose names end in ".avi" in any letter case.
std::vector<std::string> clipsIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code forms a folder that cannot be read gives an empty list instead of an
    // exception, and a failure midway keeps the names found so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The length test keeps substr in range and passes over a file called just ".avi".
        if (name.size() > 4 && lowered(name.substr(name.size() - 4)) == ".avi") names.push_back(name);
    }
    return names;
}

const FieldValue* valueOf(const RecordLayout& layout, const std::vector<FieldValue>& values, const char* name) {
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        // The pointer leads into the caller's vector and holds only as long as that is left
        // unchanged.
        if (std::string(layout.fields[i].name) == name) return &values[i];
    }
    return nullptr;
}

void checkRanges(const RecordLayout& layout, const std::vector<FieldValue>& values, const std::string& effect,
                 std::vector<std::string>* warnings) {
    // The range as the description spells it: "LOW to HIGH".
    static const std::regex range("(-?[0-9]+) to (-?[0-9]+)");
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldSpec& field = layout.fields[i];
        std::cmatch bounds;
        // A description without a range leaves its field unchecked. With "0 to 255" in the text,
        // low is 0 and high 255: both ends pass, while 256 and -1 are reported.
        if (field.type != FieldType::Int32 || !std::regex_search(field.meaning, bounds, range)) continue;
        const int64_t low = std::stoll(bounds[1].str()), high = std::stoll(bounds[2].str());
        if (values[i].number < low || values[i].number > high) {
            warnings->push_back(effect + ": " + field.name + " = " + std::to_string(values[i].number) +
                                " is outside " + bounds[0].str());
        }
    }
}

void checkClips(const RecordLayout& layout, const std::vector<FieldValue>& values, const std::string& modulePath,
                const std::string& effect, std::vector<std::string>* warnings) {
    const FieldValue* enabled = valueOf(layout, values, "enabled");
    const FieldValue* folderValue = valueOf(layout, values, "clipFolder");
    const FieldValue* clipName = valueOf(layout, values, "clipName");
    // Having all three fields is what marks a layout as a clip player; other effects leave here.
    if (enabled == nullptr || folderValue == nullptr || clipName == nullptr) return;
    // A disabled player gets this one line, since its folder and clip make no difference then.
    if (enabled->number == 0) {
        warnings->push_back(effect + ": the player is disabled (enabled = 0), so it draws nothing");
        return;
    }
    // An empty folder is the module's own.
    const std::string folder = folderValue->text.empty() ? fs::path(modulePath).parent_path().string() : folderValue->text;
    std::error_code error;
    // A relative folder is taken from the current directory; the warning shows the resolved path,
    // so the user sees where that led.
    const fs::path lookedIn = fs::absolute(folder, error).lexically_normal();
    if (!fs::is_directory(lookedIn, error)) {
        warnings->push_back(effect + ": the clip folder \"" + folder + "\" does not exist (looked for " +
                            lookedIn.string() + ")");
        return;
    }
    // An empty clip name passes as soon as the folder holds a clip; a given one must match a whole
    // entry name, extension included.
    const std::vector<std::string> clips = clipsIn(lookedIn);
    if (clips.empty()) {
        warnings->push_back(effect + ": the clip folder " + lookedIn.string() + " holds no clips (*.avi)");
    } else if (!clipName->text.empty() &&
               std::none_of(clips.begin(), clips.end(),
                            [&](const std::string& clip) { return sameClipName(clip, clipName->text); })) {
        warnings->push_back(effect + ": the clip \"" + clipName->text + "\" is not in the clip folder " +
                            lookedIn.string());
    }
}

}  // namespace

std::vector<std::string> silentOutputWarnings(EffectChain& chain) {
    std::vector<std::string> warnings;
    for (size_t i = 0; i < chain.size(); ++i) {
        const RecordLayout* layout = instanceLayout(chain, i);
        std::vector<FieldValue> values;
        if (layout == nullptr || !decodeRecord(*layout, chain.askedSettings(i), &values)) continue;
        // Effects are counted from 1 for the reader, so index 0 becomes "effect 1".
        const std::string effect = "effect " + std::to_string(i + 1) + " (" + chain.name(i) + ")";
        checkClips(*layout, values, chain.path(i), effect, &warnings);
        checkRanges(*layout, values, effect, &warnings);
    }
    return warnings;
}
