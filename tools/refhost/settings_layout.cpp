/*
 * Turns settings records into named, typed fields and back. The records' descriptions become
 * layouts once, on first use, and the lookups, the decoder and the writer all work from those
 * tables. A preset's text becomes a FieldValue in parseFieldValue, and applyFields puts such
 * values into a block that decodeRecord has first accepted as whole. formatFieldValue goes the
 * other way, and also spells the defaults while the layouts are being built.
 */
#include "tools/refhost/settings_layout.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include "aviplayer/avi_player_settings.h"
#include "buffer/buffer_settings_record.h"
#include "host/little_endian.h"
#include "plasma/plasma_settings_record.h"

namespace {

// The sizes are compared first because std::equal takes the length from `a` alone. The casts
// matter too: tolower is undefined for a negative char.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The spellings that FieldSpec points at (defaults, help with value names): kept for the program's life.
const char* keptText(std::string text) {
    // A deque does not move its elements when it grows at the end, so pointers handed out earlier
    // stay good; a vector could move short strings and leave them dangling. The calls come from
    // the one-time building of the layouts, so no lock is needed.
    static std::deque<std::string> kept;
    return kept.emplace_back(std::move(text)).c_str();
}

RecordLayout layoutOf(const RecordDescription& record) {
    RecordLayout layout{record.moduleFile, record.effectId, record.fixedSize, {}};
    for (const RecordField* described = record.fields; described != record.fields + record.fieldCount; ++described) {
        // The default starts as null because formatFieldValue needs the field's type before it can
        // spell one.
        FieldSpec field{described->name, described->type, described->offset, described->width, nullptr,
                        described->meaning, described->exclusiveGroup};
        const bool isText = field.type == FieldType::FixedText || field.type == FieldType::Text;
        // Numbers get a default in every case, a text just when its description has one; otherwise
        // the null stays and tells readers that a new instance decides.
        if (!isText || described->defaultText != nullptr) {
            FieldValue value;
            value.number = described->defaultNumber;
            value.text = isText ? described->defaultText : "";
            field.defaultValue = keptText(formatFieldValue(field, value));
        }
        if (described->exclusiveGroup != nullptr) {
            field.meaning = keptText(std::string(described->meaning) + "; on turns the other " +
                                     described->exclusiveGroup + " flags off");
        }
        // Built from the description's own meaning, so for a field that also has a group this text
        // replaces the one about the other flags. A meaning "mode" with the names "add" and "max"
        // gives "mode, 0 to 1: 0 add, 1 max".
        if (described->valueNames != nullptr) {
            // The range first, as every numeric field's help gives it ("LOW to HIGH"), then each value's name.
            std::string help = std::string(described->meaning) + (*described->meaning ? ", " : "") + "0 to " +
                               std::to_string(described->valueNameCount - 1) + ":";
            for (size_t i = 0; i < described->valueNameCount; ++i) {
                help += (i == 0 ? " " : ", ") + std::to_string(i) + " " + described->valueNames[i];
            }
            field.meaning = keptText(help);
        }
        layout.fields.push_back(field);
    }
    return layout;
}

std::vector<RecordLayout> makeLayouts() {
    return {layoutOf(kPlayerRecord), layoutOf(kPlasmaRecord), layoutOf(kBufferBlendRecord)};
}

// Strips the outer quotes and resolves the escapes. `out` may hold the first part of the text when
// this fails, so it counts only after true.
bool parseQuoted(const std::string& text, std::string* out, std::string* why) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        *why = "expected a \"quoted\" text";
        return false;
    }
    out->clear();
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            *why = "a quote inside the text must be written \\\"";
            return false;
        }
        if (c == '\\') {
            // The last character is the closing quote, so a backslash right before it has nothing
            // to escape. In the four characters "a\" it stands at index 2, and 2 + 2 reaches the
            // size.
            if (i + 2 >= text.size()) {
                *why = "the text ends in a lone \\";
                return false;
            }
            const char next = text[++i];
            if (next == 'x') {
                // `i` is now at the x, and both digits must lie before the closing quote: in
                // "\x41" the size is 6 and the x is at 2, so 2 + 3 still falls inside.
                if (i + 3 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                    !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    *why = "\\x needs two hex digits";
                    return false;
                }
                // Cut to two characters, as strtol would otherwise take in hex digits that belong
                // to the text: \x414 is the letter A followed by a 4.
                c = static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else if (next == '\\' || next == '"') {
                c = next;
            } else {
                *why = std::string("unknown escape \\") + next + " (write a backslash as \\\\)";
                return false;
            }
        }
        out->push_back(c);
    }
    return true;
}

