/*
 * Converts between preset text and the settings blocks that effects load. Reading has two stages:
 * parsePreset splits the text into sections and keeps field values as text, then
 * presetSettingsBlock parses those values against the module's record layout and writes them over
 * a block. Writing goes the other way in presetSection, which spells a block as named fields only
 * if they rebuild it byte for byte, and otherwise as hex. What the writing side produces has to
 * stay within what parsePreset accepts.
 */
#include "tools/refhost/preset.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "tools/refhost/read_file.h"

namespace {

// The carriage return counts as blank so that files with CRLF line ends read the same:
// std::getline removes only the line feed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string located(const std::string& fileName, int line, const std::string& message) {
    return fileName + ":" + std::to_string(line) + ": " + message;
}

// Appends the hex bytes of `text` ("00 ff 1A2b"); false on anything else.
bool appendHexBytes(const std::string& text, std::vector<uint8_t>* block) {
    // The bytes are collected apart and appended at the end, so that a failure leaves `block`
    // untouched. parsePreset relies on this when it tries a line as a continuation and then reads
    // it as something else.
    std::vector<uint8_t> bytes;
    std::istringstream tokens(text);
    std::string token;
    while (tokens >> token) {
        // Bytes may be written together, but each needs both digits: "001a" gives 00 and 1a, while
        // "1" or "001" is refused.
        if (token.size() % 2 != 0) {
            return false;
        }
        for (size_t i = 0; i < token.size(); i += 2) {
            // Both digits are checked before std::stoi sees them, because it would read "1g" as 1,
            // accept a sign, and throw where it finds no digit.
            if (!std::isxdigit(static_cast<unsigned char>(token[i])) ||
                !std::isxdigit(static_cast<unsigned char>(token[i + 1]))) {
                return false;
            }
            bytes.push_back(static_cast<uint8_t>(std::stoi(token.substr(i, 2), nullptr, 16)));
        }
    }
    block->insert(block->end(), bytes.begin(), bytes.end());
    return true;
}

// The value part of "name = value  # comment": a quoted text ends at its closing quote.
bool splitValue(const std::string& rest, std::string* value, std::string* why) {
    const std::string text = trim(rest);
    size_t end = text.size();
    if (!text.empty() && text[0] == '"') {
        size_t i = 1;
        // A backslash takes the next character with it, so \" does not end the text. After a final
        // backslash `i` lands beyond the end, which is why the test below is >= and not ==.
        while (i < text.size() && text[i] != '"') {
            i += text[i] == '\\' ? 2 : 1;
        }
        if (i >= text.size()) {
            *why = "the quoted text has no closing quote";
            return false;
        }
        // `end` is one past the closing quote: the value keeps its quotes, and a '#' between them
        // is text, not a comment.
        end = i + 1;
        const std::string after = trim(text.substr(end));
        if (!after.empty() && after[0] != '#') {
            *why = "unexpected text after the closing quote";
            return false;
        }
    } else {
        // Without a '#' this is npos and the whole text is taken. "0xFF8000 # orange" gives
        // "0xFF8000", and an empty text passes as an empty value.
        end = text.find('#');
        if (end == 0) {
            *why = "no value: '#' starts a comment (write colours as 0xFF0000)";
            return false;
        }
    }
    *value = trim(text.substr(0, end));
    return true;
}

}  // namespace

