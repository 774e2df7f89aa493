// fxhost as a user runs it: exit codes and messages for bad input, and the files it leaves behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a shell command left: its exit status, or -1 when the shell did not exit normally, and the
// bytes it wrote to standard output.
struct ProcessResult {
    int exitCode;
    std::string output;
};

// Runs a command line through the shell and collects its standard output. Standard error is not
// captured unless the command redirects it, which fxhost() does and the callers that need a clean
// byte stream do not.
ProcessResult runShell(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // The pipe is read to its end first: a child with more output than the pipe holds would block
    // on its write, and pclose would wait for it without end.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// `shellPrefix` runs before the program in the same shell (a resource limit, say).
ProcessResult fxhost(const std::string& arguments, const std::string& shellPrefix = "") {
    // The arguments go through the shell as written, so a caller can quote an empty value or add a
    // redirection such as "< file". The closing 2>&1 puts messages and normal output into one
    // string, which is why the tests search a single output.
    return runShell(shellPrefix + std::string(FXHOST_PROGRAM) + " " + arguments + " 2>&1");
}

// Follows links, so a link whose target is gone counts as absent. With "/." added to the path it
// is true for a folder and false for a plain file.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A file that cannot be opened reads as an empty string, so a test that compares two files has to
// know by other means that they were written.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Unfinished outputs left in `folder` (temporaries end in .partial).
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Compares the last extension alone, so "v.mkv.other.partial" counts too. Subfolders are
        // not entered, and the order of the names is whatever the file system gives; the tests
        // expect one name at most.
        if (entry.path().extension() == ".partial") names.push_back(entry.path().filename().string());
    }
    return names;
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next call reads it or starts a program on it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The header of a WAV file of 16-bit stereo PCM at `rate` whose samples take `bytes`.
void writeWavHeader(std::ofstream& file, int rate, uint32_t bytes) {
    // Writes the integer's bytes as they lie in memory. WAV fields are little-endian, so this
    // holds on a little-endian machine such as the x86-64 these modules are loaded on.
    auto put32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file << "RIFF";
    // The RIFF size leaves out its own eight bytes: the header is 44 bytes long, so 36 of them and
    // the samples are counted.
    put32(36 + bytes);
    file << "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    // Two channels of two bytes make four bytes a sample frame; the rate times four is the bytes a
    // second, and the block size that follows is the same four.
    put32(rate * 4);
    put16(4);
    put16(16);
    file << "data";
    put32(bytes);
}

// `seconds` of 16-bit stereo PCM: a decaying tone twice a second.
void writeWav(const std::string& path, int seconds = 2) {
    // Zero seconds is allowed and leaves a valid header with no samples, which the refusal of an
    // empty audio stream uses.
    const int rate = 22050, samples = seconds * rate;
    std::vector<int16_t> pcm;
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The tone restarts at full level each half second and has fallen to exp(-4), about 2
        // percent, just before the next start.
        const auto v = static_cast<int16_t>(20000 * std::exp(-8 * std::fmod(t, 0.5)) * std::sin(2 * 3.14159265 * 220 * t));
        pcm.push_back(v);
        pcm.push_back(v);
    }
    std::ofstream file(path, std::ios::binary);
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    writeWavHeader(file, rate, bytes);
    file.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// `seconds` of silence at 44.1 kHz, its samples a hole that costs no disk.
void writeSilentWav(const std::string& path, int seconds) {
    // An hour takes 3600 * 44100 * 4 = 635040000 bytes, which fits the header's 32-bit size; the
    // field would overflow a little above 24000 seconds.
    const uint32_t bytes = static_cast<uint32_t>(seconds) * 44100 * 4;
    {
        // The stream lives in its own block so that the 44 header bytes are flushed and the file
        // closed before truncate stretches it. The bytes added read as zeros, which is silence in
        // 16-bit PCM.
        std::ofstream file(path, std::ios::binary);
        writeWavHeader(file, 44100, bytes);
    }
    // ASSERT in a helper returns from the helper alone, which therefore has to return void; the
    // failure is recorded but the calling test goes on.
    ASSERT_EQ(truncate(path.c_str(), 44 + static_cast<off_t>(bytes)), 0);
}

// `seconds` of a tone made by the ffmpeg command, at `rate` with `channels`, in the format `path` names; no tags
// or info frame, so that files joined with cat are one stream of audio frames.
void writeTone(const std::string& path, int rate, int channels, int seconds) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) + ":r=" +
                                std::to_string(rate) + " -ac " + std::to_string(channels) +
                                " -map_metadata -1 -id3v2_version 0 -write_xing 0 '" + path + "'";
    // The command's status is checked at once, so a missing ffmpeg or encoder shows here with its
    // command line and not just as an odd refusal by fxhost later.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// `mp3` with the side information of frame `which` (of every frame when -1) overwritten with bytes the decoder
// refuses. The frames are walked by their headers' lengths (MPEG-1 layer III, as the ffmpeg command writes it).
std::string damageMp3Frames(std::string mp3, int which) {
    // Indexed by the upper four bits of the header's third byte. The zero entries have no usable
    // bitrate and end the walk, as do the zeros of the rate table, which would otherwise divide by
    // zero.
    const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const int rates[4] = {44100, 48000, 32000, 0};
    size_t at = 0;
    // A frame needs its 4 header bytes and 32 bytes of side information, the size for stereo, so
    // the input has to be a stereo file. The first byte has to be a frame's 0xFF, which holds
    // because writeTone leaves out tags. The walk stops at anything else.
    for (int frame = 0; at + 36 <= mp3.size() && static_cast<unsigned char>(mp3[at]) == 0xFF; ++frame) {
        const auto flags = static_cast<unsigned char>(mp3[at + 2]);
        const int bitrate = kbps[flags >> 4], rate = rates[(flags >> 2) & 3];
        if (bitrate == 0 || rate == 0) break;
        // The same number of bytes is taken out and put in, and the header stays as it was, so
        // later frames keep their offsets and the decoder still finds them.
        if (which < 0 || frame == which) mp3.replace(at + 4, 32, 32, '\x55');
        // Frame length in bytes, with the padding bit added: at 128 kbit/s and 44100 Hz, 144000 *
        // 128 / 44100 gives 417, or 418 when padded.
        at += static_cast<size_t>(144000 * bitrate / rate + ((flags >> 1) & 1));
    }
    return mp3;
}

// The frames fxhost's summary line counts; -1 without one.
int framesRendered(const std::string& output) {
    const size_t summary = output.find(" frames of ");
    if (summary == std::string::npos) return -1;
    // Searches backwards from the match for the start of that line, since other messages with the
    // same prefix may come before it. The 8 skips "fxhost: ", and atoi stops at the space:
    // "fxhost: 60 frames of 64x48" gives 60.
    return std::atoi(output.c_str() + output.rfind("fxhost: ", summary) + 8);
}

// The most memory a run of fxhost held at once, in KiB; -1 when it failed.
long peakMemoryKibOf(const std::string& arguments) {
    // Under AddressSanitizer, freed memory waits in a quarantine of up to 256 MiB that counts in the peak; the
    // peak is to show what fxhost holds, so the quarantine is off (the setting means nothing to other builds).
    const std::string command = "exec env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0\" " +
                                std::string(FXHOST_PROGRAM) + " " + arguments + " >/dev/null 2>&1";
    // Forked by hand rather than through runShell, because wait4 reports the usage of this one
    // child. The totals for all children keep the highest peak so far, so a smaller second run
    // could not be told from the first.
    const pid_t child = fork();
    if (child == 0) {
        // The command begins with exec, so the shell is replaced by env and then by fxhost: the
        // status and the peak belong to fxhost itself and not to a shell waiting for it.
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached when the shell cannot be started. _exit leaves without running the test
        // program's exit handlers or flushing its copied buffers a second time; 127 then counts as
        // a failed run.
        _exit(127);
    }
    int status = 0;
    struct rusage usage{};
    // The order matters: a failed fork is caught first, since wait4 with -1 would wait for any
    // child. Only after wait4 has returned the child is status worth reading.
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    // Linux gives this value in KiB, the unit the caller compares in.
    return usage.ru_maxrss;
}

// Gives each test a folder of its own with a small preset in it, and checks lists of refused runs.
// dir_ ends in a slash, so the tests add a file name directly; nothing is removed afterwards, and
// the next run of the same test clears the folder.
class FxhostCli : public testing::Test {
protected:
    // One command line with the exit code and a part of the message it has to give. The message is
    // searched for, not compared whole, so it can stop where a path or a library's wording would
    // follow.
    struct Refusal {
        std::string arguments;  // OUT.* stands for a file in the test's folder
        int exitCode;
        std::string message;
    };

    // Each run fails with its exit code and message, and leaves no output behind.
    void expectRefused(std::vector<Refusal> cases) {
        for (Refusal& c : cases) {
            const size_t out = c.arguments.find("OUT.");
            // Replaces the first "OUT." alone, and a pattern such as "OUT_%d_%d.png" not at all.
            // Such names stay relative to the working folder and are not among the files checked
            // below, so their cases rest on the refusal itself.
            if (out != std::string::npos) c.arguments.insert(out, dir_);
            const ProcessResult run = fxhost(c.arguments);
            EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
            EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
            // The output has to begin with fxhost's own prefix, so text from a library ahead of
            // the message fails the case even when the message is right.
            EXPECT_EQ(run.output.find("fxhost: ", 0), 0u) << run.output;
        }
        for (const char* name : {"OUT.mp4", "OUT.txt", "OUT.png"}) {
            EXPECT_FALSE(exists(dir_ + name)) << name;
        }
        // Temporaries are looked for once after all the cases, so a failure here says that some
        // case left one but not which.
        EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
    }