// Decimal with an optional sign, or 0x hex; the whole text must be the number.
bool parseInteger(const std::string& text, int64_t* value) {
    if (text.empty()) {
        return false;
    }
    // A bare "0x" is too short to count as hex; it goes on as decimal, where strtoll stops at the
    // x and the text is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = text.c_str() + (hex ? 2 : 0);
    // strtoll skips leading spaces, so the first character is checked here to refuse " 5"; the hex
    // test below likewise refuses a space or a sign after 0x.
    if (!hex && !(std::isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-' || digits[0] == '+')) {
        return false;
    }
    if (hex && !std::isxdigit(static_cast<unsigned char>(digits[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(digits, &end, hex ? 16 : 10);
    // Text left over means it was not all a number. A lone "-" ends here as well, since strtoll
    // then converts nothing and `end` stays at the sign.
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    *value = parsed;
    // Hex is limited to 32 bits here; a decimal may still be any 64-bit value, so callers must
    // check its range.
    return !hex || parsed <= 0xFFFFFFFFll;
}

}  // namespace

const FieldSpec* RecordLayout::field(const std::string& name) const {
    for (const FieldSpec& spec : fields) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

// The list is built on the first call and not changed afterwards, so the layout and field pointers
// that the lookups return can be kept.
const std::vector<RecordLayout>& knownLayouts() {
    static const std::vector<RecordLayout> layouts = makeLayouts();
    return layouts;
}

const RecordLayout* layoutForModuleFile(const std::string& path) {
    // Either slash ends a folder, so "mods\PLASMA.APE" and "mods/PLASMA.APE" are both looked up as
    // "PLASMA.APE".
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const RecordLayout& layout : knownLayouts()) {
        if (equalIgnoringCase(name, layout.moduleFile)) {
            return &layout;
        }
    }
    return nullptr;
}

// Unlike file names, effect ids must match in letter case too.
const RecordLayout* layoutForEffectId(const std::string& effectId) {
    for (const RecordLayout& layout : knownLayouts()) {
        if (effectId == layout.effectId) {
            return &layout;
        }
    }
    return nullptr;
}

// The value is reset first and may be partly filled on failure, so callers should use it only
// after true.
bool parseFieldValue(const FieldSpec& field, const std::string& text, FieldValue* value, std::string* why) {
    *value = {};
    switch (field.type) {
        case FieldType::Flag:
        case FieldType::Int32: {
            // The words are tried before the number and must be in lower case. A flag may also be
            // given as an integer, which is kept as written, so 2 stays 2.
            if (field.type == FieldType::Flag) {
                for (const char* on : {"on", "true", "yes"}) {
                    if (text == on) {
                        value->number = 1;
                        return true;
                    }
                }
                for (const char* off : {"off", "false", "no"}) {
                    if (text == off) {
                        value->number = 0;
                        return true;
                    }
                }
            }
            int64_t number = 0;
            const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
            if (!parseInteger(text, &number)) {
                *why = "expected an integer";
                return false;
            }
            if (hex) {
                // 0xFFFFFFFF becomes -1 and passes the range check below, while the decimal
                // 4294967295 is refused there.
                number = static_cast<int32_t>(static_cast<uint32_t>(number));  // hex gives the bit pattern
            }
            if (number < INT32_MIN || number > INT32_MAX) {
                *why = "does not fit a signed 32-bit integer";
                return false;
            }
            value->number = number;
            return true;
        }
        case FieldType::Color: {
            int64_t number = 0;
            if (!parseInteger(text, &number)) {
                *why = "expected a colour such as 0xFF8000";
                return false;
            }
            // Hex has already been held to 32 bits, so this catches negative numbers and large
            // decimals.
            if (number < 0 || number > 0xFFFFFFFFll) {
                *why = "does not fit 32 bits";
                return false;
            }
            value->number = number;
            return true;
        }
        case FieldType::FixedText:
        case FieldType::Text: {
            if (!parseQuoted(text, &value->text, why)) {
                return false;
            }
            // A FixedText needs one of its bytes for the closing zero, so a width of 16 takes 15
            // characters. A Text's width counts characters alone, its zero being added when the
            // block is written.
            const size_t longest = field.type == FieldType::FixedText ? field.width - 1 : field.width;
            if (value->text.size() > longest) {
                *why = "longer than " + std::to_string(longest) + " characters";
                return false;
            }
            // The escape \x00 can put one in. In a block it would end the text early, and in a
            // record with texts the fields after it would be read from the wrong place.
            if (value->text.find('\0') != std::string::npos) {
                *why = "a text cannot hold a zero byte";
                return false;
            }
            return true;
        }
    }
    return false;
}

// Writes spellings that parseFieldValue reads back to the same value; a flag comes out as its
// number, not as a word.
std::string formatFieldValue(const FieldSpec& field, const FieldValue& value) {
    char number[32];
    switch (field.type) {
        case FieldType::Flag:
        case FieldType::Int32:
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value.number));
            return number;
        case FieldType::Color:
            // Six digits suffice while the top byte is zero, as in 0xFF8000; otherwise all eight
            // are written, as in 0x80FF8000.
            std::snprintf(number, sizeof number, value.number > 0xFFFFFF ? "0x%08llX" : "0x%06llX",
                          static_cast<long long>(value.number));
            return number;
        case FieldType::FixedText:
        case FieldType::Text: {
            std::string quoted = "\"";
            for (const char c : value.text) {
                const unsigned char byte = static_cast<unsigned char>(c);
                if (c == '"' || c == '\\') {
                    quoted += '\\';
                    quoted += c;
                } else if (byte < 0x20 || byte >= 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                    quoted += escape;
                } else {
                    quoted += c;
                }
            }
            return quoted + "\"";
        }
    }
    return {};
}

// Walks the fields with a running position, `at`. The values are complete only when this returns
// true, as a failure part way leaves the later ones at their defaults.
bool decodeRecord(const RecordLayout& layout, const std::vector<uint8_t>& block, std::vector<FieldValue>* values) {
    values->assign(layout.fields.size(), {});
    size_t at = 0;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldSpec& field = layout.fields[i];
        // A known offset moves the position; a field with -1 starts where the one before it ended.
        if (field.offset >= 0) {
            at = static_cast<size_t>(field.offset);
        }
        FieldValue& value = (*values)[i];
        switch (field.type) {
            case FieldType::Flag:
            case FieldType::Int32:
            case FieldType::Color: {
                if (at + 4 > block.size()) {
                    return false;
                }
                const uint32_t bits = readLittleEndian32(block.data() + at);
                // The same four FF bytes read as -1 in an Int32 and as 4294967295 in a Color.
                value.number = field.type == FieldType::Color ? static_cast<int64_t>(bits)
                                                              : static_cast<int64_t>(static_cast<int32_t>(bits));
                at += 4;
                break;
            }
            case FieldType::FixedText: {
                if (at + field.width > block.size()) {
                    return false;
                }
                const char* start = reinterpret_cast<const char*>(block.data() + at);
                // A text that fills its whole width without a zero is taken at full width, with no
                // read beyond the field.
                value.text.assign(start, strnlen(start, field.width));
                at += field.width;
                break;
            }
            case FieldType::Text: {
                // The position may lie past the end of a short block, where forming the iterator
                // would be undefined; held to the end, the search finds nothing and the block is
                // refused.
                const auto end = std::find(block.begin() + std::min(at, block.size()), block.end(), 0);
                if (end == block.end()) {
                    return false;
                }
                value.text.assign(block.begin() + at, end);
                // Steps over the zero: "ab" at 8 has its zero at 10, so the next field starts at
                // 11.
                at = static_cast<size_t>(end - block.begin()) + 1;
                break;
            }
        }
    }
    // A record with texts must end exactly at its last field. For a fixed one the total size
    // decides, so bytes that no field describes are allowed.
    return layout.fixedSize == 0 ? at == block.size() : block.size() == static_cast<size_t>(layout.fixedSize);
}

namespace {

// The changes in order, each flag turned on followed by the other flags of its group turned off, so that a
// group stays one choice: the last flag named on wins.
using FieldChanges = std::vector<std::pair<size_t, FieldValue>>;

// With flags A and B in one group, turning on A and then B gives A=1, B=0, B=1, A=0, which leaves
// B on. Turning a flag off adds nothing, so a group may end with no flag on.
FieldChanges withExclusiveChoices(const RecordLayout& layout, const FieldChanges& changes) {
    FieldChanges applied;
    for (const auto& change : changes) {
        applied.push_back(change);
        const FieldSpec& field = layout.fields[change.first];
        if (field.exclusiveGroup == nullptr || change.second.number == 0) {
            continue;
        }
        for (size_t other = 0; other < layout.fields.size(); ++other) {
            const char* group = layout.fields[other].exclusiveGroup;
            if (other != change.first && group != nullptr && std::strcmp(group, field.exclusiveGroup) == 0) {
                applied.emplace_back(other, FieldValue{});
            }
        }
    }
    return applied;
}

}  // namespace

bool applyFields(const RecordLayout& layout, const std::vector<uint8_t>& base,
                 const std::vector<std::pair<size_t, FieldValue>>& changes, std::vector<uint8_t>* block,
                 std::string* why) {
    std::vector<FieldValue> values;
    // For a fixed record this is the check that makes the patching below stay inside the block;
    // the decoded values themselves serve the records with texts.
    if (!decodeRecord(layout, base, &values)) {
        *why = "the module's settings block (" + std::to_string(base.size()) +
               " bytes) is not the record this host knows; use a raw block";
        return false;
    }
    const FieldChanges applied = withExclusiveChoices(layout, changes);
    for (const auto& [index, value] : applied) {
        values[index] = value;
    }
    if (layout.fixedSize > 0) {
        *block = base;
        for (const auto& [index, value] : applied) {
            const FieldSpec& field = layout.fields[index];
            // The offset is used as it is, so each field of a fixed record needs a real one, not
            // -1.
            uint8_t* at = block->data() + field.offset;
            if (field.type == FieldType::FixedText) {
                // Cleared first, so that no tail of a longer old text stays behind the new one.
                std::memset(at, 0, field.width);
                std::memcpy(at, value.text.data(), value.text.size());
            } else {
                writeLittleEndian32(at, static_cast<uint32_t>(value.number));
            }
        }
        return true;
    }
    // Offsets play no part here: the fields are written one after another, so the layout must list
    // them in byte order and without gaps. `base` is already decoded, so clearing `block` does no
    // harm even if both are the same vector.
    block->clear();
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldSpec& field = layout.fields[i];
        if (field.type == FieldType::Text) {
            block->insert(block->end(), values[i].text.begin(), values[i].text.end());
            block->push_back(0);
        } else if (field.type == FieldType::FixedText) {
            const size_t at = block->size();
            // The new bytes are zero, which gives the text its padding and closing zero.
            block->resize(at + field.width, 0);
            std::memcpy(block->data() + at, values[i].text.data(), values[i].text.size());
        } else {
            uint8_t bytes[4];
            writeLittleEndian32(bytes, static_cast<uint32_t>(values[i].number));
            block->insert(block->end(), bytes, bytes + 4);
        }
    }
    return true;
}