bool parsePreset(const std::string& text, const std::string& fileName, Preset* preset, std::string* error) {
    preset->fileName = fileName;
    // Sections are added as they are read, so after a failure the preset holds those before the
    // fault.
    preset->effects.clear();
    std::istringstream lines(text);
    std::string raw;
    int lineNumber = 0;
    bool continuingBlock = false;
    while (std::getline(lines, raw)) {
        ++lineNumber;
        const std::string line = trim(raw);
        const bool indented = !raw.empty() && isBlank(raw[0]);
        if (line.empty() || line[0] == '#') {
            // A comment line leaves a hex block open for more lines; a blank line ends it.
            continuingBlock = continuingBlock && !line.empty();
            continue;
        }
        // An indented line that is not all hex falls through and is read as an ordinary line, so
        // fields may be indented even right after a block.
        if (continuingBlock && indented && appendHexBytes(line.substr(0, line.find('#')), &preset->effects.back().block)) {
            continue;
        }
        continuingBlock = false;
        if (line[0] == '[') {
            // A comment may follow the section; a '#' before its first ']' is part of the module's file name.
            const size_t close = line.find(']');
            const std::string header =
                trim(line.substr(0, close == std::string::npos ? std::string::npos : line.find('#', close)));
            // The length is tested before header[7] is read. "[effect ]", nine characters long,
            // passes here and is reported below as naming no module.
            if (header.back() != ']' || header.compare(0, 7, "[effect") != 0 || header.size() < 9 || !isBlank(header[7])) {
                *error = located(fileName, lineNumber, "expected a section [effect MODULE]");
                return false;
            }
            // Eight characters precede the name and one follows it: "[effect plasma.ape]" has 19,
            // which leaves 10 for "plasma.ape". Blanks are trimmed before the quotes come off, so
            // blanks inside quotes stay part of the name.
            std::string module = trim(header.substr(8, header.size() - 9));
            if (module.size() >= 2 && module.front() == '"' && module.back() == '"') {
                module = module.substr(1, module.size() - 2);
            }
            if (module.empty()) {
                *error = located(fileName, lineNumber, "the section names no module");
                return false;
            }
            PresetEffect effect;
            effect.module = module;
            effect.line = lineNumber;
            preset->effects.push_back(std::move(effect));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *error = located(fileName, lineNumber, "expected name = value, a [effect MODULE] section or a # comment");
            return false;
        }
        const std::string name = trim(line.substr(0, equals));
        if (preset->effects.empty()) {
            *error = located(fileName, lineNumber, "field '" + name + "' comes before any [effect MODULE] section");
            return false;
        }
        PresetEffect& effect = preset->effects.back();
        if (name == "block") {
            if (effect.hasBlock) {
                *error = located(fileName, lineNumber, "field 'block': given twice for this effect");
                return false;
            }
            // The name is exactly "block", so a '#' can only come after the '='. In "block = 01 00
            // # x" they are at 14 and 6, which leaves the 7 characters " 01 00 ". Without a '#'
            // the count is huge and substr stops at the end of the line.
            const std::string hex = trim(line.substr(equals + 1, line.find('#') - equals - 1));
            if (!appendHexBytes(hex, &effect.block)) {
                *error = located(fileName, lineNumber, "field 'block': expected hex bytes such as 00 ff 1a");
                return false;
            }
            // Set even when no bytes follow the '=': they may come on the indented lines below,
            // and an empty block still counts as given.
            effect.hasBlock = true;
            continuingBlock = true;
            continue;
        }
        PresetField field;
        field.name = name;
        field.line = lineNumber;
        std::string why;
        if (name.empty() || !splitValue(line.substr(equals + 1), &field.value, &why)) {
            *error = located(fileName, lineNumber, "field '" + name + "': " + (name.empty() ? "no name" : why));
            return false;
        }
        for (const PresetField& earlier : effect.fields) {
            if (earlier.name == name) {
                *error = located(fileName, lineNumber,
                                 "field '" + name + "': given twice (first on line " + std::to_string(earlier.line) + ")");
                return false;
            }
        }
        effect.fields.push_back(std::move(field));
    }
    return true;
}

bool readPreset(const std::string& path, Preset* preset, std::string* error) {
    std::string text;
    std::string why;
    if (!readWholeFile(path, kMaxPresetBytes, &text, &why)) {
        *error = path + ": cannot read the preset: " + why;
        return false;
    }
    return parsePreset(text, path, preset, error);
}

