// fxhost: renders a chain of effect modules, driven by audio or a tempo, into video, GIF or PNG frames.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <string>
#include <vector>

#include "tools/fxhost/audio_analysis.h"
#include "tools/fxhost/beat_detector.h"
#include "tools/fxhost/ffmpeg/ffmpeg_log.h"
#include "tools/fxhost/frame_rate.h"
#include "tools/fxhost/output_sinks.h"
#include "tools/fxhost/output_target.h"
#include "tools/fxhost/platform.h"
#include "tools/fxhost/progress_bar.h"
#include "tools/fxhost/silent_output_checks.h"
#include "tools/refhost/effect_chain.h"
#include "tools/refhost/preset_chain.h"
#include "tools/refhost/read_file.h"
#if FX_HAVE_FFMPEG
#include "tools/fxhost/ffmpeg/audio_decoder.h"
#endif

namespace {

const char* const kUsage =
    "usage: fxhost [options] CHAIN...\n"
    "\n"
    "Renders a chain of effect modules frame by frame, as a visualisation host runs them.\n"
    "Options take their value as --name value or --name=value; -- ends the options.\n"
    "\n"
    "Chain (drawn in the order given):\n"
    "  FILE.preset            the effects of a preset file, with their settings\n"
    "  MODULE.ape[=BLOCK]     a module with its defaults, or with the raw settings block held in file BLOCK\n"
    "  --modules DIR          where presets find modules named by bare file name (default: $FXHOST_MODULES,\n"
    "                         else the modules folder beside fxhost's own folder, else fxhost's own folder)\n"
    "\n"
    "Time and sound:\n"
    "  --audio FILE           audio that drives the frames (any format FFmpeg reads): the effects get its\n"
    "                         spectrum and waveform, beats come from its onsets, and video output carries it\n"
    "  --ss S, --t S          use the audio from S seconds in, for S seconds\n"
    "  --bpm N                beats at a steady tempo instead (with or without audio)\n"
    "  --beat-every K         a beat on every K-th frame instead\n"
    "  --fps RATE             frames per second: 30 (default), 29.97, 30000/1001, ...\n"
    "  --frames N             frames to render (default: as long as the audio, else eight seconds)\n"
    "  --seconds S            the same, in seconds\n"
    "  --size WxH             frame size: 640x480 (default), or hd720, hd1080, 4k\n"
    "\n"
    "Output:\n"
    "  --out PATH             video.mp4 (.mkv, .mov: H.264 with the audio), anim.gif, shots/f_%05d.png,\n"
    "                         still.png (one frame), or a folder (PNG frames frame_00000.png, ...);\n"
    "                         missing folders are made\n"
    "  --encoder NAME         FFmpeg's video encoder (default libx264, else mpeg4)\n"
    "  --crf N                the encoder's constant quality, 0 (lossless) to 51 (default 18 for H.264)\n"
    "  --sheet FILE.png       a contact sheet of evenly spaced frames, each labelled with its time\n"
    "  --sheet-tiles N        frames on the sheet (default 12, in rows of 4)\n"
    "  --preview              shows the frames in a window as they are made (Escape stops)\n"
    "  --save-preset FILE     writes the chain's settings as a preset after the last frame\n"
    "  -y                     overwrite outputs that exist (and remove older frames of a PNG pattern)\n"
    "  -n                     never overwrite (the default: an output that exists stops fxhost)\n"
    "  --ffmpeg-log LEVEL     FFmpeg's own messages on standard error: quiet (the default), error, warning,\n"
    "                         info, verbose, debug\n"
    "  --fields MODULE        lists the fields a preset can set for MODULE (plasma.ape, buffer.ape,\n"
    "                         OrbAviPlayer.ape) and exits\n"
    "  --help, --version      this text; the version\n"
    "\n"
    "Preset files: sections [effect MODULE] in drawing order; in each, field = value lines naming the\n"
    "module's settings (integers, 0x hex colours, \"quoted text\"), or block = hex bytes; # starts a comment.\n"
    "\n"
    "Examples:\n"
    "  fxhost --audio song.ogg --out clip.mp4 --sheet clip.png show.preset\n"
    "  fxhost --bpm 128 --seconds 8 --size 320x240 --out loop.gif show.preset\n"
    "  fxhost --frames 30 --out shots/ build/linux/modules/plasma.ape\n"
    "  fxhost --frames 0 --save-preset mine.preset plasma.ape buffer.ape   (a preset to start from)\n";

struct Options {
    int width = 640, height = 480, frames = -1, beatEvery = 0, sheetTiles = 12, crf = -1;
    FrameRate rate;
    double seconds = -1, bpm = 0, audioStart = 0, audioLength = -1;
    bool preview = false;
    Overwrite overwrite = Overwrite::Refuse;
    FfmpegLog ffmpegLog = FfmpegLog::Quiet;
    std::string audioPath, outPath, sheetPath, savePresetPath, modulesFolder, fieldsModule, encoder;
    std::vector<std::string> chain;
};

// The signal that ends the render, 0 while none has come.
volatile std::sig_atomic_t interruptedBy = 0;

// An interruption ends the render between frames, so that unfinished files are removed rather than left half
// written; the exit status is the shell's for that signal (128 + its number).
void onInterrupt(int signal) { interruptedBy = signal; }

int fail(const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\n", message.c_str());
    return 1;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\nTry 'fxhost --help'.\n", message.c_str());
    return 2;
}

bool parseInt(const char* text, int lowest, int highest, int* value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < lowest || parsed > highest) return false;
    *value = static_cast<int>(parsed);
    return true;
}

