// Presets: what is refused (with file, line and field), and that a saved preset rebuilds each block exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/refhost/preset.h"

namespace {

using Block = std::vector<uint8_t>;

// A new instance's block as the tables describe it; `moduleFolder` stands in for the player's own folder.
Block defaultsOf(const RecordLayout& layout, const std::string& moduleFolder = "/opt/fx/modules/") {
    // A record without a fixed size starts from the smallest one here, plasma's: two colours of
    // four bytes and two empty texts of one zero each, 10 bytes.
    Block empty(layout.fixedSize > 0 ? layout.fixedSize : 10, 0);
    std::vector<std::pair<size_t, FieldValue>> changes;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldSpec& field = layout.fields[i];
        FieldValue value;
        std::string why;
        // Defaults go through the same parser as a preset's values. A field without a default
        // takes the module folder as quoted text, unescaped, so the folder passed in must hold no
        // quote or backslash.
        EXPECT_TRUE(parseFieldValue(field, field.defaultValue ? field.defaultValue : "\"" + moduleFolder + "\"",
                                    &value, &why))
            << field.name << ": " << why;
        changes.emplace_back(i, value);
    }
    Block block;
    std::string why;
    // The fields are applied together at the end, by their index in the layout.
    EXPECT_TRUE(applyFields(layout, empty, changes, &block, &why)) << why;
    return block;
}

// Parses `text` as "test.preset" and builds the first effect's block over its module's defaults.
bool build(const std::string& text, Block* block, std::string* error) {
    Preset preset;
    // A syntax error stops here, while unknown fields and bad values are reported by
    // presetSettingsBlock below. Both fill the same error, so the tests need not care which step
    // refused.
    if (!parsePreset(text, "test.preset", &preset, error)) {
        return false;
    }
    const PresetEffect& effect = preset.effects.at(0);
    const RecordLayout* layout = layoutForModuleFile(effect.module);
    // A module without a layout gets three arbitrary bytes, which makes it visible if a raw block
    // were mixed with the base instead of replacing it.
    const Block base = layout ? defaultsOf(*layout) : Block{1, 2, 3};
    return presetSettingsBlock(effect, preset.fileName, layout, base, block, error);
}

Block roundTrip(const RecordLayout& layout, const Block& block, std::string* section) {
    // The section is written against these defaults and build() starts from the same ones. That
    // matters because fields equal to their default are saved as comments and come back from the
    // base.
    const Block defaults = defaultsOf(layout);
    *section = presetSection(layout.moduleFile, "", &layout, block, defaults);
    Block rebuilt;
    std::string error;
    EXPECT_TRUE(build(*section, &rebuilt, &error)) << error << "\n" << *section;
    return rebuilt;
}