    void SetUp() override {
        // The test's name in the path keeps tests that run at the same time from clearing each
        // other's folders.
        dir_ = testing::TempDir() + "fxhost_cli_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
        // A section for the probe module, named by its full path so that no module search is
        // involved, with a settings block of three bytes.
        writeText(dir_ + "probe.preset", std::string("[effect ") + FX_TEST_PROBE_MODULE + "]\nblock = 01 02 03\n");
    }
    std::string dir_;
};

TEST_F(FxhostCli, BadInputIsRefusedWithAMessageAndNothingWritten) {
    // The exit code is 2 throughout, for a command line that is wrong in itself. 16385x2 is one
    // past the largest side. In "--frames --out" the second option is taken as the first one's
    // value, so the complaint is about --frames.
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
    // These command lines parse, and the fault shows in what they ask for, so the exit code is 1.
    // The contact sheet's case names its file in full, because "OUT." covers just the three names
    // that expectRefused checks afterwards.
    expectRefused({
        {"--encoder none --out OUT.mp4 " + dir_ + "probe.preset", 1, "this FFmpeg has no video encoder named none"},
        {"--out OUT.txt " + dir_ + "probe.preset", 1, "OUT.txt: cannot tell what to write"},
        {"--frames 2 --out OUT.png " + dir_ + "probe.preset", 1, "OUT.png: one picture holds one frame (--frames 1)"},
        {"--out OUT_%d_%d.png " + dir_ + "probe.preset", 1, "a PNG sequence needs one frame number"},
        {"--size 63x48 --out OUT.mp4 " + dir_ + "probe.preset", 1, "video needs an even width and height"},
        {"--sheet " + dir_ + "sheet.jpg " + dir_ + "probe.preset", 1, "sheet.jpg: the contact sheet must be a .png"},
        {"--fields mystery.ape", 1, "mystery.ape: no such file"},
    });
}

TEST_F(FxhostCli, BadFilesAreRefusedWithAMessageAndNothingWritten) {
    writeText(dir_ + "fake.ape", "not a shared object");
    writeText(dir_ + "noise.wav", "not audio at all");
    writeText(dir_ + "typo.preset", "[effect buffer.ape]\n# mode\nblendMod = 3\n");
    // The three bytes of a UTF-8 byte order mark stand before the bracket, so the line is not
    // taken for a section and is refused as a setting.
    writeText(dir_ + "bom.preset", "\xEF\xBB\xBF[effect buffer.ape]\n");
    writeWav(dir_ + "silence.wav", 0);
    // Makes a real picture for the case of a file that FFmpeg opens but that has no audio. It has
    // to succeed, or that case would meet a missing file instead. Frame numbers start at 0, hence
    // still_0.png.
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
    // An address-space limit counts what a process reserves and not just what it uses, and these
    // runtimes reserve far more than the limit for their own tables.
    GTEST_SKIP() << "the sanitizers' runtimes need more address space than the limit leaves";
#else
    // One frame of the largest size takes 1 GiB; the limit leaves 600 MB for everything.
    const ProcessResult run = fxhost("--size 16384x16384 --frames 1 --out " + dir_ + "big.mp4 " + dir_ + "probe.preset",
                                     "ulimit -v 600000 && ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Compared whole, so that a library's complaint or a second line from fxhost would fail the
    // test. The size is the largest one --size accepts, so the run gets past the option check and
    // fails on memory.
    EXPECT_EQ(run.output, "fxhost: out of memory\n");
    EXPECT_FALSE(exists(dir_ + "big.mp4"));
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
#endif
}

TEST_F(FxhostCli, InputsThatAreNoRegularFileOrFarTooLargeAreRefusedAtOnce) {
    // A named pipe would hold an open by name until some writer came, and a device or a stretched file would be
    // read until memory ran out: each is refused before anything is read. Each run is bounded in time, so that
    // a run that waits fails rather than holds the test.
    for (const char* pipe : {"pipe.preset", "pipe.bin", "pipe.wav", "pipe.ape"}) {
        // Nothing in the test opens a pipe for writing, so a run that opened one for reading in
        // the ordinary way would block.
        ASSERT_EQ(mkfifo((dir_ + pipe).c_str(), 0600), 0) << pipe;
    }
    for (const char* huge : {"huge.preset", "huge.bin"}) {
        writeText(dir_ + huge, "");
        // Stretches an empty file to 1 GiB without using disk. That is far above both limits in
        // the messages below, 16777216 bytes for a preset and 65536 for a settings block.
        ASSERT_EQ(truncate((dir_ + huge).c_str(), off_t{1} << 30), 0) << huge;
    }
    const std::string probe = readText(FX_TEST_PROBE_MODULE);
    // The first half keeps the start of the ELF file as it was, so the file still looks like a
    // module and the refusal has to come from its length.
    writeText(dir_ + "cut.ape", probe.substr(0, probe.size() / 2));
    std::string otherMachine = probe;
    // The machine is a 16-bit field at offset 18, low byte first. The high byte is 0 for x86-64 as
    // well as for 183, so changing this one byte is enough.
    otherMachine[18] = static_cast<char>(183);  // the ELF header's machine: 64-bit ARM
    writeText(dir_ + "arm.ape", otherMachine);
    const std::string module = std::string(FX_TEST_PROBE_MODULE) + "=";
    const std::string notRegular = "not a regular file (a named pipe or a device)";
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {dir_ + "pipe.preset", "pipe.preset: cannot read the preset: " + notRegular},
        {"/dev/zero", "/dev/zero: cannot read the preset: " + notRegular},
        {dir_ + "huge.preset", "huge.preset: cannot read the preset: larger than 16777216 bytes"},
        {module + dir_ + "pipe.bin", "pipe.bin: cannot read the settings block: " + notRegular},
        {module + "/dev/zero", "/dev/zero: cannot read the settings block: " + notRegular},
        {module + dir_ + "huge.bin", "huge.bin: cannot read the settings block: larger than 65536 bytes"},
        {"--audio " + dir_ + "pipe.wav " + dir_ + "probe.preset", "pipe.wav: " + notRegular},
        {"--audio /dev/zero " + dir_ + "probe.preset", "/dev/zero: " + notRegular},
        {dir_ + "pipe.ape", "pipe.ape: " + notRegular},
        {dir_ + "cut.ape", "cut.ape: the module file is cut short"},
        {dir_ + "arm.ape", "arm.ape: a module for 64-bit ARM; this host loads x86-64 modules"},
    };
    for (const auto& c : cases) {
        // timeout ends a stuck run with status 124, which the check for 1 reports as a failure.
        const ProcessResult run = fxhost("--size 8x8 --frames 1 --out " + dir_ + "f_%d.png " + c.arguments, "timeout 60 ");
        EXPECT_EQ(run.exitCode, 1) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
        // With one frame the pattern f_%d.png would give f_0.png, so this is the file a run that
        // was not refused would leave.
        EXPECT_FALSE(exists(dir_ + "f_0.png"));
    }
}

TEST_F(FxhostCli, AudioIsHeldOnlyAsFarAsTheFramesNeedIt) {
    // An hour of silence against two seconds, decoded whole it would take 1.2 GiB as floats. Ten frames hear
    // the same first third of a second of either; a render as long as the audio (a frame a second) holds
    // only the part around the frame being drawn.
    writeSilentWav(dir_ + "hour.wav", 3600);
    writeSilentWav(dir_ + "short.wav", 2);
    // The first render asks for ten frames, a third of a second at the default 30 fps. The second
    // names no length, so it follows the audio: 2 frames for the short file and 3600 for the hour.
    // The -y added below lets the second run replace the first one's files.
    for (const std::string& render : {"--frames 10 --out " + dir_ + "f_%d.png", "--fps 1 --sheet " + dir_ + "s.png"}) {
        const std::string command = "-y --size 8x8 " + render + " --audio " + dir_;
        const long shortPeak = peakMemoryKibOf(command + "short.wav " + dir_ + "probe.preset");
        const long hourPeak = peakMemoryKibOf(command + "hour.wav " + dir_ + "probe.preset");
        // A failed run reports -1, and the difference below could then pass without meaning
        // anything, so both peaks are checked first.
        ASSERT_GT(shortPeak, 0) << render;
        ASSERT_GT(hourPeak, 0) << render;
        // The fixed part of the memory, the program and its libraries, is in both peaks and
        // cancels out. 32 MiB is left for the longer file, against more than a gigabyte if it were
        // held whole.
        EXPECT_LT(hourPeak - shortPeak, 32 * 1024) << render << ": peak KiB " << hourPeak << " against " << shortPeak;
    }
}