bool parseReal(const char* text, double lowest, double highest, double* value) {
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= lowest && parsed <= highest)) return false;
    *value = parsed;
    return true;
}

bool parseSize(const std::string& text, int* width, int* height) {
    const struct { const char* name; int width, height; } kNamedSizes[] = {
        {"hd720", 1280, 720}, {"hd1080", 1920, 1080}, {"4k", 3840, 2160}};
    for (const auto& named : kNamedSizes) {
        if (text == named.name) {
            *width = named.width;
            *height = named.height;
            return true;
        }
    }
    const size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x).c_str(), 1, 16384, width) &&
           parseInt(text.substr(x + 1).c_str(), 1, 16384, height);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What a bad value of each option should have looked like.
std::string expectedForm(const std::string& option) {
    if (option == "--size") return " (expected WIDTHxHEIGHT, e.g. 640x480, or hd720, hd1080, 4k)";
    if (option == "--fps") return " (expected frames a second from 1 to 240: 30, 29.97, 30000/1001)";
    return "";
}

// 0 when parsed, else the exit code to leave with (-1: done, exit 0).
int parseOptions(int argc, char** argv, Options* o) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o->chain.push_back(arg);
            continue;
        }
        // --name=value is --name value.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const bool joined = equals != std::string::npos;
        const std::string value = joined ? arg.substr(equals + 1) : i + 1 < argc ? argv[i + 1] : "";
        if (joined) arg.erase(equals);
        const bool hasValue = joined || i + 1 < argc;
        bool good = true;
        if (arg == "--") {
            optionsEnded = true;
            continue;
        } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--preview" || arg == "-y" ||
                   arg == "-n") {
            if (joined) return usageError("option " + arg + " takes no value");
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return -1;
            }
            if (arg == "--version") {
                std::printf("fxhost %s\n", FXHOST_VERSION);
                return -1;
            }
            if (arg == "--preview") o->preview = true;
            if (arg == "-y") o->overwrite = Overwrite::Replace;
            if (arg == "-n") o->overwrite = Overwrite::Refuse;
            continue;
        } else if (arg.rfind("--", 0) == 0 && !hasValue) {
            return usageError("option " + arg + " is unknown or needs a value");
        } else if (arg == "--size") {
            good = parseSize(value, &o->width, &o->height);
        } else if (arg == "--fps") {
            good = parseFrameRate(value, &o->rate);
        } else if (arg == "--frames") {
            good = parseInt(value.c_str(), 0, 100000000, &o->frames);
        } else if (arg == "--seconds") {
            good = parseReal(value.c_str(), 0, 1e6, &o->seconds);
        } else if (arg == "--bpm") {
            good = parseReal(value.c_str(), 1, 1000, &o->bpm);
        } else if (arg == "--beat-every") {
            good = parseInt(value.c_str(), 1, 100000000, &o->beatEvery);
        } else if (arg == "--sheet-tiles") {
            good = parseInt(value.c_str(), 1, 100, &o->sheetTiles);
        } else if (arg == "--crf") {
            good = parseInt(value.c_str(), 0, 63, &o->crf);
        } else if (arg == "--ss") {
            good = parseReal(value.c_str(), 0, 1e6, &o->audioStart);
        } else if (arg == "--t") {
            good = parseReal(value.c_str(), 1e-3, 1e6, &o->audioLength);
        } else if (arg == "--ffmpeg-log") {
            good = parseFfmpegLog(value, &o->ffmpegLog);
        } else if (arg == "--audio") {
            o->audioPath = value;
        } else if (arg == "--out") {
            o->outPath = value;
        } else if (arg == "--encoder") {
            o->encoder = value;
        } else if (arg == "--sheet") {
            o->sheetPath = value;
        } else if (arg == "--save-preset") {
            o->savePresetPath = value;
        } else if (arg == "--modules") {
            o->modulesFolder = value;
        } else if (arg == "--fields") {
            o->fieldsModule = value;
        } else {
            return usageError("unknown option " + arg);
        }
        if (!good) return usageError("bad value for " + arg + ": " + value + expectedForm(arg));
        if (!joined) ++i;
    }
    return 0;
}

