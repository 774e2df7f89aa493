// fxhost as a user runs it: exit codes and messages for bad input, and the files it leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProcessResult {
    int exitCode;
    std::string output;
};

// `shellPrefix` runs before the program in the same shell (a resource limit, say).
ProcessResult fxhost(const std::string& arguments, const std::string& shellPrefix = "") {
    const std::string command = shellPrefix + std::string(FXHOST_PROGRAM) + " " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// `seconds` of 16-bit stereo PCM: a decaying tone twice a second.
void writeWav(const std::string& path, int seconds = 2) {
    const int rate = 22050, samples = seconds * rate;
    std::vector<int16_t> pcm;
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto v = static_cast<int16_t>(20000 * std::exp(-8 * std::fmod(t, 0.5)) * std::sin(2 * 3.14159265 * 220 * t));
        pcm.push_back(v);
        pcm.push_back(v);
    }
    std::ofstream file(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    file << "RIFF";
    put32(36 + bytes);
    file << "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    file << "data";
    put32(bytes);
    file.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

class FxhostCli : public testing::Test {
protected:
    struct Refusal {
        std::string arguments;  // OUT.* stands for a file in the test's folder
        int exitCode;
        std::string message;
    };

    // Each run fails with its exit code and message, and leaves no output behind.
    void expectRefused(std::vector<Refusal> cases) {
        for (Refusal& c : cases) {
            const size_t out = c.arguments.find("OUT.");
            if (out != std::string::npos) c.arguments.insert(out, dir_);
            const ProcessResult run = fxhost(c.arguments);
            EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
            EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
            EXPECT_EQ(run.output.find("fxhost: ", 0), 0u) << run.output;
        }
        for (const char* name : {"OUT.mp4", "OUT.mp4.partial", "OUT.txt", "OUT.png"}) {
            EXPECT_FALSE(exists(dir_ + name)) << name;
        }
    }

    void SetUp() override {
        dir_ = testing::TempDir() + "fxhost_cli_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
        writeText(dir_ + "probe.preset", std::string("[effect ") + FX_TEST_PROBE_MODULE + "]\nblock = 01 02 03\n");
    }
    std::string dir_;
};

TEST_F(FxhostCli, BadInputIsRefusedWithAMessageAndNothingWritten) {
    expectRefused({
        {"--size 0x10 --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --size: 0x10"},
        {"--size 640 --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --size: 640"},
        {"--size 16385x2 --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --size: 16385x2"},
        {"--fps 0 --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --fps"},
        {"--bpm 0 --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --bpm: 0"},
        {"--seconds nan --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --seconds: nan"},
        {"--frames --out OUT.mp4 " + dir_ + "probe.preset", 2, "bad value for --frames"},
        {"--shiny --out OUT.mp4 " + dir_ + "probe.preset", 2, "unknown option --shiny"},
        {dir_ + "probe.preset --out", 2, "option --out is unknown or needs a value"},
        {"--out OUT.mp4", 2, "no preset or module given"},
        {"--frames 0 --out OUT.mp4 " + dir_ + "probe.preset", 2, "0 frames to render"},
        {dir_ + "probe.preset", 2, "nothing to write"},
    });
}

TEST_F(FxhostCli, BadOutputsAreRefusedWithAMessageAndNothingWritten) {
    expectRefused({
        {"--encoder none --out OUT.mp4 " + dir_ + "probe.preset", 1, "this FFmpeg has no video encoder named none"},
        {"--out " + dir_ + "no/such/dir/OUT.mp4 " + dir_ + "probe.preset", 1, "does not exist"},
        {"--out OUT.txt " + dir_ + "probe.preset", 1, "OUT.txt: cannot tell what to write"},
        {"--out OUT.png " + dir_ + "probe.preset", 1, "a PNG sequence needs one frame number"},
        {"--size 63x48 --out OUT.mp4 " + dir_ + "probe.preset", 1, "video needs an even width and height"},
        {"--sheet " + dir_ + "sheet.jpg " + dir_ + "probe.preset", 1, "sheet.jpg: the contact sheet must be a .png"},
        {"--fields mystery.ape", 1, "mystery.ape: no field table"},
    });
}

TEST_F(FxhostCli, BadFilesAreRefusedWithAMessageAndNothingWritten) {
    writeText(dir_ + "fake.ape", "not a shared object");
    writeText(dir_ + "noise.wav", "not audio at all");
    writeText(dir_ + "typo.preset", "[effect buffer.ape]\n# mode\nblendMod = 3\n");
    writeText(dir_ + "bom.preset", "\xEF\xBB\xBF[effect buffer.ape]\n");
    writeWav(dir_ + "silence.wav", 0);
    ASSERT_EQ(fxhost("--size 4x4 --frames 1 --out " + dir_ + "still_%d.png " + dir_ + "probe.preset").exitCode, 0);
    expectRefused({
        {"--out OUT.mp4 " + dir_ + "missing.preset", 1, "missing.preset: cannot read the preset"},
        {"--out OUT.mp4 " + dir_ + "bom.preset", 1, "bom.preset:1: expected name = value"},
        {"--out OUT.mp4 --modules " + dir_ + " " + dir_ + "typo.preset", 1, "typo.preset:1: effect buffer.ape"},
        {"--out OUT.mp4 " + dir_ + "fake.ape", 1, "fake.ape"},
        {"--out OUT.mp4 " + dir_ + "absent.ape", 1, "absent.ape: no such module file"},
        // A folder is no preset and no settings block, though it opens like a file.
        {"--out OUT.mp4 " + dir_, 1, dir_ + ": cannot read the preset"},
        {"--out OUT.mp4 " + std::string(FX_TEST_PROBE_MODULE) + "=" + dir_, 1, dir_ + ": cannot read the settings block"},
        {"--audio " + dir_ + "noise.wav --out OUT.mp4 " + dir_ + "probe.preset", 1, "noise.wav: "},
        {"--audio " + dir_ + "absent.wav --out OUT.mp4 " + dir_ + "probe.preset", 1, "absent.wav: no such file"},
        {"--audio " + dir_ + "silence.wav --out OUT.mp4 " + dir_ + "probe.preset", 1,
         "silence.wav: the audio stream holds no samples"},
        {"--audio " + dir_ + "still_0.png --out OUT.mp4 " + dir_ + "probe.preset", 1,
         "still_0.png: no audio stream that can be decoded"},
        {"--audio " + dir_ + " --out OUT.mp4 " + dir_ + "probe.preset", 1, dir_ + ": Is a directory"},
    });
}

TEST_F(FxhostCli, RunningOutOfMemoryIsReportedAndLeavesNoFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need more address space than the limit leaves";
#else
    // One frame of the largest size takes 1 GiB; the limit leaves 600 MB for everything.
    const ProcessResult run = fxhost("--size 16384x16384 --frames 1 --out " + dir_ + "big.mp4 " + dir_ + "probe.preset",
                                     "ulimit -v 600000 && ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output, "fxhost: out of memory\n");
    EXPECT_FALSE(exists(dir_ + "big.mp4"));
    EXPECT_FALSE(exists(dir_ + "big.mp4.partial"));
#endif
}

TEST_F(FxhostCli, APresetErrorNamesFileLineAndFieldAndRendersNothing) {
    // The probe has no field table: a field is refused before any frame is drawn.
    writeText(dir_ + "bad.preset", std::string("[effect ") + FX_TEST_PROBE_MODULE + "]\n\nspeed = 3\n");
    const ProcessResult run = fxhost("--frames 3 --out " + dir_ + "f_%d.png " + dir_ + "bad.preset");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(dir_ + "bad.preset:3: field 'speed': "), std::string::npos) << run.output;
    EXPECT_FALSE(exists(dir_ + "f_0.png"));
}

TEST_F(FxhostCli, APresetWithoutEffectsDrawsEmptyFrames) {
    writeText(dir_ + "nothing.preset", "# no effect yet\n\n");
    const ProcessResult run = fxhost("--size 4x2 --frames 2 --out " + dir_ + "empty_%d.png " + dir_ + "nothing.preset");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("2 frames of 4x2"), std::string::npos) << run.output;
    EXPECT_TRUE(exists(dir_ + "empty_1.png"));
}

// Every line fxhost wrote is its own (no library talking on its standard error).
void expectOnlyOwnLines(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("fxhost: ", 0), 0u) << output;
}

