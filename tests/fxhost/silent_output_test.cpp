// What fxhost says before rendering a chain that would draw nothing, or not as its preset says: one table of
// presets with the real modules, and the warnings each must give. Skipped while a module is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tools/fxhost/silent_output_checks.h"
#include "tools/refhost/preset_chain.h"

namespace {

namespace fs = std::filesystem;
const std::string kModuleDir = FX_TEST_MODULE_DIR;

struct Case {
    const char* what;
    const char* preset;                 // written to show/chain.preset; clips/ beside it holds a.avi, b.AVI
    std::vector<std::string> warnings;  // each expected line contains these parts, in order of the lines
};

// The case's words in test listings, rather than its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class SilentOutput : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        for (const char* module : {"OrbAviPlayer.ape", "buffer.ape"}) {
            if (!fs::exists(kModuleDir + module)) GTEST_SKIP() << module << " not built";
        }
        // A folder of the case's own: CTest runs the cases side by side.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root_ = fs::path(testing::TempDir()) / ("silent-output-" + name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "show" / "clips");
        fs::create_directories(root_ / "show" / "empty");
        fs::create_directories(root_ / "elsewhere");
        // The names are what the checks look at; the player says on its own that these are no clips.
        std::ofstream(root_ / "show" / "clips" / "a.avi") << "x";
        std::ofstream(root_ / "show" / "clips" / "b.AVI") << "x";
        std::ofstream(root_ / "show" / "empty" / "notes.txt") << "x";
        // fxhost runs from another folder than the preset's.
        previous_ = fs::current_path();
        fs::current_path(root_ / "elsewhere");
    }
    void TearDown() override {
        if (!previous_.empty()) fs::current_path(previous_);
    }

    fs::path root_, previous_;
};

TEST_P(SilentOutput, SaysWhatItSeesOnce) {
    const Case& c = GetParam();
    const fs::path presetFile = root_ / "show" / "chain.preset";
    std::ofstream(presetFile) << c.preset;
    Preset preset;
    std::string error;
    EffectChain chain(16, 8);
    ASSERT_TRUE(readPreset(presetFile.string(), &preset, &error) && appendPreset(preset, kModuleDir, &chain, &error))
        << error;
    const std::vector<std::string> warnings = silentOutputWarnings(chain);
    ASSERT_EQ(warnings.size(), c.warnings.empty() ? 0u : 1u) << c.what << ": " << testing::PrintToString(warnings);
    size_t from = 0;
    for (const std::string& part : c.warnings) {
        const size_t at = warnings[0].find(part, from);
        ASSERT_NE(at, std::string::npos) << c.what << ": '" << part << "' missing in: " << warnings[0];
        from = at + part.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentOutput, testing::Values(
    Case{"a playing clip, the folder taken from the preset's folder",
         "[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"clips/\"\nclipName = \"a.avi\"\n", {}},
    Case{"a clip with .AVI in capitals, and a folder given with ..",
         "[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"../show/clips\"\nclipName = \"b.AVI\"\n", {}},
    Case{"the player left disabled", "[effect OrbAviPlayer.ape]\nclipFolder = \"clips/\"\nclipName = \"a.avi\"\n",
         {"effect 1 (OrbAviPlayer.ape)", "disabled (enabled = 0)"}},
    Case{"a clip folder that does not exist",
         "[effect buffer.ape]\n[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"clipz/\"\nclipName = \"a.avi\"\n",
         {"effect 2 (OrbAviPlayer.ape)", "\"", "show", "clipz", "does not exist (looked for ", "show", "clipz"}},
    Case{"a folder without clips",
         "[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"empty\"\nclipName = \"a.avi\"\n",
         {"effect 1", "empty", "holds no clips"}},
    Case{"a clip name not in the folder",
         "[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"clips/\"\nclipName = \"c.avi\"\n",
         {"effect 1", "\"c.avi\" is not in the clip folder", "clips"}},
    Case{"a number outside the range the field's description gives",
         "[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"clips/\"\nclipName = \"a.avi\"\nspeed = 111\n",
         {"effect 1", "speed = 111 is outside -200 to 110"}},
    Case{"a buffer past the frame", "[effect buffer.ape]\nbufferB = 9\n",
         {"effect 1 (buffer.ape)", "bufferB = 9 is outside 0 to 8"}},
    Case{"a blend mode past the last named one", "[effect buffer.ape]\nblendMode = 11\n",
         {"effect 1 (buffer.ape)", "blendMode = 11 is outside 0 to 10"}},
    Case{"the lowest and highest values of a range are inside it",
         "[effect OrbAviPlayer.ape]\nenabled = 1\nclipFolder = \"clips/\"\nclipName = \"a.avi\"\nspeed = -200\n"
         "frameSkip = 9\nadjustLevel = 2\n", {}}));

}  // namespace