int listFields(const std::string& module) {
    const RecordLayout* layout = layoutForModuleFile(module);
    if (layout == nullptr) layout = layoutForEffectId(module);
    if (layout == nullptr) {
        return fail(module + ": no field table for this module; presets give its settings as block = hex bytes");
    }
    std::printf("%s (\"%s\"), %s:\n", layout->moduleFile, layout->effectId,
                layout->fixedSize ? (std::to_string(layout->fixedSize) + " bytes").c_str() : "variable length");
    const char* typeNames[] = {"flag", "int32", "colour", "text", "text"};
    for (const FieldSpec& field : layout->fields) {
        std::printf("  %-20s %-7s %s%-12s  %s\n", field.name, typeNames[static_cast<int>(field.type)],
                    field.offset >= 0 ? "@" : " ",
                    (field.offset >= 0 ? std::to_string(field.offset) : std::string("after")).c_str(), field.meaning);
        std::printf("  %-20s default %s\n", "", field.defaultValue ? field.defaultValue : "set by the module");
    }
    return 0;
}

bool readFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* why) {
    std::string contents;
    if (!readWholeFile(path, kSettingsBufferBytes, &contents, why)) return false;
    bytes->assign(contents.begin(), contents.end());
    return true;
}

// Without opening it: an open by name would wait for ever on a named pipe. Each file is opened and checked once
// where it is read.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The same file by two names (a link, a folder spelled twice).
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code failure;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, failure);
}

// Modules named by bare file name: the folder an environment variable names, else the build tree's modules
// folder beside fxhost's own, else fxhost's own folder (where an installation puts them).
std::string defaultModulesFolder() {
    if (const char* named = std::getenv("FXHOST_MODULES"); named != nullptr && *named != '\0') {
        const std::string folder = named;
        return endsWith(folder, "/") || endsWith(folder, "\\") ? folder : folder + "/";
    }
    const std::string buildTree = executableFolder() + "../modules/";
    return folderExists(buildTree) ? buildTree : executableFolder();
}

#if FX_HAVE_FFMPEG
// Reads the audio that frame `frame` hears, with the analysis window after its start and the sound a preview
// plays ahead of the pictures, and lets go of what lies more than a second behind it.
bool readAudioForFrame(const FrameRate& rate, int frame, AudioStream* stream, std::string* error) {
    const int sampleRate = stream->audio().sampleRate;
    const auto sampleAt = [&](int n) { return static_cast<size_t>(rate.timeOf(n) * sampleRate); };
    const size_t start = sampleAt(frame);
    const size_t ahead = static_cast<size_t>(sampleRate) / 2;
    if (!stream->readTo(std::max(sampleAt(frame + 1), start + AudioAnalysis::kTransformSize) + ahead, error)) {
        return false;
    }
    stream->forgetBefore(start - std::min(start, static_cast<size_t>(sampleRate)));
    return true;
}
#endif

bool appendChainItem(const std::string& item, const std::string& modulesFolder, EffectChain* chain, std::string* error) {
    const size_t equals = item.find('=');
    const std::string path = item.substr(0, equals);
    if (!endsWith(path, ".ape") && !endsWith(path, ".APE")) {
        Preset preset;
        return readPreset(item, &preset, error) && appendPreset(preset, modulesFolder, chain, error);
    }
    std::vector<unsigned char> settings;
    std::string why;
    if (equals != std::string::npos && !readFile(item.substr(equals + 1), &settings, &why)) {
        *error = item.substr(equals + 1) + ": cannot read the settings block: " + why;
        return false;
    }
    // A bare file name not in the current folder is looked for in the modules folder, as in presets;
    // a saved preset names a module given with a folder by its absolute path.
    const bool bare = path.find_first_of("/\\") == std::string::npos;
    const std::string file = fileExists(path) || !bare ? path : resolveModulePath(path, "", modulesFolder);
    if (!fileExists(file)) {
        *error = path + ": no such module file";
        return false;
    }
    const std::string name = bare ? path : std::filesystem::absolute(path).lexically_normal().string();
    HostedEffect* instance = chain->append(file, name, error);
    if (instance == nullptr) return false;
    if (!settings.empty()) instance->loadSettings(settings);
    return true;
}