TEST_F(FxhostCli, APreviewWithoutADisplayIsAnErrorAndTheSoundLibraryKeepsQuiet) {
    ProcessResult run = fxhost("--preview --frames 3 --size 8x8 " + dir_ + "probe.preset",
                               "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    expectOnlyOwnLines(run.output);
    if (run.output.find("no preview window") != std::string::npos) GTEST_SKIP() << "built without the preview";
    EXPECT_NE(run.output.find("--preview: no display"), std::string::npos) << run.output;

    // On a display without a sound card the preview plays silently and says so once, in its own words.
    writeWav(dir_ + "tone.wav", 1);
    run = fxhost("--preview --audio " + dir_ + "tone.wav --frames 3 --size 8x8 " + dir_ + "probe.preset",
                 "xvfb-run -a ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectOnlyOwnLines(run.output);
}

TEST_F(FxhostCli, PngFramesAreNumberedAndCompleteWithBeats) {
    const ProcessResult run = fxhost("--size 7x3 --frames 3 --beat-every 2 --out " + dir_ + "shot_%03d.png " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string first = readText(dir_ + "shot_000.png");
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(first.substr(1, 3), "PNG");
    EXPECT_NE(readText(dir_ + "shot_001.png"), first);  // the probe draws the beat flag into its pixels
    EXPECT_EQ(readText(dir_ + "shot_002.png"), first);
    EXPECT_FALSE(exists(dir_ + "shot_003.png"));
    EXPECT_FALSE(exists(dir_ + "shot_000.png.partial"));
}

TEST_F(FxhostCli, VideoWithAudioGifAndContactSheet) {
    writeWav(dir_ + "tone.wav");
    ProcessResult run = fxhost("--size 64x48 --audio " + dir_ + "tone.wav --out " + dir_ + "v.mp4 --sheet " + dir_ + "v.png " +
                     dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("60 frames of 64x48, "), std::string::npos) << run.output;  // two seconds at 30 fps
    EXPECT_GT(readText(dir_ + "v.mp4").size(), 1000u);
    EXPECT_EQ(readText(dir_ + "v.png").substr(1, 3), "PNG");
    EXPECT_FALSE(exists(dir_ + "v.mp4.partial"));

    run = fxhost("--size 33x17 --bpm 120 --seconds 1 --fps 10 --out " + dir_ + "v.gif " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readText(dir_ + "v.gif").substr(0, 6), "GIF89a");
}

TEST_F(FxhostCli, SavedPresetLoadsBackToTheSameBlocks) {
    writeText(dir_ + "chain.preset", std::string("[effect ") + FX_TEST_PROBE_MODULE + "]\nblock = 01 02 03\n" +
                                         "[effect " + FX_TEST_PROBE_MODULE + "]\nblock = ff\n      00 7f\n");
    ProcessResult run = fxhost("--frames 0 --save-preset " + dir_ + "first.preset " + dir_ + "chain.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = fxhost("--frames 0 --save-preset " + dir_ + "second.preset " + dir_ + "first.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string saved = readText(dir_ + "first.preset");
    EXPECT_EQ(readText(dir_ + "second.preset"), saved);
    EXPECT_NE(saved.find("block = 01 02 03\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("block = ff 00 7f\n"), std::string::npos) << saved;
}

TEST_F(FxhostCli, HelpAndFieldTables) {
    ProcessResult run = fxhost("--help");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("usage: fxhost"), std::string::npos);
    EXPECT_NE(run.output.find("Examples:"), std::string::npos);
    run = fxhost("--fields OrbAviPlayer.ape");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("clipFolder"), std::string::npos);
    EXPECT_NE(run.output.find("632 bytes"), std::string::npos);
}

}  // namespace