TEST_F(FxhostCli, AudioThatChangesChannelsOrRateMidStreamIsFollowedWhole) {
    // Chained Ogg streams and MP3 files joined with cat, each part with its own channels and rate. At ten frames
    // a second, the render lasts as long as the ffmpeg command decodes the audio to be.
    writeTone(dir_ + "stereo44.ogg", 44100, 2, 1);
    writeTone(dir_ + "mono22.ogg", 22050, 1, 1);
    writeTone(dir_ + "stereo44.mp3", 44100, 2, 1);
    writeTone(dir_ + "mono22.mp3", 22050, 1, 1);
    // Both orders are tried for both formats, so the stream once loses and once gains a channel
    // and rate. A reader that kept the first part's format would give the second a wrong length in
    // either order.
    const struct { const char* joined; const char* first; const char* second; } cases[] = {
        {"chained.ogg", "stereo44.ogg", "mono22.ogg"},
        {"chained_back.ogg", "mono22.ogg", "stereo44.ogg"},
        {"joined.mp3", "stereo44.mp3", "mono22.mp3"},
        {"joined_back.mp3", "mono22.mp3", "stereo44.mp3"},
    };
    for (const auto& c : cases) {
        const std::string joined = dir_ + c.joined;
        // Both formats allow plain joining: an Ogg file may hold one stream after another, and the
        // MP3 files were written without tags or an info frame between the parts.
        ASSERT_EQ(std::system(("cat '" + dir_ + c.first + "' '" + dir_ + c.second + "' > '" + joined + "'").c_str()), 0);
        const std::string decoded =
            runShell("ffmpeg -v quiet -i '" + joined + "' -f f32le -ac 2 -ar 44100 - | wc -c").output;
        // wc gives the bytes of stereo floats at 44.1 kHz, 8 bytes a sample frame: two seconds are
        // 705600 bytes, and 705600 / 352800 = 2.
        const double seconds = std::atof(decoded.c_str()) / (44100.0 * 8);
        // Makes sure that the ffmpeg command itself decoded both one-second parts; if it had
        // stopped after the first, the comparison below would accept an fxhost that stops there
        // too.
        ASSERT_GT(seconds, 1.9) << c.joined;
        const ProcessResult run = fxhost("-y --fps 10 --size 8x8 --audio " + joined + " --sheet " + dir_ + "s.png " +
                                         dir_ + "probe.preset");
        EXPECT_EQ(run.exitCode, 0) << c.joined << "\n" << run.output;
        // No --frames is given, so the audio sets the length. A part of a frame counts as a whole
        // one: 2.03 s at 10 fps is 20.3, rounded up to 21, with one frame of slack for encoder
        // padding.
        EXPECT_NEAR(framesRendered(run.output), std::ceil(seconds * 10), 1) << c.joined << ": " << seconds << " s\n" << run.output;
    }
}

TEST_F(FxhostCli, ADamagedAudioFrameIsSkippedAndCounted) {
    writeTone(dir_ + "tone.mp3", 44100, 2, 2);
    // Frames of this kind hold 1152 samples, so number 40 starts at 40 * 1152 / 44100 = 1.04 s.
    writeText(dir_ + "damaged.mp3", damageMp3Frames(readText(dir_ + "tone.mp3"), 40));  // about a second in
    writeText(dir_ + "ruined.mp3", damageMp3Frames(readText(dir_ + "tone.mp3"), -1));

    // Two seconds at 10 fps make 20 frames. The second case stops at 1.5 s, still beyond the
    // damaged frame, so the skip has to be counted there as well.
    const struct { const char* options; int frames; } renders[] = {{"", 20}, {"--frames 15 ", 15}};
    for (const auto& r : renders) {
        const ProcessResult run = fxhost("-y --fps 10 --size 8x8 " + std::string(r.options) + "--audio " + dir_ +
                                         "damaged.mp3 --sheet " + dir_ + "s.png " + dir_ + "probe.preset");
        EXPECT_EQ(run.exitCode, 0) << r.options << "\n" << run.output;
        EXPECT_NEAR(framesRendered(run.output), r.frames, 1) << r.options << "\n" << run.output;
        EXPECT_NE(run.output.find("damaged.mp3: 1 damaged audio frame skipped"), std::string::npos) << run.output;
        // FFmpeg's own account of the damage only when asked for.
        EXPECT_EQ(run.output.find("[mp3"), std::string::npos) << run.output;
    }
    const ProcessResult asked = fxhost("-y --fps 10 --size 8x8 --ffmpeg-log error --audio " + dir_ +
                                       "damaged.mp3 --sheet " + dir_ + "s.png " + dir_ + "probe.preset");
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    EXPECT_NE(asked.output.find("fxhost: ffmpeg: [mp3"), std::string::npos) << asked.output;
    // An unknown log level is a mistake in the command line and not in the file, hence 2 and not
    // 1.
    EXPECT_EQ(fxhost("--ffmpeg-log loud --sheet " + dir_ + "s.png " + dir_ + "probe.preset").exitCode, 2);

    const ProcessResult ruined = fxhost("--audio " + dir_ + "ruined.mp3 --sheet " + dir_ + "r.png " + dir_ + "probe.preset");
    EXPECT_EQ(ruined.exitCode, 1) << ruined.output;
    // One bad frame is skipped, but audio with no good frame at all is an error. The text checked
    // ends at the bracket, because what follows is the reason and may be worded by the library.
    EXPECT_NE(ruined.output.find("ruined.mp3: no frame of the audio could be decoded ("), std::string::npos) << ruined.output;
    EXPECT_FALSE(exists(dir_ + "r.png"));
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
    // A comment and an empty line are a valid preset with an empty chain, which is a success with
    // blank pictures and not a refusal.
    writeText(dir_ + "nothing.preset", "# no effect yet\n\n");
    const ProcessResult run = fxhost("--size 4x2 --frames 2 --out " + dir_ + "empty_%d.png " + dir_ + "nothing.preset");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("2 frames of 4x2"), std::string::npos) << run.output;
    // Numbering starts at 0, so empty_1.png is the last of the two frames.
    EXPECT_TRUE(exists(dir_ + "empty_1.png"));
}

// Every line fxhost wrote is its own (no library talking on its standard error).
void expectOnlyOwnLines(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("fxhost: ", 0), 0u) << output;
}