void put32(Block& block, size_t at, uint32_t value) {
    // The lowest byte goes first, as in the records: -150 is 0xFFFFFF6A and is stored as 6A FF FF
    // FF.
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(PresetErrors, NameFileLineAndField) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[effect buffer.ape]\n\nblendMod = 3\n", "test.preset:3: field 'blendMod': no such field in buffer.ape"},
        {"[effect buffer.ape]\nblendMode = three\n", "test.preset:2: field 'blendMode': expected an integer"},
        {"[effect buffer.ape]\nblendMode = 4294967296\n", "test.preset:2: field 'blendMode': does not fit"},
        {"[effect buffer.ape]\nblendMode = 2147483648\n", "test.preset:2: field 'blendMode': does not fit"},
        {"[effect buffer.ape]\nblendMode = \"3\"\n", "test.preset:2: field 'blendMode': expected an integer"},
        {"[effect plasma.ape]\ncolor1 = -1\n", "test.preset:2: field 'color1': does not fit"},
        {"[effect plasma.ape]\ncolor1 = 0x1FFFFFFFF\n", "test.preset:2: field 'color1': expected a colour"},
        {"[effect plasma.ape]\ncoeffsX = 1,1\n", "test.preset:2: field 'coeffsX': expected a \"quoted\" text"},
        {"[effect plasma.ape]\ncoeffsX = \"1,1\n", "test.preset:2: field 'coeffsX': the quoted text has no closing"},
        {"[effect plasma.ape]\ncoeffsY = \"\\q\"\n", "test.preset:2: field 'coeffsY': unknown escape"},
        {"[effect plasma.ape]\ncoeffsY = \"\\x4\"\n", "test.preset:2: field 'coeffsY': \\x needs two hex digits"},
        {"[effect OrbAviPlayer.ape]\nclipName = \"a\" b\n",
         "test.preset:2: field 'clipName': unexpected text after the closing quote"},
        {"[effect plasma.ape]\ncoeffsX = \"a\\x00b\"\n", "test.preset:2: field 'coeffsX': a text cannot hold a zero"},
        {"[effect plasma.ape]\ncolor1 = 1\ncolor1 = 2\n", "test.preset:3: field 'color1': given twice (first on line 2)"},
        {"[effect OrbAviPlayer.ape]\nclipName = 5\n", "test.preset:2: field 'clipName': expected a \"quoted\" text"},
        {"[effect mystery.ape]\nspeed = 3\n", "test.preset:2: field 'speed': mystery.ape has no known fields"},
        {"# chain\nspeed = 3\n", "test.preset:2: field 'speed' comes before any [effect MODULE] section"},
        {"[effect buffer.ape]\nblock = 01 0g\n", "test.preset:2: field 'block': expected hex bytes"},
        {"[effect buffer.ape]\nblock = 010\n", "test.preset:2: field 'block': expected hex bytes"},
        {"[effect buffer.ape]\nblock = 01\nblock = 02\n", "test.preset:3: field 'block': given twice"},
        {"[effects buffer.ape]\n", "test.preset:1: expected a section [effect MODULE]"},
        {"[effect ]\n", "test.preset:1: the section names no module"},
        {"[effect buffer.ape]\njust words\n", "test.preset:2: expected name = value"},
    };
    for (const Case& c : cases) {
        Block block;
        std::string error;
        EXPECT_FALSE(build(c.text, &block, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the expected words; what follows them is free.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << "preset:\n" << c.text << "message: " << error;
    }
}

// Both sides of each limit are tried. The clip name has 260 bytes in the record and needs one for
// its closing zero, which leaves 259 characters. Plasma's texts vary in length but stop at 255.
TEST(PresetErrors, TextsLongerThanTheirFieldAreRefused) {
    Block block;
    std::string error;
    EXPECT_TRUE(build("[effect OrbAviPlayer.ape]\nclipName = \"" + std::string(259, 'a') + "\"\n", &block, &error)) << error;
    EXPECT_FALSE(build("[effect OrbAviPlayer.ape]\nclipName = \"" + std::string(260, 'a') + "\"\n", &block, &error));
    EXPECT_NE(error.find("field 'clipName': longer than 259 characters"), std::string::npos) << error;
    EXPECT_TRUE(build("[effect plasma.ape]\ncoeffsX = \"" + std::string(255, '1') + "\"\n", &block, &error)) << error;
    EXPECT_FALSE(build("[effect plasma.ape]\ncoeffsY = \"" + std::string(256, '1') + "\"\n", &block, &error));
    EXPECT_NE(error.find("field 'coeffsY': longer than 255 characters"), std::string::npos) << error;
}

TEST(PresetFields, NamedFieldsOverwriteTheDefaultsOnly) {
    Block block;
    std::string error;
    // Blanks around the name and the equals sign are optional, numbers may be hex, and a # after
    // an unquoted value starts a comment. The two fields not named keep their defaults, 1 and 8.
    ASSERT_TRUE(build("# two fields\n[effect buffer.ape]\n  blendMode = 3   # 50/50\nbufferB=0x7\n", &block, &error)) << error;
    EXPECT_EQ(block, (Block{1, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0}));

    // Windows line ends.
    ASSERT_TRUE(build("[effect buffer.ape]\r\nblendMode = 3\r\n", &block, &error)) << error;
    EXPECT_EQ(block, (Block{1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 3, 0, 0, 0}));

    // A # inside the quotes belongs to the text, and the one after the closing quote starts a
    // comment.
    ASSERT_TRUE(build("[effect plasma.ape]\ncoeffsY = \"2,0.5 # not a comment\" # a comment\ncolor2 = 0x80FF00\n",
                      &block, &error)) << error;
    // The literal is split after the zero because "\02" would be read as one octal escape. The
    // first text is the default of coeffsX, which the preset does not name.
    const char texts[] = "1,1\0" "2,0.5 # not a comment";
    Block expected = {0, 0, 0xFF, 0, 0, 0xFF, 0x80, 0};
    // sizeof counts the literal's own final zero, which is the second text's end.
    expected.insert(expected.end(), texts, texts + sizeof texts);
    EXPECT_EQ(block, expected);

    ASSERT_TRUE(build("[effect OrbAviPlayer.ape]\nclipName = \"b\\\"\\\\\\xE9.avi\"\nkeyColor = 65280\nspeed = -200\n",
                      &block, &error)) << error;
    const Block defaults = defaultsOf(*layoutForModuleFile("OrbAviPlayer.ape"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "b\"\\\xE9.avi");
    EXPECT_EQ(Block(block.begin() + 308, block.begin() + 312), (Block{0, 0xFF, 0, 0}));
    // -200 is 0xFFFFFF38, lowest byte first.
    EXPECT_EQ(Block(block.begin() + 292, block.begin() + 296), (Block{0x38, 0xFF, 0xFF, 0xFF}));
    // Everything from the folder on was not named, so it must equal the defaults.
    EXPECT_EQ(Block(block.begin() + 324, block.end()), Block(defaults.begin() + 324, defaults.end()));
}

TEST(PresetBlocks, HexBlocksWithContinuationAndFieldsOverThem) {
    Block block;
    std::string error;
    // An indented line continues the block. Digits may be grouped in any number of whole bytes and
    // in either case, so 0a0B is 10 and 11, and comments may end each line.
    ASSERT_TRUE(build("[effect mystery.ape]  # what it is\nblock = 01 02 0a0B  # four bytes\n    ff # one\n\t00\n",
                      &block, &error)) << error;
    EXPECT_EQ(block, (Block{1, 2, 10, 11, 0xFF, 0}));

    // A block with nothing after the equals sign is a block of no bytes, not a missing one, so the
    // base's three bytes are gone.
    ASSERT_TRUE(build("[effect mystery.ape]\nblock =\n", &block, &error)) << error;
    EXPECT_TRUE(block.empty());

    // The raw block is the base and the named field is then written over its first four bytes; the
    // other twelve stay as given.
    ASSERT_TRUE(build("[effect buffer.ape]\nblock = 00000000 03000000 03000000 01000000\nenabled = 1\n", &block, &error))
        << error;
    EXPECT_EQ(block, (Block{1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}));

    // A raw block that is not the record cannot take fields.
    EXPECT_FALSE(build("[effect buffer.ape]\nblock = 01 00\nenabled = 1\n", &block, &error));
    // Two bytes are not buffer.ape's 16-byte record, so the field has no place to go. The error
    // names the field's line, not the block's.
    EXPECT_EQ(error.rfind("test.preset:3: field 'enabled': the module's settings block (2 bytes)", 0), 0u) << error;
}

// The player's flags of one group that a block has on, by name.
std::vector<std::string> flagsOn(const Block& block, const std::vector<std::string>& group) {
    const RecordLayout& layout = *layoutForModuleFile("OrbAviPlayer.ape");
    std::vector<std::string> on;
    for (const std::string& name : group) {
        // Any nonzero value is on, so a step of 7 counts like 1. The first byte is the lowest one,
        // which is enough for the small values used here.
        if (block.at(static_cast<size_t>(layout.field(name)->offset)) != 0) on.push_back(name);
    }
    return on;
}

// Flags of one group exclude each other when a preset names them. flagsOn() reports names in the
// order listed here.
const std::vector<std::string> kBlendFlags = {"blendReplace", "blendAdditive", "blendHalf", "blendBeatAdditive",
                                              "blendAdjustable"};
const std::vector<std::string> kOrderFlags = {"orderNext", "orderPrevious", "orderRandom"};
const std::vector<std::string> kChangeFlags = {"changeByLoops", "changeByBeats", "changeBySeconds"};

// Turning a flag on clears the rest of its group at that point, so of two named on the last one
// wins: blendHalf and then blendBeatAdditive leaves blendBeatAdditive. Turning a flag off clears
// nothing else and picks no replacement, so a group can end up with none on. The other groups keep
// their defaults.
TEST(PresetChoices, NamingAFlagOnTurnsTheOthersOfItsGroupOff) {
    struct Case {
        const char* fields;
        std::vector<std::string> blend, order, change;
    } cases[] = {
        {"", {"blendReplace"}, {"orderNext"}, {"changeByLoops"}},
        {"blendAdditive = on\n", {"blendAdditive"}, {"orderNext"}, {"changeByLoops"}},
        {"blendAdjustable = 1\norderRandom = true\nchangeBySeconds = 7\n", {"blendAdjustable"}, {"orderRandom"},
         {"changeBySeconds"}},
        {"blendHalf = on\nblendBeatAdditive = on\n", {"blendBeatAdditive"}, {"orderNext"}, {"changeByLoops"}},
        {"orderPrevious = on\norderNext = on\n", {"blendReplace"}, {"orderNext"}, {"changeByLoops"}},
        // Turning a flag off leaves the rest of its group as it was.
        {"blendReplace = off\nchangeByBeats = 0\n", {}, {"orderNext"}, {"changeByLoops"}},
        {"changeByBeats = on\nchangeByLoops = off\n", {"blendReplace"}, {"orderNext"}, {"changeByBeats"}},
    };
    for (const Case& c : cases) {
        Block block;
        std::string error;
        ASSERT_TRUE(build(std::string("[effect OrbAviPlayer.ape]\n") + c.fields, &block, &error)) << error;
        EXPECT_EQ(flagsOn(block, kBlendFlags), c.blend) << c.fields;
        EXPECT_EQ(flagsOn(block, kOrderFlags), c.order) << c.fields;
        EXPECT_EQ(flagsOn(block, kChangeFlags), c.change) << c.fields;
    }
    // The value named is stored as given: a pass count step of 3 stays 3.
    Block block;
    std::string error;
    ASSERT_TRUE(build("[effect OrbAviPlayer.ape]\nchangeBySeconds = on\nchangeByLoops = 3\n", &block, &error));
    // These twelve bytes are the three change fields, loops first. The later line stored its 3 and
    // cleared the seconds flag set before it.
    EXPECT_EQ(Block(block.begin() + 600, block.begin() + 612), (Block{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PresetChoices, SavedChoicesReadBackAsTheyWere) {
    const RecordLayout& layout = *layoutForModuleFile("OrbAviPlayer.ape");
    const auto offset = [&](const char* name) { return static_cast<size_t>(layout.field(name)->offset); };
    Block chosen = defaultsOf(layout);
    // put32() writes bare bytes and knows nothing of groups, so the default flag has to be turned
    // off by hand.
    put32(chosen, offset("blendReplace"), 0);
    put32(chosen, offset("blendAdditive"), 1);
    put32(chosen, offset("orderNext"), 0);
    put32(chosen, offset("orderRandom"), 1);
    std::string section;
    EXPECT_EQ(roundTrip(layout, chosen, &section), chosen) << section;
    // The flag that went off is saved as well as the one that came on.
    EXPECT_NE(section.find("\nblendReplace = 0\nblendAdditive = 1\n"), std::string::npos) << section;

    // Two flags of a group on cannot be spelled as choices: the record is kept as a raw block.
    Block both = defaultsOf(layout);
    // blendReplace is on by default, so now two flags are. Written as fields, the second would
    // clear the first on reading and the block would not come back the same.
    put32(both, offset("blendHalf"), 1);
    EXPECT_EQ(roundTrip(layout, both, &section), both) << section;
    EXPECT_NE(section.find("block = "), std::string::npos) << section;
}

TEST(PresetRoundTrip, PlayerRecordWithFolderAndFlags) {
    // The layout is found by the file name alone, whatever its folder and its upper or lower case.
    const RecordLayout& layout = *layoutForModuleFile("build/linux/modules/orbaviplayer.APE");
    Block block = defaultsOf(layout);
    std::strcpy(reinterpret_cast<char*>(block.data()), "Clip \"one\".avi");
    // This is longer than the default folder, 21 characters against 16, so no old text is left
    // behind its zero and the record can still be written as fields.
    std::strcpy(reinterpret_cast<char*>(block.data() + 324), "/home/vj/clips \\ odd\\");
    put32(block, 260, 1);
    put32(block, 292, static_cast<uint32_t>(-150));
    put32(block, 308, 0xAB00FF00);  // bits 24-31 kept as stored
    put32(block, 320, 0);
    std::string section;
    EXPECT_EQ(roundTrip(layout, block, &section), block);
    EXPECT_NE(section.find("clipFolder = \"/home/vj/clips \\\\ odd\\\\\""), std::string::npos) << section;
    // A field left at its default appears as a comment with its value, so a reader can see it
    // without the preset setting it.
    EXPECT_NE(section.find("# adjustLevel = 27\n"), std::string::npos) << section;
    EXPECT_NE(section.find("\nkeyColor = 0xAB00FF00\n"), std::string::npos) << section;
}

TEST(PresetRoundTrip, BytesAfterATextsZeroFallBackToARawBlock) {
    const RecordLayout& layout = *layoutForModuleFile("OrbAviPlayer.ape");
    Block block = defaultsOf(layout);
    std::strcpy(reinterpret_cast<char*>(block.data()), "long name.avi");
    block[0] = 'a';
    block[1] = 0;  // "a", then what the longer name left behind
    std::string section;
    EXPECT_EQ(roundTrip(layout, block, &section), block);
    // The block reads 'a', zero, 'n', 'g'. A quoted text ends at its zero, so saving fields would
    // lose the rest of the longer name.
    EXPECT_NE(section.find("block = 61 00 6e 67"), std::string::npos) << section;
}

TEST(PresetRoundTrip, PlasmaTextsOfEveryLengthAndByte) {
    const RecordLayout& layout = *layoutForModuleFile("plasma.ape");
    std::string everyByte;
    // Zero is left out because it ends a text. The 255 other values also make a text of the
    // greatest length.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    // The pairs run from both texts empty, through ordinary ones, to texts made of characters the
    // preset format itself uses: a comment sign, a section header, a quote and a backslash.
    for (const auto& [x, y] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"1,1", "3,0.5,-2,7.25"}, {everyByte, "#;[effect x]"}, {std::string(255, '9'), "\"\\"}}) {
        // The first colour is 0xFF302010, so its top byte has to survive as well.
        Block block = {0x10, 0x20, 0x30, 0xFF, 0, 0, 0, 0};
        block.insert(block.end(), x.begin(), x.end());
        block.push_back(0);
        block.insert(block.end(), y.begin(), y.end());
        block.push_back(0);
        std::string section;
        EXPECT_EQ(roundTrip(layout, block, &section), block) << section;
    }
}

TEST(PresetRoundTrip, ModuleNamesWithBlanksQuotesAndHashes) {
    for (const std::string module : {"/opt/fx #2/buffer.ape", " lead.ape", "trail.ape ", "\"quoted\".ape\"",
                                     "\"both\"", "a]b.ape", "\""}) {
        // A second section follows, with a comment that ends in a bracket. A name read too far
        // would swallow it, and the count of effects would not be two.
        const std::string text = presetSection(module, "", nullptr, {1, 2}, {}) + "[effect next.ape] # the end ]\n";
        Preset preset;
        std::string error;
        ASSERT_TRUE(parsePreset(text, "test.preset", &preset, &error)) << error << "\n" << text;
        // Checked before the effects are indexed, since a wrong count would make the second access
        // invalid.
        ASSERT_EQ(preset.effects.size(), 2u) << text;
        EXPECT_EQ(preset.effects[0].module, module) << text;
        EXPECT_EQ(preset.effects[1].module, "next.ape") << text;
    }
}

TEST(PresetRoundTrip, BufferAndUnknownModules) {
    const RecordLayout& layout = *layoutForModuleFile("buffer.ape");
    // All four values differ from the defaults 1, 0, 8 and 10, so none can come back right from
    // the base alone.
    const Block block = {0, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 11, 0, 0, 0};
    std::string section;
    EXPECT_EQ(roundTrip(layout, block, &section), block);

    Block big(100);
    // The values wrap at 256, so byte 37 is 259 - 256 = 3, and low and high bytes are mixed.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    // Without a layout there are no fields to name, so the bytes are saved as a raw block, which
    // then replaces build()'s three-byte base completely.
    section = presetSection("mystery.ape", "Mystery", nullptr, big, {});
    Block rebuilt;
    std::string error;
    ASSERT_TRUE(build(section, &rebuilt, &error)) << error;
    EXPECT_EQ(rebuilt, big);
}

}  // namespace