bool presetSettingsBlock(const PresetEffect& effect, const std::string& fileName, const RecordLayout* layout,
                         const std::vector<uint8_t>& base, std::vector<uint8_t>* block, std::string* error) {
    *block = effect.hasBlock ? effect.block : base;
    // Without named fields no layout is needed, so a raw block works for a module whose record is
    // unknown.
    if (effect.fields.empty()) {
        return true;
    }
    if (layout == nullptr) {
        const PresetField& field = effect.fields.front();
        *error = located(fileName, field.line, "field '" + field.name + "': " + effect.module +
                                                   " has no known fields; give its settings as block = hex bytes");
        return false;
    }
    std::vector<std::pair<size_t, FieldValue>> changes;
    for (const PresetField& named : effect.fields) {
        const FieldSpec* field = layout->field(named.name);
        if (field == nullptr) {
            std::string known;
            for (const FieldSpec& spec : layout->fields) {
                known += (known.empty() ? "" : ", ") + std::string(spec.name);
            }
            *error = located(fileName, named.line, "field '" + named.name + "': no such field in " + effect.module +
                                                       " (known: " + known + ")");
            return false;
        }
        FieldValue value;
        std::string why;
        if (!parseFieldValue(*field, named.value, &value, &why)) {
            *error = located(fileName, named.line, "field '" + named.name + "': " + why + ": " + named.value);
            return false;
        }
        // The pointer becomes an index into the layout's fields, which holds only while field()
        // returns an element of that same vector.
        changes.emplace_back(static_cast<size_t>(field - layout->fields.data()), value);
    }
    std::string why;
    // applyFields reads the old block and writes the new one into `block`, so the source has to be
    // a copy.
    const std::vector<uint8_t> start = *block;
    // The changes are applied together and a failure is not tied to one of them, so the message
    // points at the first field.
    if (!applyFields(*layout, start, changes, block, &why)) {
        *error = located(fileName, effect.fields.front().line, "field '" + effect.fields.front().name + "': " + why);
        return false;
    }
    return true;
}

// Writes 16 bytes to a line. Further lines start with blanks, which is what makes parsePreset take
// them as part of the block. An empty block gives "block =", which reads back as an empty block.
std::string hexBlockLines(const std::vector<uint8_t>& block) {
    std::string text = "block =";
    for (size_t i = 0; i < block.size(); ++i) {
        char byte[4];
        // Two digits even for small values: appendHexBytes refuses a token with an odd number of
        // digits.
        std::snprintf(byte, sizeof byte, "%02x", block[i]);
        text += (i > 0 && i % 16 == 0) ? "\n       " : " ";
        text += byte;
    }
    return text + "\n";
}

std::string presetSection(const std::string& module, const std::string& displayName, const RecordLayout* layout,
                          const std::vector<uint8_t>& block, const std::vector<uint8_t>& defaults) {
    // Reading trims blanks around the name and takes one pair of quotes off it: such names are quoted.
    const bool quoted = !module.empty() && (isBlank(module.front()) || isBlank(module.back()) ||
                                            (module.size() >= 2 && module.front() == '"' && module.back() == '"'));
    std::string text = "[effect " + (quoted ? '"' + module + '"' : module) + "]\n";
    if (!displayName.empty()) {
        text += "# " + displayName + "\n";
    }
    std::vector<FieldValue> values, defaultValues;
    if (layout != nullptr && decodeRecord(*layout, block, &values) && decodeRecord(*layout, defaults, &defaultValues)) {
        std::vector<std::pair<size_t, FieldValue>> changes;
        for (size_t i = 0; i < values.size(); ++i) {
            if (!(values[i] == defaultValues[i])) {
                changes.emplace_back(i, values[i]);
            }
        }
        std::vector<uint8_t> rebuilt;
        std::string why;
        // Repeats what loading the section would do, starting from the defaults. If the result
        // differs in a single byte, for instance one that no field covers, the fields would lose
        // something and the hex form is used.
        if (applyFields(*layout, defaults, changes, &rebuilt, &why) && rebuilt == block) {
            for (size_t i = 0; i < values.size(); ++i) {
                const FieldSpec& field = layout->fields[i];
                // Fields at their default are written as comments: loading gives them anyway, and
                // a person editing the file sees what can be set.
                const bool isDefault = values[i] == defaultValues[i];
                text += std::string(isDefault ? "# " : "") + field.name + " = " + formatFieldValue(field, values[i]) + "\n";
            }
            return text;
        }
    }
    return text + hexBlockLines(block);
}