TEST_F(FxhostCli, APreviewWithoutADisplayIsAnErrorAndTheSoundLibraryKeepsQuiet) {
    // Takes the variables that could lead to a display or name another video driver out of the
    // run's environment, so the result does not depend on where the tests are started.
    ProcessResult run = fxhost("--preview --frames 3 --size 8x8 " + dir_ + "probe.preset",
                               "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    expectOnlyOwnLines(run.output);
    // The skip comes after the two checks above, which hold for a program built without the
    // preview as well: it has to fail with 1 and in its own words.
    if (run.output.find("no preview window") != std::string::npos) GTEST_SKIP() << "built without the preview";
    EXPECT_NE(run.output.find("--preview: no display"), std::string::npos) << run.output;

    // On a display without a sound card the preview plays silently and says so once, in its own words. (The
    // display's message bus library keeps a buffer to the end, which the leak checker would count against us;
    // the window draws without OpenGL, whose software driver's own threads the race checker would report.)
    writeWav(dir_ + "tone.wav", 1);
    // xvfb-run supplies a virtual display for this run. The variables are set by env behind it, so
    // they apply to fxhost and not to the display server.
    run = fxhost("--preview --audio " + dir_ + "tone.wav --frames 3 --size 8x8 " + dir_ + "probe.preset",
                 "xvfb-run -a env ASAN_OPTIONS=detect_leaks=0 SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectOnlyOwnLines(run.output);
}

TEST_F(FxhostCli, PngFramesAreNumberedAndCompleteWithBeats) {
    const ProcessResult run = fxhost("--size 7x3 --frames 3 --beat-every 2 --out " + dir_ + "shot_%03d.png " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string first = readText(dir_ + "shot_000.png");
    // The length is checked first because substr throws when its start lies beyond the end, as it
    // would for a missing file read as an empty string.
    ASSERT_GT(first.size(), 8u);
    EXPECT_EQ(first.substr(1, 3), "PNG");
    // With a beat every second frame, frames 0 and 2 carry one and frame 1 does not. The probe
    // draws nothing else that changes, so the first and third files are equal byte for byte and
    // the second is not.
    EXPECT_NE(readText(dir_ + "shot_001.png"), first);  // the probe draws the beat flag into its pixels
    EXPECT_EQ(readText(dir_ + "shot_002.png"), first);
    EXPECT_FALSE(exists(dir_ + "shot_003.png"));
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
}

TEST_F(FxhostCli, VideoWithAudioGifAndContactSheet) {
    writeWav(dir_ + "tone.wav");
    ProcessResult run = fxhost("--size 64x48 --audio " + dir_ + "tone.wav --out " + dir_ + "v.mp4 --sheet " + dir_ + "v.png " +
                     dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("60 frames of 64x48, "), std::string::npos) << run.output;  // two seconds at 30 fps
    EXPECT_GT(readText(dir_ + "v.mp4").size(), 1000u);
    EXPECT_EQ(readText(dir_ + "v.png").substr(1, 3), "PNG");
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});

    // A GIF may have odd sides, which a video with 4:2:0 colour may not. Without audio the length
    // is one second at 10 fps.
    run = fxhost("--size 33x17 --bpm 120 --seconds 1 --fps 10 --out " + dir_ + "v.gif " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readText(dir_ + "v.gif").substr(0, 6), "GIF89a");
}

TEST_F(FxhostCli, SavedPresetLoadsBackToTheSameBlocks) {
    // The same module appears twice with different blocks, so each section has to keep its own.
    // The second block is split over two lines, the later one indented, and is expected back
    // joined as one.
    writeText(dir_ + "chain.preset", std::string("[effect ") + FX_TEST_PROBE_MODULE + "]\nblock = 01 02 03\n" +
                                         "[effect " + FX_TEST_PROBE_MODULE + "]\nblock = ff\n      00 7f\n");
    // Zero frames are accepted here because a preset is the one thing to write; with --out the
    // same count is refused.
    ProcessResult run = fxhost("--frames 0 --save-preset " + dir_ + "first.preset " + dir_ + "chain.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = fxhost("--frames 0 --save-preset " + dir_ + "second.preset " + dir_ + "first.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string saved = readText(dir_ + "first.preset");
    // The first save may tidy up what a person wrote. The second starts from that tidy form and
    // has to reproduce it byte for byte, so a load and save change nothing further.
    EXPECT_EQ(readText(dir_ + "second.preset"), saved);
    EXPECT_NE(saved.find("block = 01 02 03\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("block = ff 00 7f\n"), std::string::npos) << saved;
}

TEST_F(FxhostCli, SavedPresetKeepsTheChoiceOfBlendOrderAndChange) {
    const std::string player = std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape";
    if (!exists(player)) GTEST_SKIP() << player << " not built";
    // Names one choice from each of three groups and leaves the others out. Turning one on has to
    // turn off the default of its group, which the zeros expected below show.
    writeText(dir_ + "choices.preset", "[effect " + player + "]\nblendAdditive = on\norderRandom = on\n" +
                                           "changeByBeats = on\n");
    ProcessResult run = fxhost("--frames 0 --save-preset " + dir_ + "first.preset " + dir_ + "choices.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string saved = readText(dir_ + "first.preset");
    // Each text starts and ends with a line break, so it matches a whole line and not the tail of
    // a longer name or the start of a longer value.
    for (const char* line : {"\nblendReplace = 0\n", "\nblendAdditive = 1\n", "\norderNext = 0\n",
                             "\norderRandom = 1\n", "\nchangeByLoops = 0\n", "\nchangeByBeats = 1\n"}) {
        EXPECT_NE(saved.find(line), std::string::npos) << line << " missing from\n" << saved;
    }
    run = fxhost("--frames 0 --save-preset " + dir_ + "second.preset " + dir_ + "first.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readText(dir_ + "second.preset"), saved);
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

// Outputs that nobody can lose or redirect.

TEST_F(FxhostCli, TwoRunsWritingOneOutputBothSucceedOrOneSaysWhy) {
    const std::string preset = dir_ + "probe.preset";
    for (const char* overwrite : {"", "-y "}) {
        for (const char* out : {"same.gif", "same.png", "same.preset"}) {
            const std::string path = dir_ + out;
            // Clears the output of the round before, so that without -y a refusal can come from
            // nothing but the other run.
            std::remove(path.c_str());
            const std::string one = std::string(FXHOST_PROGRAM) + " " + overwrite + "--size 64x48 --frames 1 " +
                                    (std::string(out) == "same.preset" ? "--save-preset " : "--out ") + path + " " + preset;
            // Both start before either finishes; each prints its own exit status after its output.
            const ProcessResult both =
                runShell("(" + one + " 2>&1; echo \"exit $?\") & (" + one + " 2>&1; echo \"exit $?\"); wait");
            int succeeded = 0;
            for (size_t at = both.output.find("exit "); at != std::string::npos; at = both.output.find("exit ", at + 1)) {
                // Compares the six characters at each match, so other exit codes do not count.
                // "exists already" is not matched, since the search includes the space after
                // "exit".
                succeeded += both.output.compare(at, 6, "exit 0") == 0;
            }
            EXPECT_TRUE(exists(path)) << both.output;
            // Which run wins is left open. Both may succeed one after the other, or one may find
            // the other's file and say so; two failures or an unexplained one are wrong, with -y
            // too.
            EXPECT_TRUE(succeeded == 2 || (succeeded == 1 && both.output.find("exists already") != std::string::npos))
                << overwrite << out << "\n" << both.output;
            EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
        }
    }
}

TEST_F(FxhostCli, ALinkPlantedWhereATemporaryMightGoIsNeverWrittenThrough) {
    writeText(dir_ + "victim", "untouched");
    for (const char* out : {"v.gif", "v.png", "v.preset", "f_0.png"}) {
        // The links use the plainest temporary name, the output's own with .partial added. A
        // program that opened that name for writing would follow the link and empty the victim.
        ASSERT_EQ(symlink((dir_ + "victim").c_str(), (dir_ + out + ".partial").c_str()), 0);
    }
    const ProcessResult run = fxhost("--size 8x8 --frames 1 --out " + dir_ + "v.gif --sheet " + dir_ + "v.png --save-preset " +
                                     dir_ + "v.preset " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The numbered pictures need a run of their own, because --out can be given once. Both runs
    // have to succeed, so the links may not block an output either.
    ASSERT_EQ(fxhost("--size 8x8 --frames 1 --out " + dir_ + "f_%d.png " + dir_ + "probe.preset").exitCode, 0);
    EXPECT_EQ(readText(dir_ + "victim"), "untouched");
    EXPECT_EQ(readText(dir_ + "v.gif").substr(0, 6), "GIF89a");
}

TEST_F(FxhostCli, AFolderUnderAnOutputsNameIsKeptAndSaid) {
    for (const char* folder : {"sheet.png", "saved.preset", "full.png/inside"}) {
        // mkdir -p makes full.png with a folder inside it, so one case has a folder that is not
        // empty; the other two are empty and could be swapped for a file more easily.
        ASSERT_EQ(std::system(("mkdir -p '" + dir_ + folder + "'").c_str()), 0);
    }
    expectRefused({
        {"--frames 1 --sheet " + dir_ + "sheet.png " + dir_ + "probe.preset", 1, "sheet.png: is a folder"},
        {"-y --frames 1 --sheet " + dir_ + "full.png " + dir_ + "probe.preset", 1, "full.png: is a folder"},
        {"-y --frames 0 --save-preset " + dir_ + "saved.preset " + dir_ + "probe.preset", 1, "saved.preset: is a folder"},
    });
    // The trailing "/." resolves in a folder alone, so this shows that the names still stand for
    // folders and were not replaced by files.
    EXPECT_TRUE(exists(dir_ + "sheet.png/.") && exists(dir_ + "saved.preset/.") && exists(dir_ + "full.png/inside"));
}

TEST_F(FxhostCli, AFramePatternThatCannotBeNamedWholeIsRefused) {
    // 200 letters, an underscore, 60 places and ".png" make 265 characters, above the 255 that
    // Linux file systems commonly allow for one name.
    const std::string longName = dir_ + std::string(200, 'f') + "_%60d.png";
    const ProcessResult run = fxhost("--size 4x4 --frames 2 --out " + longName + " " + dir_ + "probe.preset");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("the frame names would be too long"), std::string::npos) << run.output;
    // A wide number that fits comes out whole: two frames, two files.
    ASSERT_EQ(fxhost("--size 4x4 --frames 2 --out " + dir_ + "w_%40d.png " + dir_ + "probe.preset").exitCode, 0);
    // %40d pads with spaces, so frame 1 is 39 spaces and a 1. The name has 46 characters in all,
    // and a number cut short would give both frames the same one.
    EXPECT_TRUE(exists(dir_ + "w_" + std::string(39, ' ') + "1.png"));
}

TEST_F(FxhostCli, EachEndingSignalButAFirstCtrlCRemovesTemporariesAndExitsWithItsStatus) {
    // By the shell's convention the status is 128 plus the signal's number: 15 for TERM, 1 for
    // HUP, 3 for QUIT and 13 for PIPE. Ctrl-C is left out because its first press finishes the
    // file instead.
    const struct { const char* name; int exitCode; } signals[] = {
        {"TERM", 143}, {"HUP", 129}, {"QUIT", 131}, {"PIPE", 141}};
    for (const auto& s : signals) {
        // A video long enough to be interrupted once its temporary exists.
        const std::string start = std::string(FXHOST_PROGRAM) + " --size 320x240 --frames 100000 --out " + dir_ +
                                  "long.mkv " + dir_ + "probe.preset";
        // Waits up to a minute for the temporary (a slow start under the sanitizers), then signals.
        const ProcessResult run = runShell(start + " 2>&1 & pid=$!; for i in $(seq 1200); do ls '" + dir_ +
                                         "' | grep -q partial && break; sleep 0.05; done; sleep 0.2; kill -" + s.name +
                                         " $pid; wait $pid; echo \"exit $?\"");
        EXPECT_NE(run.output.find("interrupted after"), std::string::npos) << s.name << "\n" << run.output;
        EXPECT_NE(run.output.find("exit " + std::to_string(s.exitCode)), std::string::npos) << s.name << "\n" << run.output;
        // After these signals the unfinished video is dropped: neither the final name nor a
        // temporary may be left.
        EXPECT_FALSE(exists(dir_ + "long.mkv")) << s.name;
        EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{}) << s.name;
    }
}

// The command-line habits of media tools.

TEST_F(FxhostCli, OptionsTakeJoinedValuesAndAnythingUnknownIsAUsageError) {
    const std::string preset = dir_ + "probe.preset";
    ProcessResult run = fxhost("--size=8x6 --frames=2 --out=" + dir_ + "j_%d.png " + preset);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("2 frames of 8x6"), std::string::npos) << run.output;
    run = fxhost("--version");
    EXPECT_EQ(run.exitCode, 0);
    // The version line starts with the name and a space, while messages start with "fxhost: ", so
    // the two are told apart by the colon.
    EXPECT_EQ(run.output.rfind("fxhost ", 0), 0u) << run.output;

    // A preset file whose name looks like an option is still not read as one; "--" ends the options.
    writeText(dir_ + "-x.preset", readText(preset));
    // The unknown options come with an output that would otherwise be written, so expectRefused
    // also shows that they stop the run and are not passed over. A value joined to an option that
    // takes none is refused as well.
    expectRefused({
        {"--preview=yes --out OUT.mp4 " + preset, 2, "option --preview takes no value"},
        {"--out OUT.mp4 -x.preset", 2, "unknown option -x.preset"},
        {"--out OUT.mp4 -q " + preset, 2, "unknown option -q"},
        {"--shiny=3 --out OUT.mp4 " + preset, 2, "unknown option --shiny"},
        {"--size=hd --out OUT.mp4 " + preset, 2, "bad value for --size: hd (expected WIDTHxHEIGHT from 1x1 to 16384x16384"},
        {"--fps=0 --out OUT.mp4 " + preset, 2, "bad value for --fps: 0 (expected frames a second"},
        {"--ss 1 --out OUT.mp4 " + preset, 2, "--ss and --t need --audio"},
    });
    // The run starts inside the test's folder so that the argument itself begins with a dash; with
    // the folder in front it would not look like an option. The output name is relative for the
    // same run.
    run = fxhost("--frames 1 --size 4x4 --out x.png -- -x.preset", "cd '" + dir_ + "' && ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(FxhostCli, AnExistingOutputIsReplacedOnlyWithYes) {
    const std::string preset = dir_ + "probe.preset";
    const struct { const char* option; const char* file; } outputs[] = {
        {"--out", "v.gif"}, {"--out", "still.png"}, {"--sheet", "s.png"}, {"--save-preset", "p.preset"}};
    for (const auto& output : outputs) {
        // Without an option and with -n the answer is the same refusal; -y alone replaces the
        // file. The old text is written again for each policy, so a replaced file does not carry
        // over.
        for (const char* policy : {"", "-n ", "-y "}) {
            const std::string path = dir_ + output.file;
            writeText(path, "old");
            const ProcessResult run =
                fxhost(std::string(policy) + "--size 8x8 --frames 1 " + output.option + " " + path + " " + preset);
            const bool replace = std::string(policy) == "-y ";
            EXPECT_EQ(run.exitCode, replace ? 0 : 1) << policy << output.file << "\n" << run.output;
            // Checks both directions at once: the old text has to be there exactly when the file
            // was not to be replaced.
            EXPECT_EQ(readText(path) == "old", !replace) << policy << output.file;
            if (!replace) {
                EXPECT_NE(run.output.find(output.file + std::string(": exists already; -y overwrites it")), std::string::npos)
                    << run.output;
            }
        }
    }
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
}

TEST_F(FxhostCli, ItsOwnInputsAreNeverOverwritten) {
    const std::string preset = dir_ + "probe.preset";
    const std::string original = readText(preset);
    // The settings block is called .png because --sheet accepts no other ending, and the case
    // needs one path to be both input and output.
    writeText(dir_ + "block.png", "\x01\x02\x03");
    // The second case spells the same file as ./probe.preset, so comparing the paths as text would
    // miss it. The third input is the part after the equals sign, not the argument as a whole.
    for (const std::string& arguments : {"--frames 0 --save-preset " + preset + " " + preset,
                                         "--frames 0 --save-preset " + dir_ + "./probe.preset " + preset,
                                         "--frames 1 --sheet " + dir_ + "block.png " + FX_TEST_PROBE_MODULE + "=" + dir_ + "block.png"}) {
        // Run with -y, since permission to overwrite an existing output does not extend to the
        // inputs.
        const ProcessResult run = fxhost("-y " + arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("is one of this run's inputs"), std::string::npos) << run.output;
    }
    EXPECT_EQ(readText(preset), original);
    EXPECT_EQ(readText(dir_ + "block.png"), "\x01\x02\x03");
}

TEST_F(FxhostCli, FramesOfAPatternNeverReplaceOrRemoveAnInput) {
    // Inputs that a render of shots/f_%05d.png (or of the folder shots/) would overwrite as one of its frames or
    // remove as an earlier render's: refused with -y or without, and left as they were.
    const std::string preset = readText(dir_ + "probe.preset");
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "shots'").c_str()), 0);
    // Each file holds the text of a working preset, so every name can serve as an input and a
    // refusal cannot come from its content.
    for (const char* name : {"f_00001.png", "f_00050.png", "frame_00000.png", "show.preset"}) writeText(dir_ + "shots/" + name, preset);
    // The link is made before its target exists, which symlink allows; the next line writes the
    // target.
    ASSERT_EQ(symlink((dir_ + "shots/f_00002.png").c_str(), (dir_ + "link.preset").c_str()), 0);
    writeText(dir_ + "shots/f_00002.png", preset);
    const struct { std::string out, input; } cases[] = {
        {"shots/f_%05d.png", "shots/f_00001.png"},   // frame 1
        {"shots/f_%05d.png", "shots/f_00050.png"},   // beyond the last frame: an earlier render's
        {"shots/f_%05d.png", "shots/../shots/f_00001.png"},
        {"shots/f_%05d.png", "link.preset"},         // a link to frame 2
        {"shots/", "shots/frame_00000.png"},
        {"shots/f_%05d.png", std::string(FX_TEST_PROBE_MODULE) + "=" + dir_ + "shots/f_00001.png"},
    };
    for (const auto& c : cases) {
        for (const char* overwrite : {"-y ", ""}) {
            // An input with an equals sign already has its full path after it, so the folder goes
            // in front of the plain names alone.
            const std::string input = c.input.find('=') == std::string::npos ? dir_ + c.input : c.input;
            const ProcessResult run = fxhost(std::string(overwrite) + "--size 4x4 --frames 3 --out " + dir_ + c.out + " " + input);
            EXPECT_EQ(run.exitCode, 1) << overwrite << input << "\n" << run.output;
            EXPECT_NE(run.output.find("is one of this run's inputs and named as a frame of"), std::string::npos)
                << overwrite << input << "\n" << run.output;
        }
    }
    // This has to come before the last run below: with -y that run writes f_00001.png and
    // f_00002.png as its own frames, and removes f_00050.png as an earlier render's.
    for (const char* name : {"f_00001.png", "f_00002.png", "f_00050.png", "frame_00000.png"}) {
        EXPECT_EQ(readText(dir_ + "shots/" + name), preset) << name;
    }
    // An input beside the frames but not named as one of them is read as usual.
    const ProcessResult run = fxhost("-y --size 4x4 --frames 3 --out " + dir_ + "shots/f_%05d.png " + dir_ + "shots/show.preset");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(temporariesIn(dir_ + "shots"), std::vector<std::string>{});
}

TEST_F(FxhostCli, OnePictureNewFoldersAndStaleFrames) {
    const std::string preset = dir_ + "probe.preset";
    ProcessResult run = fxhost("--size 8x8 --frames 1 --out " + dir_ + "still.png " + preset);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(readText(dir_ + "still.png").substr(1, 3), "PNG");
    // None of these folders exists yet, and one output needs two levels, so the run has to create
    // the parents itself.
    run = fxhost("--size 8x8 --frames 1 --out " + dir_ + "new/deeper/v.gif --sheet " + dir_ + "other/s.png " + preset);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(exists(dir_ + "new/deeper/v.gif") && exists(dir_ + "other/s.png"));

    // Frames of a longer render in the same folder: refused without -y, removed with it.
    ASSERT_EQ(fxhost("--size 4x4 --frames 5 --out " + dir_ + "f_%d.png " + preset).exitCode, 0);
    // Leaves a gap between f_4.png and f_9.png, so removing old frames by counting up until one is
    // missing would not reach this file.
    writeText(dir_ + "f_9.png", "older still");
    run = fxhost("--size 4x4 --frames 3 --out " + dir_ + "f_%d.png " + preset);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("frames of this pattern exist already (" + dir_ + "f_0.png); -y replaces them"),
              std::string::npos) << run.output;
    run = fxhost("-y --size 4x4 --frames 3 --out " + dir_ + "f_%d.png " + preset);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Three frames are 0 to 2, so f_2.png is new and the files from 3 on belong to the longer
    // render.
    EXPECT_TRUE(exists(dir_ + "f_2.png"));
    EXPECT_FALSE(exists(dir_ + "f_3.png"));
    EXPECT_FALSE(exists(dir_ + "f_4.png"));
    EXPECT_FALSE(exists(dir_ + "f_9.png"));
}

TEST_F(FxhostCli, SizeNamesFrameRateFractionsAndDefaultDuration) {
    const std::string preset = dir_ + "probe.preset";
    // The expected counts follow from seconds times rate: 60.5 s at 30 fps are 1815 frames, 8 s at
    // 12.5 fps are 100. 30000/1001 over 100 s gives 2997.003 and is expected as 2997, so a tiny
    // excess may not add a frame.
    const struct { const char* arguments; const char* summary; } cases[] = {
        {"--size hd720 --frames 1", "1 frames of 1280x720,"},
        {"--size hd1080 --frames 1", "1 frames of 1920x1080,"},
        {"--size 4k --frames 1", "1 frames of 4096x2160,"},  // ffmpeg's names
        {"--size uhd2160 --frames 1", "1 frames of 3840x2160,"},
        {"--size 4x4 --seconds 0:01:00.5", "1815 frames of 4x4,"},
        {"--size 4x4 --fps 29.97 --seconds 100", "2997 frames of 4x4,"},
        {"--size 4x4 --fps 30000/1001 --seconds 100", "2997 frames of 4x4,"},
        {"--size 4x4", "240 frames of 4x4,"},  // eight seconds without audio
        {"--size 4x4 --fps 12.5", "100 frames of 4x4,"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = fxhost(std::string(c.arguments) + " -y --sheet " + dir_ + "s.png " + preset);
        EXPECT_EQ(run.exitCode, 0) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.summary), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

TEST_F(FxhostCli, VideoQualityFastStartAndAPartOfTheAudio) {
    const std::string preset = dir_ + "probe.preset";
    writeWav(dir_ + "tone.wav", 2);
    for (const char* crf : {"0", "40"}) {
        const ProcessResult run = fxhost("--size 320x240 --frames 30 --crf " + std::string(crf) + " --out " + dir_ + "crf" + crf + ".mp4 " + preset);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    const std::string lossless = readText(dir_ + "crf0.mp4"), small = readText(dir_ + "crf40.mp4");
    // The two runs differ in --crf alone, so the difference in size shows that the value reached
    // the encoder.
    EXPECT_GT(lossless.size(), 2 * small.size());
    EXPECT_LT(small.find("moov"), small.find("mdat"));  // the index first: playback starts before the download ends

    // The tone lasts 2 s at 30 fps. Starting at 1.5 s leaves half a second, or 15 frames; --t 0.5
    // gives the same count from the start. One option is written with an equals sign, so the
    // joined form is covered here too.
    const struct { const char* cut; int exitCode; const char* message; } cuts[] = {
        {"--ss 0.5 --t 1", 0, "30 frames of 64x48,"},
        {"--ss=1.5", 0, "15 frames of 64x48,"},
        {"--t 0.5", 0, "15 frames of 64x48,"},
        {"--ss 5", 1, "tone.wav: --ss starts after the audio's end"},
    };
    for (const auto& c : cuts) {
        const ProcessResult run = fxhost("-y --size 64x48 --audio " + dir_ + "tone.wav " + c.cut + " --out " + dir_ + "cut.mp4 " + preset);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.cut << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.cut << "\n" << run.output;
    }
    const ProcessResult run = fxhost("--size 64x48 --frames 2 --encoder mpeg4 --crf 20 --out " + dir_ + "m.mp4 " + preset);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("the encoder mpeg4 takes no --crf; give --bitrate"), std::string::npos) << run.output;
}

TEST_F(FxhostCli, ContactSheetTilesAreLabelledWithTheirTime) {
    // Two tiles of the probe's unchanging frames, at 0:00.50 and 0:01.50: they differ in their labels alone.
    const ProcessResult run = fxhost("--size 320x240 --frames 60 --sheet-tiles 2 --sheet " + dir_ + "s.png " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const ProcessResult decoded = runShell("ffmpeg -v error -i '" + dir_ + "s.png' -f rawvideo -pix_fmt rgb24 -");
    // Two tiles of 320 pixels and three gaps of 4, one on either side and one between, make 652.
    // The height is one tile and two gaps, 248, so the raw picture has 652 * 248 * 3 = 485088
    // bytes.
    const int sheetWidth = 2 * 320 + 3 * 4;
    ASSERT_EQ(decoded.output.size(), static_cast<size_t>(sheetWidth) * (240 + 2 * 4) * 3);
    int inLabel = 0, elsewhere = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The first tile begins 4 pixels in and 4 down. The same place in the second tile is a
            // tile and a gap further right, 324 pixels of 3 bytes.
            const size_t first = (static_cast<size_t>(4 + y) * sheetWidth + 4 + x) * 3;
            const size_t second = first + (320 + 4) * 3;
            const bool differs = decoded.output.compare(first, 3, decoded.output, second, 3) != 0;
            const bool label = y >= 240 - 14 && x < 60;  // seven characters of 8 pixels in the lower left corner
            (label ? inLabel : elsewhere) += differs;
        }
    }
    // Both counts are needed: the first shows that the labels are drawn and differ, the second
    // that nothing outside them does, so the tiles themselves are equal.
    EXPECT_GT(inLabel, 0);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(FxhostCli, FindsItsModulesWhenCopiedElsewhereOrNamedByTheEnvironment) {
    const std::string probe = FX_TEST_PROBE_MODULE;
    // Splits the path after its last slash, so the folder keeps the slash and the name alone is
    // what the runs below have to find.
    const std::string probeFolder = probe.substr(0, probe.find_last_of('/') + 1);
    const std::string probeName = probe.substr(probe.find_last_of('/') + 1);
    // As an installation lays it out: the modules beside the program.
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "bin' && cp '" + FXHOST_PROGRAM + "' '" + probe + "' '" + dir_ + "bin/'").c_str()), 0);
    // Started from the root folder, so the module cannot be found through the working folder and
    // has to come from beside the copied program.
    ProcessResult run = runShell("cd / && '" + dir_ + "bin/fxhost' --size 4x4 --frames 1 --out " + dir_ + "a.png " + probeName + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    run = fxhost("--size 4x4 --frames 1 --out " + dir_ + "b.png " + probeName, "cd / && FXHOST_MODULES='" + probeFolder + "' ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The test's folder holds the probe in bin/ and not at its top. The refusal shows that folders
    // below the named one are not searched, and that the run before did depend on the variable.
    run = fxhost("--size 4x4 --frames 1 --out " + dir_ + "c.png " + probeName, "cd / && FXHOST_MODULES='" + dir_ + "' ");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(probeName + ": no such module file"), std::string::npos) << run.output;
}


// Pipelines: encoders and formats as chosen, files that tools read right, standard streams, interruptions.

// The plasma's frames: every pixel differs from its neighbours, so that any loss shows.
std::string plasma() { return std::string(FX_TEST_MODULE_DIR) + "plasma.ape"; }

// Every frame of a video or picture sequence as 24-bit RGB.
std::string decodedPixels(const std::string& input) {
    // The ffmpeg command's own errors go to standard error, which runShell does not collect, so
    // the string is pixels and nothing else; a failed decode shows as too few bytes.
    return runShell("ffmpeg -v error -nostdin -i '" + input + "' -f rawvideo -pix_fmt rgb24 -").output;
}

// One line of ffprobe's answer about the first video stream, e.g. "avg_frame_rate=60/1|nb_read_frames=60".
std::string probeVideo(const std::string& input, const std::string& entries) {
    std::string out = runShell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entries +
                               " -of compact=p=0 '" + input + "'").output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '|')) out.pop_back();
    // The compact form may end in a separator as well as the line break; both are dropped so that
    // callers can compare with a plain string.
    return out;
}

