// fxhost: renders a chain of effect modules, driven by audio or a tempo, into video, GIF or PNG frames.
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tools/fxhost/audio_analysis.h"
#include "tools/fxhost/beat_detector.h"
#include "tools/fxhost/contact_sheet.h"
#include "tools/fxhost/output_target.h"
#include "tools/fxhost/platform.h"
#include "tools/fxhost/progress_bar.h"
#include "tools/fxhost/silent_output_checks.h"
#include "tools/refhost/effect_chain.h"
#include "tools/refhost/png_writer.h"
#include "tools/refhost/preset_chain.h"
#include "tools/refhost/read_file.h"
#if FX_HAVE_FFMPEG
#include "tools/fxhost/ffmpeg/audio_decoder.h"
#include "tools/fxhost/ffmpeg/video_writer.h"
#endif
#if FX_HAVE_SDL2
#include "tools/fxhost/sdl/preview_window.h"
#endif

namespace {

const char* const kUsage =
    "usage: fxhost [options] CHAIN...\n"
    "\n"
    "Renders a chain of effect modules frame by frame, as a visualisation host runs them.\n"
    "\n"
    "Chain (drawn in the order given):\n"
    "  FILE.preset            the effects of a preset file, with their settings\n"
    "  MODULE.ape[=BLOCK]     a module with its defaults, or with the raw settings block held in file BLOCK\n"
    "  --modules DIR          where presets find modules named by bare file name\n"
    "                         (default: the modules folder beside fxhost's own folder)\n"
    "\n"
    "Time and sound:\n"
    "  --audio FILE           audio that drives the frames (any format FFmpeg reads): the effects get its\n"
    "                         spectrum and waveform, beats come from its onsets, and video output carries it\n"
    "  --bpm N                beats at a steady tempo instead (with or without audio)\n"
    "  --beat-every K         a beat on every K-th frame instead\n"
    "  --fps N                frames per second (default 30)\n"
    "  --frames N             frames to render (default: as long as the audio, else 10)\n"
    "  --seconds S            the same, in seconds\n"
    "  --size WxH             frame size (default 640x480)\n"
    "\n"
    "Output:\n"
    "  --out PATH             video.mp4 (.mkv, .mov: H.264 with the audio), anim.gif, shots/f_%05d.png,\n"
    "                         or a folder (PNG frames frame_00000.png, ...)\n"
    "  --encoder NAME         FFmpeg's video encoder (default libx264, else mpeg4)\n"
    "  --sheet FILE.png       a contact sheet of evenly spaced frames\n"
    "  --sheet-tiles N        frames on the sheet (default 12, in rows of 4)\n"
    "  --preview              shows the frames in a window as they are made (Escape stops)\n"
    "  --save-preset FILE     writes the chain's settings as a preset after the last frame\n"
    "  --fields MODULE        lists the fields a preset can set for MODULE (plasma.ape, buffer.ape,\n"
    "                         OrbAviPlayer.ape) and exits\n"
    "  --help                 this text\n"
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
    int width = 640, height = 480, fps = 30, frames = -1, beatEvery = 0, sheetTiles = 12;
    double seconds = -1, bpm = 0;
    bool preview = false;
    std::string audioPath, outPath, sheetPath, savePresetPath, modulesFolder, fieldsModule, encoder;
    std::vector<std::string> chain;
};

volatile std::sig_atomic_t interrupted = 0;

// Ctrl-C ends the render between frames, so that unfinished files are removed rather than left half written.
void onInterrupt(int) { interrupted = 1; }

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
    const size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x).c_str(), 1, 16384, width) &&
           parseInt(text.substr(x + 1).c_str(), 1, 16384, height);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// 0 when parsed, else the exit code to leave with.
int parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        bool good = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "--preview") {
            o->preview = true;
            continue;
        } else if (arg.rfind("--", 0) == 0 && !hasValue) {
            return usageError("option " + arg + " is unknown or needs a value");
        } else if (arg == "--size") {
            good = parseSize(value, &o->width, &o->height);
        } else if (arg == "--fps") {
            good = parseInt(value, 1, 240, &o->fps);
        } else if (arg == "--frames") {
            good = parseInt(value, 0, 100000000, &o->frames);
        } else if (arg == "--seconds") {
            good = parseReal(value, 0, 1e6, &o->seconds);
        } else if (arg == "--bpm") {
            good = parseReal(value, 1, 1000, &o->bpm);
        } else if (arg == "--beat-every") {
            good = parseInt(value, 1, 100000000, &o->beatEvery);
        } else if (arg == "--sheet-tiles") {
            good = parseInt(value, 1, 100, &o->sheetTiles);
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
        } else if (arg.rfind("--", 0) == 0) {
            return usageError("unknown option " + arg);
        } else {
            o->chain.push_back(arg);
            continue;
        }
        if (!good) return usageError("bad value for " + arg + ": " + value);
        ++i;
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