// Each input file the command names (presets, modules, settings blocks, audio), for never writing over one.
std::vector<std::string> inputFiles(const Options& o) {
    std::vector<std::string> inputs{o.audioPath};
    for (const std::string& item : o.chain) {
        const size_t equals = item.find('=');
        inputs.push_back(item.substr(0, equals));
        if (equals != std::string::npos) inputs.push_back(item.substr(equals + 1));
    }
    return inputs;
}

int run(int argc, char** argv) {
    Options o;
    if (const int exit = parseOptions(argc, argv, &o)) return exit < 0 ? 0 : exit;
    if (!o.fieldsModule.empty()) return listFields(o.fieldsModule);
    if (o.chain.empty()) return usageError("no preset or module given");
    if (o.outPath.empty() && o.sheetPath.empty() && o.savePresetPath.empty() && !o.preview) {
        return usageError("nothing to write: give --out, --sheet, --save-preset or --preview");
    }
    if (o.audioPath.empty() && (o.audioStart > 0 || o.audioLength >= 0)) return usageError("--ss and --t need --audio");
    if (o.modulesFolder.empty()) o.modulesFolder = defaultModulesFolder();
#if FX_HAVE_FFMPEG
    routeFfmpegLog(o.ffmpegLog);
#endif

    // Every input is checked and every output opened before the first frame is drawn.
    OutputRequest request;
    if (!o.outPath.empty()) {
        std::string error;
        if (!classifyOutput(o.outPath, folderExists(o.outPath), &request.target, &error)) return fail(error);
    }
    if (!o.sheetPath.empty() && !endsWith(o.sheetPath, ".png")) {
        return fail(o.sheetPath + ": the contact sheet must be a .png file");
    }
    for (const std::string& output : {o.outPath, o.sheetPath, o.savePresetPath}) {
        for (const std::string& input : inputFiles(o)) {
            if (sameFile(output, input)) return fail(output + ": is one of this run's inputs; name another file");
        }
    }
    // With -y a frame pattern replaces its frames and removes an earlier render's beyond them.
    if (!o.outPath.empty() && request.target.kind == OutputKind::PngFrames) {
        FrameNames frames(request.target.path);
        for (const std::string& input : inputFiles(o)) {
            if (!input.empty() && frames.isFrameName(input)) {
                return fail(input + ": is one of this run's inputs and named as a frame of " + request.target.path +
                            "; name the frames otherwise");
            }
        }
    }

    constexpr int kSampleRate = 44100;
#if FX_HAVE_FFMPEG
    AudioStream audioStream;
#endif
    const PcmAudio* audio = nullptr;  // the part of the audio read so far, when there is audio
    long long audioSamples = 0;
    if (!o.audioPath.empty()) {
#if FX_HAVE_FFMPEG
        std::string error;
        if (!fileExists(o.audioPath)) return fail(o.audioPath + ": no such file");
        if (!audioStream.open(o.audioPath, kSampleRate, o.audioStart, o.audioLength, &error)) return fail(error);
        audio = &audioStream.audio();
        // Frames as long as the audio: its length is counted by decoding it through once, keeping none of it.
        if (o.frames < 0 && o.seconds < 0) {
            audioSamples = audioLengthInSamples(o.audioPath, kSampleRate, o.audioStart, o.audioLength, &error);
            if (audioSamples < 0) return fail(error);
        }
#else
        return fail("--audio: this build reads no audio; use --bpm");
#endif
    }
    constexpr double kSecondsWithoutAudio = 8;
    const FrameRate& rate = o.rate;
    const int frames = o.frames >= 0    ? o.frames
                       : o.seconds >= 0 ? static_cast<int>(std::lround(o.seconds * rate.perSecond()))
                       : audio          ? static_cast<int>(std::ceil(static_cast<double>(audioSamples) / kSampleRate * rate.perSecond()))
                                        : static_cast<int>(std::lround(kSecondsWithoutAudio * rate.perSecond()));

    if (frames == 0 && (!o.outPath.empty() || !o.sheetPath.empty() || o.preview)) {
        return usageError("0 frames to render: give --frames, --seconds or audio");
    }
    if (!o.outPath.empty() && request.target.kind == OutputKind::Picture && frames != 1) {
        return fail(o.outPath + ": one picture holds one frame (--frames 1); for " + std::to_string(frames) +
                    " frames name them with a number, e.g. frame_%05d.png");
    }

    EffectChain chain(o.width, o.height);
    // With nothing but the window to feed, frames are shown at their own pace rather than as fast as made, and
    // the effects read the wall clock; files follow their own timeline (from before the effects load their
    // settings and open their clips), so that the same command makes the same frames.
    const bool realTime = o.preview && o.outPath.empty() && o.sheetPath.empty();
    if (!realTime) chain.followTimeline(o.rate.frames, o.rate.seconds);
    for (const std::string& item : o.chain) {
        std::string error;
        if (!appendChainItem(item, o.modulesFolder, &chain, &error)) return fail(error);
    }

    for (const std::string& warning : silentOutputWarnings(chain)) {
        std::fprintf(stderr, "fxhost: warning: %s\n", warning.c_str());
    }

    const bool beatsOfAudio = audio != nullptr && o.bpm <= 0 && o.beatEvery <= 0;
    AudioBeats audioBeats(kSampleRate, rate.perSecond());
    const std::vector<unsigned char> tempoBeats =
        o.bpm > 0       ? beatsOfTempo(o.bpm, rate.perSecond(), frames)
        : o.beatEvery > 0 ? beatsOfTempo(60.0 * rate.perSecond() / o.beatEvery, rate.perSecond(), frames)
                          : std::vector<unsigned char>(frames, 0);

    onEndingSignals(onInterrupt);
    request.width = o.width;
    request.height = o.height;
    request.frames = frames;
    request.sheetTiles = o.sheetTiles;
    request.crf = o.crf;
    request.rate = rate;
    request.overwrite = o.overwrite;
    request.outPath = o.outPath;
    request.sheetPath = o.sheetPath;
    request.savePresetPath = o.savePresetPath;
    request.encoder = o.encoder;
    request.preview = o.preview;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    std::string error;
    if (!openSinks(request, audio, chain, &sinks, &error)) return fail(error);

    AudioAnalysis analysis;
    ProgressBar progress(frames, stderrIsTerminal());
    const auto started = std::chrono::steady_clock::now();
    int rendered = 0, beatCount = 0;
    bool stopped = false;
    for (; rendered < frames && !stopped && !interruptedBy; ++rendered) {
#if FX_HAVE_FFMPEG
        if (audio != nullptr && !readAudioForFrame(rate, rendered, &audioStream, &error)) {
            progress.finish();
            return fail(error);
        }
#endif
        if (audio != nullptr) analysis.fill(*audio, rate.timeOf(rendered), chain.audioData());
        const bool beat = beatsOfAudio ? audioBeats.inFrame(rendered, *audio) : tempoBeats[rendered] != 0;
        beatCount += beat;
        chain.renderFrame(beat);
        const int* pixels = chain.frame().data();
        for (const std::unique_ptr<FrameSink>& sink : sinks) {
            const SinkStatus status = sink->write(rendered, pixels, &error);
            if (status == SinkStatus::Failed) {
                progress.finish();
                return fail(error);
            }
            stopped = stopped || status == SinkStatus::Stop;
        }
        progress.update(rendered + 1);
    }
    progress.finish();
#if FX_HAVE_FFMPEG
    if (audio != nullptr && audioStream.damagedFrames() > 0) {
        const long long damaged = audioStream.damagedFrames();
        std::fprintf(stderr, "fxhost: warning: %s: %lld damaged audio frame%s skipped\n", o.audioPath.c_str(), damaged,
                     damaged == 1 ? "" : "s");
    }
#endif
    if (interruptedBy) {
        std::fprintf(stderr, "fxhost: interrupted after %d frames; unfinished files removed\n", rendered);
        return 128 + interruptedBy;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::string notes;
    for (const std::unique_ptr<FrameSink>& sink : sinks) {
        if (!sink->finish(&error)) return fail(error);
        notes += sink->note();
    }
    if (rendered > 0) {
        std::printf("fxhost: %d frames of %dx%d, %d beats, in %.2f s (%.1f fps)%s%s\n", rendered, o.width, o.height,
                    beatCount, elapsed, elapsed > 0 ? rendered / elapsed : 0.0,
                    o.outPath.empty() ? "" : (" -> " + o.outPath).c_str(), notes.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Frames of the largest sizes, long renders or a module's demands can exhaust memory; the files being
        // written are removed on the way out.
        return fail("out of memory");
    }
}