TEST_F(FxhostCli, LosslessEncodersKeepEveryPixelAndOtherFormatsAreChosen) {
    const std::string base = "--size 96x64 --frames 6 ";
    ASSERT_EQ(fxhost(base + "--out " + dir_ + "f_%d.png " + plasma()).exitCode, 0);
    // The PNG pictures are the reference: they store RGB without loss. The size check that
    // follows, 96 * 64 * 3 * 6 = 110592 bytes, rules out a comparison of two empty strings.
    const std::string rendered = decodedPixels(dir_ + "f_%d.png");
    ASSERT_EQ(rendered.size(), 96u * 64 * 3 * 6);
    for (const char* lossless : {"--encoder ffv1", "--encoder png", "--encoder utvideo", "--encoder libx264rgb --crf 0"}) {
        const std::string out = dir_ + "lossless.mkv";
        const ProcessResult run = fxhost("-y " + base + lossless + " --out " + out + " " + plasma());
        ASSERT_EQ(run.exitCode, 0) << lossless << "\n" << run.output;
        // EXPECT_TRUE on the comparison rather than EXPECT_EQ, which would print both strings of a
        // hundred thousand bytes on a mismatch.
        EXPECT_TRUE(decodedPixels(out) == rendered) << lossless;
    }
    // Encoders that take no 4:2:0 get a format of their own; a named one is used or refused with the choices.
    const struct { const char* options; const char* pixelFormat; } chosen[] = {
        {"--encoder mjpeg", "pix_fmt=yuvj420p"},
        {"--encoder prores_ks", "pix_fmt=yuv422p10le"},
        {"--pix-fmt yuv444p", "pix_fmt=yuv444p"},
        {"--pix-fmt yuv420p10le --crf 60", "pix_fmt=yuv420p10le"},
    };
    for (const auto& c : chosen) {
        const std::string out = dir_ + "chosen.mkv";
        const ProcessResult run = fxhost("-y " + base + c.options + " --out " + out + " " + plasma());
        ASSERT_EQ(run.exitCode, 0) << c.options << "\n" << run.output;
        EXPECT_EQ(probeVideo(out, "pix_fmt"), c.pixelFormat) << c.options;
    }
}