bool readFile(const std::string& path, std::vector<unsigned char>* bytes) {
    std::string contents;
    if (!readWholeFile(path, &contents)) return false;
    bytes->assign(contents.begin(), contents.end());
    return true;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

int run(int argc, char** argv) {
    Options o;
    if (const int exit = parseOptions(argc, argv, &o)) return exit < 0 ? 0 : exit;
    if (!o.fieldsModule.empty()) return listFields(o.fieldsModule);
    if (o.chain.empty()) return usageError("no preset or module given");
    if (o.outPath.empty() && o.sheetPath.empty() && o.savePresetPath.empty() && !o.preview) {
        return usageError("nothing to write: give --out, --sheet, --save-preset or --preview");
    }
    if (o.modulesFolder.empty()) o.modulesFolder = executableFolder() + "../modules/";

    // Every input is checked and every output opened before the first frame is drawn.
    OutputTarget target;
    if (!o.outPath.empty()) {
        std::string error;
        if (!classifyOutput(o.outPath, folderExists(o.outPath), &target, &error)) return fail(error);
        if (!folderExists(folderOfPath(target.path))) {
            return fail(o.outPath + ": the folder " + folderOfPath(target.path) + " does not exist");
        }
#if !FX_HAVE_FFMPEG
        if (target.kind != OutputKind::PngFrames) return fail(o.outPath + ": this build writes PNG frames only");
#endif
    }
    if (!o.sheetPath.empty() && (!endsWith(o.sheetPath, ".png") || !folderExists(folderOfPath(o.sheetPath)))) {
        return fail(o.sheetPath + ": the contact sheet must be a .png file in a folder that exists");
    }
    if (!o.savePresetPath.empty() && !folderExists(folderOfPath(o.savePresetPath))) {
        return fail(o.savePresetPath + ": the folder " + folderOfPath(o.savePresetPath) + " does not exist");
    }

    PcmAudio audio;
    if (!o.audioPath.empty()) {
#if FX_HAVE_FFMPEG
        std::string error;
        if (!fileExists(o.audioPath)) return fail(o.audioPath + ": no such file");
        if (!decodeAudioFile(o.audioPath, 44100, &audio, &error)) return fail(error);
#else
        return fail("--audio: this build reads no audio; use --bpm");
#endif
    }
    const int frames = o.frames >= 0     ? o.frames
                       : o.seconds >= 0  ? static_cast<int>(std::lround(o.seconds * o.fps))
                       : audio.samples() ? static_cast<int>(std::ceil(audio.seconds() * o.fps))
                                         : 10;

    if (frames == 0 && (!o.outPath.empty() || !o.sheetPath.empty() || o.preview)) {
        return usageError("0 frames to render: give --frames, --seconds or audio");
    }

    EffectChain chain(o.width, o.height);
    // With nothing but the window to feed, frames are shown at their own pace rather than as fast as made, and
    // the effects read the wall clock; files follow their own timeline (from before the effects load their
    // settings and open their clips), so that the same command makes the same frames.
    const bool realTime = o.preview && o.outPath.empty() && o.sheetPath.empty();
    if (!realTime) chain.followTimeline(o.fps);
    for (const std::string& item : o.chain) {
        std::string error;
        const size_t equals = item.find('=');
        const std::string path = item.substr(0, equals);
        if (endsWith(path, ".ape") || endsWith(path, ".APE")) {
            std::vector<unsigned char> settings;
            if (equals != std::string::npos && !readFile(item.substr(equals + 1), &settings)) {
                return fail(item.substr(equals + 1) + ": cannot read the settings block");
            }
            // A bare file name not in the current folder is looked for in the modules folder, as in presets;
            // a saved preset names a module given with a folder by its absolute path.
            const bool bare = path.find_first_of("/\\") == std::string::npos;
            const std::string file = fileExists(path) || !bare ? path : resolveModulePath(path, "", o.modulesFolder);
            if (!fileExists(file)) return fail(path + ": no such module file");
            const std::string name = bare ? path : std::filesystem::absolute(path).lexically_normal().string();
            HostedEffect* instance = chain.append(file, name, &error);
            if (instance == nullptr) return fail(error);
            if (!settings.empty()) instance->loadSettings(settings);
        } else {
            Preset preset;
            if (!readPreset(item, &preset, &error) || !appendPreset(preset, o.modulesFolder, &chain, &error)) {
                return fail(error);
            }
        }
    }

    for (const std::string& warning : silentOutputWarnings(chain)) {
        std::fprintf(stderr, "fxhost: warning: %s\n", warning.c_str());
    }

    const std::vector<unsigned char> beats = o.bpm > 0          ? beatsOfTempo(o.bpm, o.fps, frames)
                                             : o.beatEvery > 0  ? beatsOfTempo(60.0 * o.fps / o.beatEvery, o.fps, frames)
                                             : audio.samples()  ? beatsOfAudio(audio, o.fps, frames)
                                                                : std::vector<unsigned char>(frames, 0);

    PngWriter png(true);
    std::unique_ptr<FrameNames> frameNames;
    if (!o.outPath.empty() && target.kind == OutputKind::PngFrames) {
        frameNames = std::make_unique<FrameNames>(target.path);
    }
#if FX_HAVE_FFMPEG
    std::unique_ptr<VideoWriter> video;
    if (!o.outPath.empty() && target.kind != OutputKind::PngFrames) {
        video = std::make_unique<VideoWriter>();
        std::string error;
        if (!video->open(target.path, o.width, o.height, o.fps, audio.samples() ? &audio : nullptr, o.encoder, &error)) {
            return fail(error);
        }
    }
#endif
    std::unique_ptr<ContactSheet> sheet;
    if (!o.sheetPath.empty()) sheet = std::make_unique<ContactSheet>(o.width, o.height, frames, o.sheetTiles, 4);
#if FX_HAVE_SDL2
    std::unique_ptr<PreviewWindow> preview;
    if (o.preview) {
        preview = std::make_unique<PreviewWindow>();
        std::string error;
        if (!preview->open(o.width, o.height, &error)) return fail(error);
        if (realTime && audio.samples() && !preview->playAudio(audio)) {
            std::fprintf(stderr, "fxhost: no sound device; the preview is silent\n");
        }
    }
#else
    if (o.preview) return fail("--preview: this build has no preview window (SDL2 was not found)");
#endif

    AudioAnalysis analysis;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    ProgressBar progress(frames, stderrIsTerminal());
    const auto started = std::chrono::steady_clock::now();
    int rendered = 0;
    for (; rendered < frames; ++rendered) {
        if (interrupted) {
            progress.finish();
            std::fprintf(stderr, "fxhost: interrupted after %d frames; unfinished files removed\n", rendered);
            return 130;
        }
        const double time = static_cast<double>(rendered) / o.fps;
        if (audio.samples()) analysis.fill(audio, time, chain.audioData());
        chain.renderFrame(beats[rendered]);
        const int* pixels = chain.frame().data();
        if (frameNames && !png.write((*frameNames)(rendered), pixels, o.width, o.height)) {
            progress.finish();
            return fail(std::string((*frameNames)(rendered)) + ": cannot write the frame");
        }
#if FX_HAVE_FFMPEG
        std::string error;
        if (video && !video->writeFrame(pixels, &error)) {
            progress.finish();
            return fail(error);
        }
#endif
        if (sheet && sheet->wants(rendered)) sheet->add(rendered, pixels);
#if FX_HAVE_SDL2
        if (preview) {
            if (!preview->show(pixels)) break;
            if (realTime) std::this_thread::sleep_until(started + std::chrono::duration<double>(time + 1.0 / o.fps));
        }
#endif
        progress.update(rendered + 1);
    }
    progress.finish();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::string encoder;
#if FX_HAVE_FFMPEG
    if (video) {
        std::string error;
        if (!video->finish(&error)) return fail(error);
        encoder = " (" + video->encoderName() + ")";
    }
#endif
    if (sheet && !png.write(o.sheetPath.c_str(), sheet->pixels().data(), sheet->width(), sheet->height())) {
        return fail(o.sheetPath + ": cannot write the contact sheet");
    }
    if (!o.savePresetPath.empty()) {
        const std::string text = chainAsPreset(chain);
        const std::string partial = o.savePresetPath + ".partial";
        std::FILE* file = std::fopen(partial.c_str(), "wb");
        const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (!file || std::fclose(file) != 0 || !written) {
            std::remove(partial.c_str());
            return fail(o.savePresetPath + ": cannot write the preset");
        }
        std::remove(o.savePresetPath.c_str());
        if (std::rename(partial.c_str(), o.savePresetPath.c_str()) != 0) {
            return fail(o.savePresetPath + ": cannot write the preset");
        }
    }
    if (rendered > 0) {
        int beatCount = 0;
        for (int n = 0; n < rendered; ++n) beatCount += beats[n];
        std::printf("fxhost: %d frames of %dx%d, %d beats, in %.2f s (%.1f fps)%s%s\n", rendered, o.width, o.height,
                    beatCount, elapsed, elapsed > 0 ? rendered / elapsed : 0.0,
                    o.outPath.empty() ? "" : (" -> " + o.outPath).c_str(), encoder.c_str());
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