TEST_F(FxhostCli, EncoderOptionsAreOnlyThoseGivenEachOnceAndInRange) {
    const std::string preset = dir_ + "probe.preset";
    // A hardware encoder fails for want of its device, not of a quality nobody asked for; an encoder's refusal
    // comes with FFmpeg's own lines before fxhost's.
    for (const auto& [options, message] : std::vector<std::pair<std::string, std::string>>{
             {"--encoder h264_vaapi", "cannot open the encoder h264_vaapi"},
             {"--encoder-preset sluggish", "cannot open the encoder libx264"}}) {
        const ProcessResult run = fxhost("--size 64x48 --frames 2 " + options + " --out " + dir_ + "x.mp4 " + preset);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        // No quality was given, so the word may not turn up in the complaint; a default passed on
        // to an encoder that does not know it would put it there.
        EXPECT_EQ(run.output.find("crf"), std::string::npos) << run.output;
    }
    // The two --crf cases differ in where they fail. 70 is outside the option's own range of 0 to
    // 63 and is a usage error, 2; 55 is within it but above what libx264 takes, which is found at
    // the encoder and gives 1.
    expectRefused({
        {"--size 64x48 --frames 2 --crf 55 --out OUT.mp4 " + preset, 1, "the encoder libx264 takes --crf from 0 to 51, not 55"},
        {"--size 64x48 --frames 2 --pix-fmt rgb24 --out OUT.mp4 " + preset, 1, "takes no --pix-fmt rgb24 (it takes yuv420p,"},
        {"--out OUT.gif --out OUT.mp4 " + preset, 2, "option --out is given twice"},
        {"--crf 70 --out OUT.mp4 " + preset, 2, "bad value for --crf: 70 (expected a whole number from 0 to 63"},
        {"--sheet-tiles 500 --out OUT.mp4 " + preset, 2, "(expected a whole number from 1 to 100)"},
        {"--seconds 1:75 --out OUT.mp4 " + preset, 2, "bad value for --seconds: 1:75 (expected seconds"},
        {"--bitrate lots --out OUT.mp4 " + preset, 2, "bad value for --bitrate: lots (expected bits a second"},
    });
    // Options that are given reach the encoder.
    const ProcessResult run = fxhost("--size 64x48 --frames 30 --encoder mpeg4 --bitrate 50k --encoder-preset '' --out " +
                                     dir_ + "m.mkv " + plasma());
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(FxhostCli, FilesCarryTheirFrameRateAndEveryFrame) {
    const struct { const char* options; const char* file; const char* expected; } cases[] = {
        {"--fps 60 --frames 60", "v.mp4", "avg_frame_rate=60/1|duration=1.000000|nb_read_frames=60"},
        {"--fps 30 --frames 30", "v.mkv", "avg_frame_rate=30/1|nb_read_frames=30"},
        {"--fps 30000/1001 --frames 30", "v.mov", "avg_frame_rate=30000/1001|duration=1.001000|nb_read_frames=30"},
    };
    for (const auto& c : cases) {
        const std::string out = dir_ + c.file;
        const ProcessResult run = fxhost(std::string("--size 64x48 ") + c.options + " --out " + out + " " + dir_ + "probe.preset");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // The Matroska case leaves the duration out of the question, so its expected line has two
        // values instead of three.
        const std::string entries = std::string(c.file) == "v.mkv" ? "avg_frame_rate,nb_read_frames"
                                                                   : "avg_frame_rate,duration,nb_read_frames";
        EXPECT_EQ(probeVideo(out, entries), c.expected) << c.file;
    }
    // GIF frame times are hundredths of a second: above 50 fps some would be 1/100 s, which players stretch.
    ProcessResult run = fxhost("--size 16x16 --fps 60 --frames 6 --out " + dir_ + "fast.gif " + dir_ + "probe.preset");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("fast.gif: a GIF counts frame times in 1/100 s; above 50 fps"), std::string::npos) << run.output;
    // At 50 fps a frame lasts exactly 2/100 s, so nothing has to be rounded and there is no
    // warning; at 60 fps it would be 1.67.
    run = fxhost("--size 16x16 --fps 50 --frames 5 --out " + dir_ + "ok.gif " + dir_ + "probe.preset");
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

TEST_F(FxhostCli, AFullDiskIsReportedAsSuch) {
    const std::string disk = dir_ + "disk/";
    std::system(("mkdir -p '" + disk + "'").c_str());
    // Mounting needs rights that an ordinary test run lacks, so a failure skips the test instead
    // of failing it.
    if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + disk + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    // Lossless video, so that the frames outgrow the disk.
    for (const char* out : {"--encoder ffv1 --out v.mkv", "--crf 0 --out v.mp4", "--out v.gif", "--out f_%d.png"}) {
        // Puts the disk's folder in front of the file name: "--out " is six characters long, so
        // the insertion falls right after it.
        const std::string arguments = std::string(out).replace(std::string(out).find("--out ") + 6, 0, disk);
        const ProcessResult run = fxhost("--size 640x480 --frames 150 " + arguments + " " + plasma());
        // The checks in this loop are EXPECT and not ASSERT, so a failing case goes on to the
        // clean-up and the disk is unmounted after the loop.
        EXPECT_EQ(run.exitCode, 1) << out << "\n" << run.output;
        EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << out << "\n" << run.output;
        EXPECT_EQ(temporariesIn(disk), std::vector<std::string>{}) << out;
        // Empties the disk for the next case. The star stands outside the quotes, or the shell
        // would look for a file of that name.
        std::system(("rm -f '" + disk + "'*").c_str());
    }
    std::system(("umount '" + disk + "'").c_str());
}

TEST_F(FxhostCli, TheReportedTimeIncludesTheEncodersLastFlush) {
    // The slowest preset looks ahead further than these frames: all the encoding happens in the flush.
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult run = fxhost("--size 640x480 --frames 24 --encoder-preset veryslow --out " + dir_ + "v.mp4 " + plasma());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t in = run.output.find(" in ");
    ASSERT_NE(in, std::string::npos) << run.output;
    // The wall time also covers starting the program and the encoder, so the reported time may be
    // shorter; half leaves room for that but not for a figure taken before the flush.
    EXPECT_GT(std::stod(run.output.substr(in + 4)), wall / 2) << run.output << "wall " << wall << " s";
}

TEST_F(FxhostCli, StandardStreamsCarryVideoAndAudio) {
    const std::string preset = dir_ + "probe.preset";
    // Matroska by default, or the muxer named; every frame reaches the reader, and the summary stays off the stream.
    for (const char* format : {"", "--format nut "}) {
        // fxhost's standard error is thrown away, so what runShell collects is ffprobe's answer
        // alone. Any text fxhost mixed into its standard output would damage the stream that
        // ffprobe reads.
        const ProcessResult run = runShell(std::string(FXHOST_PROGRAM) + " --size 64x48 --frames 45 " + format +
                                           "--out - " + preset + " 2>/dev/null | ffprobe -v error -count_frames "
                                           "-show_entries stream=codec_name,nb_read_frames -of compact=p=0 -");
        EXPECT_EQ(run.output, "codec_name=h264|nb_read_frames=45\n") << format;
    }
    // A WAV on standard input drives the render for as long as it lasts.
    writeWav(dir_ + "tone.wav", 2);
    // The redirection stands at the end of the arguments and is handled by the shell, so fxhost
    // sees "-" as the audio's name and the file on its standard input.
    ProcessResult run = fxhost("--size 64x48 --audio - --out " + dir_ + "a.mkv " + preset + " < '" + dir_ + "tone.wav'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("60 frames of 64x48, "), std::string::npos) << run.output;
    EXPECT_EQ(runShell("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" + dir_ + "a.mkv'").output,
              "aac\n");
    run = fxhost("--size 64x48 --audio - --audio-codec flac --out " + dir_ + "b.mkv " + preset + " < '" + dir_ + "tone.wav'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(runShell("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 '" + dir_ + "b.mkv'").output,
              "flac\n");
    // An unknown muxer is found when the output is opened and not when the options are read, hence
    // exit code 1.
    expectRefused({{"--frames 2 --format nothing --out OUT.mp4 " + preset, 1, "this FFmpeg has no muxer named nothing"}});
}

TEST_F(FxhostCli, AFirstCtrlCFinishesAPlayableFileWithTheFramesSoFar) {
    // The signal comes after two seconds, long before the hundred thousand frames are done. The
    // statistics period of 0.2 s makes sure that progress lines have appeared by then.
    const ProcessResult run = runShell(std::string(FXHOST_PROGRAM) + " --size 320x240 --frames 100000 --stats-period 0.2 --out " +
                                       dir_ + "long.mkv --sheet " + dir_ + "long.png " + plasma() +
                                       " 2>&1 & pid=$!; sleep 2; kill -INT $pid; wait $pid; echo \"exit $?\"");
    // 130 is 128 plus 2, the number of INT. The status tells of the interruption even though the
    // file is finished, unlike the other signals, which remove it.
    EXPECT_NE(run.output.find("exit 130"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fxhost: frame "), std::string::npos) << run.output;  // progress lines in a log
    const size_t said = run.output.find("interrupted after ");
    ASSERT_NE(said, std::string::npos) << run.output;
    // "interrupted after " has 18 characters, so the number starts right behind it. The file has
    // to hold that many frames when it is decoded, not just claim them in its header.
    const int frames = std::stoi(run.output.substr(said + 18));
    EXPECT_GT(frames, 0);
    EXPECT_EQ(probeVideo(dir_ + "long.mkv", "nb_read_frames"), "nb_read_frames=" + std::to_string(frames));
    EXPECT_EQ(readText(dir_ + "long.png").substr(1, 3), "PNG");
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{});
}

TEST_F(FxhostCli, RandomClipOrderChangesClipAndRepeatsWithTheSameSeed) {
    // 50 clips, clip i a solid grey of level 5 i, a random change every 2 s over 30 s.
    ASSERT_EQ(runShell("cd '" + dir_ + "' && mkdir clips && for i in $(seq 0 49); do ffmpeg -v error -nostdin -f lavfi -i "
                       "\"color=c=black:s=16x16:r=25:d=0.2,format=gbrp,geq=r=5*$i:g=5*$i:b=5*$i\" -c:v rawvideo "
                       "-pix_fmt bgr24 clips/c$i.avi || exit 1; done").exitCode, 0);
    // The clip folder is given as a relative name. The run does not change into the test's folder,
    // so the name has to be resolved from the place of the preset.
    writeText(dir_ + "random.preset", std::string("[effect ") + FX_TEST_MODULE_DIR + "OrbAviPlayer.ape]\nenabled = on\n"
              "clipFolder = \"clips\"\nclipName = \"c0.avi\"\nautoChange = on\norderRandom = on\nchangeBySeconds = on\n"
              "changeEvery = 2\n");
    const auto greysShown = [&](const std::string& options) {
        const std::string out = dir_ + "frames/";
        // Removes the frames of the run before, so no -y is needed and the pixels read afterwards
        // come from this run alone.
        std::system(("rm -rf '" + out + "'").c_str());
        const ProcessResult run = fxhost("--size 16x16 --fps 5 --seconds 30 " + options + " --out " + out + " " + dir_ + "random.preset");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::string greys;
        const std::string pixels = decodedPixels(out + "frame_%05d.png");
        // A clip is one solid grey, so the first byte of a frame of 16 * 16 * 3 = 768 bytes stands
        // for the whole picture and tells which clip was shown.
        for (size_t frame = 0; frame + 16 * 16 * 3 <= pixels.size(); frame += 16 * 16 * 3) greys += pixels[frame];
        return greys;
    };
    const std::string first = greysShown("");
    // 30 s at 5 fps. The count has to be right before the strings are compared, or two failed
    // renders would count as equal.
    ASSERT_EQ(first.size(), 150u);
    // A change each 2 s allows about 15 clips in 30 s, and a random order may repeat some, so five
    // different greys are asked for.
    EXPECT_GE(std::set<char>(first.begin(), first.end()).size(), 5u);
    EXPECT_EQ(greysShown(""), first);
    // The default seed gives the same sequence twice; another one has to give a different
    // sequence, or the option would have no effect.
    EXPECT_NE(greysShown("--seed 7"), first);
}

TEST_F(FxhostCli, PresetValuesAndModuleNamesAreReadAsPeopleWriteThem) {
    const std::string player = std::string(FX_TEST_MODULE_DIR) + "OrbAviPlayer.ape";
    writeText(dir_ + "hash.preset", "[effect " + player + "]\nkeyColor = #FF0000\n");
    writeText(dir_ + "yes.preset", "[effect " + player + "]\nenabled = yes\npaused = no\n");
    // The hash begins a comment, so nothing is left of the value. The message has to say so and
    // show the form that works, instead of reporting an empty colour.
    expectRefused({
        {"--frames 1 --out OUT.png " + dir_ + "hash.preset", 1, "no value: '#' starts a comment (write colours as 0xFF0000)"},
    });
    const ProcessResult run = fxhost("--frames 0 --save-preset " + dir_ + "saved.preset " + dir_ + "yes.preset");
    EXPECT_EQ(run.exitCode, 0) << run.output;
}


TEST_F(FxhostCli, ATemporaryLeftByAKilledRunIsRemovedByTheNextRunToTheSameOutput) {
    // KILL cannot be caught, so the run has no chance to remove its temporary. The loop waits up
    // to a minute for the file to appear, because a kill before that would leave nothing to test.
    const ProcessResult killed = runShell(std::string(FXHOST_PROGRAM) + " --size 320x240 --frames 100000 --out " + dir_ +
                                          "v.mkv " + dir_ + "probe.preset >/dev/null 2>&1 & pid=$!; for i in $(seq 1200); do ls '" +
                                          dir_ + "' | grep -q partial && break; sleep 0.05; done; kill -KILL $pid; wait $pid");
    // Exactly one leftover has to be there, or the later check would pass without anything having
    // been cleaned up.
    ASSERT_EQ(temporariesIn(dir_).size(), 1u);
    writeText(dir_ + "v.mkv.other.partial", "not ours");  // not a name fxhost gives: kept
    // The new run has other settings and the same output; the output's name is what ties it to the
    // leftover.
    const ProcessResult run = fxhost("--size 64x48 --frames 3 --out " + dir_ + "v.mkv " + dir_ + "probe.preset");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(temporariesIn(dir_), std::vector<std::string>{"v.mkv.other.partial"});
}


TEST_F(FxhostCli, ListsTheModulesItFindsWithTheirDisplayNames) {
    std::system(("cp '" + plasma() + "' '" + dir_ + "'").c_str());
    writeText(dir_ + "broken.ape", "not a module");
    const ProcessResult run = fxhost("--list-modules --modules " + dir_);
    // A file that cannot be loaded is listed with a note and does not make the listing fail, so
    // the exit code stays 0.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("plasma.ape"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"Tessera Plasma: BOX\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("broken.ape"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("not loaded"), std::string::npos) << run.output;
}


TEST_F(FxhostCli, TheLiveShowDrawsFromACaptureDeviceAndRecordsWhatItShows) {
    // SDL's file-backed capture device: 3 s of 32-bit float stereo at 44.1 kHz, a loud click every half second.
    std::vector<float> sound(3 * 44100 * 2, 0.0f);
    for (size_t i = 0; i < sound.size() / 2; ++i) {
        const double t = static_cast<double>(i) / 44100;
        // The level is 0.8 for the first 50 ms of each half second and 0.001 in between. The quiet
        // part is not quite zero, and the clicks stand far above it.
        const float level = std::fmod(t, 0.5) < 0.05 ? 0.8f : 0.001f;
        sound[2 * i] = sound[2 * i + 1] = level * static_cast<float>(std::sin(2 * 3.14159265 * 220 * t));
    }
    std::ofstream(dir_ + "capture.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(sound.data()), static_cast<std::streamsize>(sound.size() * sizeof(float)));
    // The dummy video driver needs no display, and the disk audio driver reads the file named here
    // in place of a microphone.
    const std::string drivers = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN='" + dir_ + "capture.f32' ";
    const ProcessResult run = fxhost("--live --window --frames 45 --size 64x48 --out " + dir_ + "live.mkv " + dir_ +
                                     "probe.preset " + plasma(), drivers);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("fxhost: 45 live frames of 64x48, "), std::string::npos) << run.output;
    // The number of beats depends on timing, as the sound is taken while the frames run, so the
    // check rules out zero and fixes no count.
    EXPECT_EQ(run.output.find("live frames of 64x48, 0 beats"), std::string::npos) << run.output;  // the clicks are heard
    EXPECT_EQ(probeVideo(dir_ + "live.mkv", "nb_read_frames"), "nb_read_frames=45");
    // The first case has no output at all and the second lacks --live, so both are refused by the
    // options alone, before any device is opened.
    expectRefused({{"--live --bpm 120 " + dir_ + "probe.preset", 2, "--live takes its sound and beats from a capture device"},
                   {"--window --out OUT.mp4 " + dir_ + "probe.preset", 2, "--window, --display and --capture go with --live"}});
    const ProcessResult missing = fxhost("--live --frames 2 --capture nowhere " + dir_ + "probe.preset", "SDL_VIDEODRIVER=dummy ");
    EXPECT_EQ(missing.exitCode, 1) << missing.output;
    EXPECT_NE(missing.output.find("cannot capture from \"nowhere\""), std::string::npos) << missing.output;
}


TEST_F(FxhostCli, ABatchRendersEachPresetIntoItsOwnOutputs) {
    writeText(dir_ + "second.preset", readText(dir_ + "probe.preset"));
    // {name} becomes the item's file name without folder and ending: probe, second and plasma. The
    // missing preset stands second in the list, so the items after it show that one failure does
    // not stop the batch.
    ProcessResult run = fxhost("--batch --size 32x24 --frames 5 --out " + dir_ + "r/{name}.mkv --sheet " + dir_ + "r/{name}.png " +
                               dir_ + "probe.preset " + dir_ + "missing.preset " + dir_ + "second.preset " + plasma());
    EXPECT_EQ(run.exitCode, 1) << run.output;  // the missing preset
    EXPECT_NE(run.output.find("missing.preset: cannot read the preset"), std::string::npos) << run.output;
    for (const char* name : {"probe", "second", "plasma"}) {
        // Decodes each video and counts its frames, so an item that was begun and then dropped
        // would be noticed.
        EXPECT_EQ(probeVideo(dir_ + "r/" + name + ".mkv", "nb_read_frames"), "nb_read_frames=5") << name;
        EXPECT_TRUE(exists(dir_ + "r/" + name + ".png")) << name;
    }
    EXPECT_FALSE(exists(dir_ + "r/missing.mkv"));
    // r/probe.preset does not exist, yet the complaint is about the shared name: the names are
    // compared before any preset is read, since both items would be written to the same file.
    expectRefused({{"--batch --out OUT.mp4 " + dir_ + "probe.preset", 2, "--batch: name each output with {name}"},
                   {"--batch --out {name}.mp4 " + dir_ + "probe.preset " + dir_ + "r/probe.preset", 2,
                    "--batch: two items are named probe"}});
}

}  // namespace
