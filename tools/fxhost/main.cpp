// fxhost: renders a chain of effect modules, driven by audio or a tempo, into video, GIF or PNG frames.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cctype>
#include <cmath>
#include <cstdint>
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
#if FX_HAVE_SDL2
#include "tools/fxhost/sdl/live_show.h"
#endif

namespace {

// The text repeats defaults that are set elsewhere: the frame size, sheet tiles and progress
// period in Options, the eight seconds in render(), the 44100 samples in render() and runLive(). A
// default changed there has to be changed here too.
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
    "  --audio FILE           audio that drives the frames (any format FFmpeg reads; - for standard input):\n"
    "                         the effects get its spectrum and waveform, beats come from its onsets, and video\n"
    "                         output carries it\n"
    "  --ss T, --t T          use the audio from T in, for T (times as 90.5, 1:30.5 or 0:01:30.5)\n"
    "  --sample-rate N        read the audio at N samples a second (default 44100); video output carries it so\n"
    "  --bpm N                beats at a steady tempo instead (with or without audio)\n"
    "  --beat-every K         a beat on every K-th frame instead\n"
    "  --fps RATE             frames per second: 30 (default), 29.97, 30000/1001, ...\n"
    "  --frames N             frames to render (default: as long as the audio, else eight seconds)\n"
    "  --seconds T            the same, as a time\n"
    "  --size WxH             frame size: 640x480 (default), or FFmpeg's names: hd720, hd1080, uhd2160 (3840x2160),\n"
    "                         4k (4096x2160), vga, ...\n"
    "  --seed N               starts the generator of the effects' random choices (the clip player's random\n"
    "                         order; default 0): the same command gives the same file, another seed other choices\n"
    "\n"
    "Output:\n"
    "  --out PATH             video.mp4 (.mkv, .mov: H.264 with the audio), anim.gif, shots/f_%05d.png,\n"
    "                         still.png (one frame), or a folder (PNG frames frame_00000.png, ...);\n"
    "                         missing folders are made\n"
    "                         - writes Matroska to standard output\n"
    "  --format NAME          FFmpeg's muxer for --out instead of the one its extension names (nut, matroska, ...)\n"
    "  --encoder NAME         FFmpeg's video encoder (default libx264, else mpeg4); lossless ones (ffv1, png,\n"
    "                         utvideo, ...) get the rendered pixels exactly, as RGB\n"
    "  --crf N                the encoder's constant quality, in the range it takes (libx264: 0 lossless to 51;\n"
    "                         default 18 for libx264, else the encoder's own)\n"
    "  --bitrate B            video bits a second instead: 2500000, 2500k, 2.5M\n"
    "  --pix-fmt NAME         the encoder's pixel format: yuv444p, yuv420p10le, ... (default 4:2:0, or RGB for\n"
    "                         lossless encoders)\n"
    "  --encoder-preset NAME  the encoder's own preset (default veryfast for libx264)\n"
    "  --audio-codec NAME     FFmpeg's audio encoder for video output (default aac at 192 kb/s): flac, libopus, ...\n"
    "  --sheet FILE.png       a contact sheet of evenly spaced frames, each labelled with its time\n"
    "  --sheet-tiles N        frames on the sheet (default 12, in rows of 4)\n"
    "  --preview              shows the frames in a window as they are made (Escape stops)\n"
    "\n"
    "Live (for the stage):\n"
    "  --live                 draws full-screen at the display's rate from live sound, until Escape: each preset\n"
    "                         or module given is a scene; Right/Space/Page Down the next, Left/Page Up the\n"
    "                         previous, F or F11 toggles full screen; --out, --sheet record it at --fps (pictures\n"
    "                         only), --frames N stops after N frames\n"
    "  --capture NAME         the capture device to listen to (default: the system's default one)\n"
    "  --window               in a window instead of full screen\n"
    "  --display N            on display N, counted from 0\n"
    "  --save-preset FILE     writes the chain's settings as a preset after the last frame\n"
    "  --batch                renders each preset or module given alone, one after the other, into outputs named\n"
    "                         with {name} (the item's file name without extension): --out renders/{name}.mp4\n"
    "  -y                     overwrite outputs that exist (and remove older frames of a PNG pattern)\n"
    "  --stats-period T       where standard error is no terminal, a progress line every T (default 5 s)\n"
    "  -n                     never overwrite (the default: an output that exists stops fxhost)\n"
    "  --ffmpeg-log LEVEL     FFmpeg's own messages on standard error: quiet (the default), error, warning,\n"
    "                         info, verbose, debug\n"
    "  --list-modules         lists the modules in the modules folder with their display names and exits\n"
    "  --fields MODULE        lists the fields a preset can set for MODULE (plasma.ape, buffer.ape,\n"
    "                         OrbAviPlayer.ape) and exits\n"
    "  --help, --version      this text; the version\n"
    "\n"
    "Preset files: sections [effect MODULE] in drawing order; in each, field = value lines naming the\n"
    "module's settings (integers, 0x hex colours, \"quoted text\"), or block = hex bytes; # starts a comment.\n"
    "\n"
    "A first Ctrl-C ends the render and finishes the outputs with the frames so far; a second one, or any\n"
    "other ending signal, abandons them.\n"
    "\n"
    "Examples:\n"
    "  fxhost --audio song.ogg --out clip.mp4 --sheet clip.png show.preset\n"
    "  fxhost --bpm 128 --seconds 8 --size 320x240 --out loop.gif show.preset\n"
    "  fxhost --frames 30 --out shots/ build/linux/modules/plasma.ape\n"
    "  fxhost --audio - --out - show.preset < song.wav | ffplay -\n"
    "  fxhost --frames 0 --save-preset mine.preset plasma.ape buffer.ape   (a preset to start from)\n";

// What the command line asked for, with the values that stand when an option is absent. Some
// defaults are marks for "not given", because the real value depends on other options: frames and
// seconds at -1 let render() take the audio's length or eight seconds, sampleRate at 0 becomes
// 44100, and audioLength at -1 tells that --t was not used. A negative value cannot come from the
// parser for these, so the marks stay unambiguous.
struct Options {
    int width = 640, height = 480, frames = -1, beatEvery = 0, sheetTiles = 12, crf = -1, sampleRate = 0;
    FrameRate rate;
    double seconds = -1, bpm = 0, audioStart = 0, audioLength = -1, statsPeriod = 5;
    long long bitrate = 0;
    uint32_t seed = 0;
    bool preview = false, listModules = false, live = false, windowed = false, batch = false;
    int display = 0;
    std::string captureDevice;
    Overwrite overwrite = Overwrite::Refuse;
    FfmpegLog ffmpegLog = FfmpegLog::Quiet;
    std::string audioPath, outPath, sheetPath, savePresetPath, modulesFolder, fieldsModule, encoder, pixelFormat,
        encoderPreset, audioCodec, muxer;
    std::vector<std::string> chain;
};

// The signal that abandons the render, 0 while none has come; and whether a first Ctrl-C asked to end it early.
volatile std::sig_atomic_t interruptedBy = 0;
// Both flags are volatile sig_atomic_t because the handler writes them while the loops read them;
// that is the kind of object the language lets a signal handler store to.
volatile std::sig_atomic_t finishEarly = 0;

// A first Ctrl-C ends the render after the frame being drawn and finishes the outputs with the frames so far;
// a second one, or any other ending signal, abandons it between frames, so that unfinished files are removed
// rather than left half written. The exit status is the shell's for the signal (128 + its number) either way.
void onInterrupt(int signal) {
    // A second SIGINT finds finishEarly already at 1 and takes the other branch. The handler does
    // no more than store numbers, as printing or freeing memory is not allowed inside one; the
    // loops poll the flags between frames and leave by ordinary returns.
    if (signal == SIGINT && finishEarly == 0) {
        finishEarly = 1;
    } else {
        interruptedBy = signal;
    }
}

// Gives back exit status 1, so that a caller can report and leave in one statement; usageError()
// does the same with 2. Both write to standard error, because standard output may be carrying the
// video.
int fail(const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\n", message.c_str());
    return 1;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\nTry 'fxhost --help'.\n", message.c_str());
    return 2;
}

// Takes the whole text or nothing: the parse has to end at the terminator, so "12x" and an empty
// text are refused. The range is tested while the number is still a long, before it is narrowed,
// and `value` keeps its old content on failure.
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
    // The range test is a negated "inside" rather than an "outside" test because strtod also reads
    // "nan": NaN fails both comparisons, so this form refuses it, where `parsed < lowest || parsed
    // > highest` would let it through.
    if (end == text || *end != '\0' || !(parsed >= lowest && parsed <= highest)) return false;
    *value = parsed;
    return true;
}

// Seconds as "90.5", "1:30.5" or "0:01:30.5", as media tools take them.
bool parseTime(const std::string& text, double lowest, double highest, double* value) {
    double seconds = 0;
    size_t start = 0;
    // Pieces are read from the left, and what has been gathered is multiplied by 60 before the
    // next one is added: "0:01:30.5" gives 0, then 0 * 60 + 1 = 1, then 1 * 60 + 30.5 = 90.5. The
    // loop ends at the piece with no colon after it.
    for (int part = 0;; ++part) {
        const size_t colon = text.find(':', start);
        const std::string piece = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (colon == std::string::npos) {
            double last = 0;
            // The last piece alone may carry a fraction. It has to stay under 60 when something
            // stands before it, so "90.5" is good and "1:90" is not. The sign is refused by hand,
            // since strtod would take "+5" and "-0".
            if (piece.empty() || piece[0] == '-' || piece[0] == '+' || !parseReal(piece.c_str(), 0, 1e9, &last) ||
                (part > 0 && last >= 60)) {
                return false;
            }
            seconds = seconds * 60 + last;
            break;
        }
        int whole = 0;
        // Two colons at most, so a third piece must be the last. The first piece may pass 59
        // ("90:00" is 5400 seconds), a middle one may not ("1:75:00" is refused). The digit test
        // keeps out the leading spaces and signs that strtol would accept.
        if (part >= 2 || piece.empty() || !std::isdigit(static_cast<unsigned char>(piece[0])) ||
            !parseInt(piece.c_str(), 0, part == 0 ? 1000000 : 59, &whole)) {
            return false;
        }
        seconds = seconds * 60 + whole;
        start = colon + 1;
    }
    // The limits apply to the sum rather than to the pieces, and the caller's value is written
    // after they hold.
    if (!(seconds >= lowest && seconds <= highest)) return false;
    *value = seconds;
    return true;
}

// Bits a second as "2500000", "2500k" or "2.5M".
bool parseBitrate(const std::string& text, long long* value) {
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    // strtod leaves `end` at the first character it could not use, so "2.5M" is 2.5 with the unit
    // "M", 2500000 in all. The rest has to be exactly one known letter: "2500kb" and the
    // lower-case "2.5m" are refused.
    const std::string unit = end;
    if (unit == "k" || unit == "K") parsed *= 1e3;
    else if (unit == "M") parsed *= 1e6;
    else if (!unit.empty()) return false;
    // Tested after the unit is applied, so "1k" is the lowest value taken and "999" is too small.
    // The negated form refuses "nan", and the upper limit refuses "inf" before llround would have
    // to turn it into a whole number.
    if (!(parsed >= 1000 && parsed <= 1e10)) return false;
    *value = std::llround(parsed);
    return true;
}

// FFmpeg's names of frame sizes, so that a size means here what it means to ffmpeg.
const struct NamedSize {
    const char* name;
    int width, height;
} kNamedSizes[] = {
    {"ntsc", 720, 480},     {"pal", 720, 576},       {"qntsc", 352, 240},    {"qpal", 352, 288},
    {"sntsc", 640, 480},    {"spal", 768, 576},      {"film", 352, 240},     {"ntsc-film", 352, 240},
    {"sqcif", 128, 96},     {"qcif", 176, 144},      {"cif", 352, 288},      {"4cif", 704, 576},
    {"16cif", 1408, 1152},  {"qqvga", 160, 120},     {"qvga", 320, 240},     {"vga", 640, 480},
    {"svga", 800, 600},     {"xga", 1024, 768},      {"uxga", 1600, 1200},   {"qxga", 2048, 1536},
    {"sxga", 1280, 1024},   {"qsxga", 2560, 2048},   {"hsxga", 5120, 4096},  {"wvga", 852, 480},
    {"wxga", 1366, 768},    {"wsxga", 1600, 1024},   {"wuxga", 1920, 1200},  {"woxga", 2560, 1600},
    {"wqsxga", 3200, 2048}, {"wquxga", 3840, 2400},  {"whsxga", 6400, 4096}, {"whuxga", 7680, 4800},
    {"cga", 320, 200},      {"ega", 640, 350},       {"hd480", 852, 480},    {"hd720", 1280, 720},
    {"hd1080", 1920, 1080}, {"2k", 2048, 1080},      {"2kdci", 2048, 1080},  {"2kflat", 1998, 1080},
    {"2kscope", 2048, 858}, {"4k", 4096, 2160},      {"4kdci", 4096, 2160},  {"4kflat", 3996, 2160},
    {"4kscope", 4096, 1716}, {"nhd", 640, 360},      {"hqvga", 240, 160},    {"wqvga", 400, 240},
    {"fwqvga", 432, 240},   {"hvga", 480, 320},      {"qhd", 960, 540},      {"uhd2160", 3840, 2160},
    {"uhd4320", 7680, 4320},
};

bool parseSize(const std::string& text, int* width, int* height) {
    // Names are compared exactly, capitals included, before the text is taken for two numbers;
    // several of them ("vga" aside, "xga" or "qxga") hold an x themselves.
    for (const NamedSize& named : kNamedSizes) {
        if (text == named.name) {
            *width = named.width;
            *height = named.height;
            return true;
        }
    }
    // Splits at the first x, so "640x480" gives 640 and 480. When the second half is bad, as in
    // "640xabc", `width` has already been written though the result is false; a caller must not
    // use either number then, and parseOptions() leaves at once.
    const size_t x = text.find('x');
    return x != std::string::npos && parseInt(text.substr(0, x).c_str(), 1, 16384, width) &&
           parseInt(text.substr(x + 1).c_str(), 1, 16384, height);
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The length is compared first, as the unsigned subtraction would wrap round for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// 0 when parsed, else the exit code to leave with (-1: done, exit 0).
int parseOptions(int argc, char** argv, Options* o) {
    bool optionsEnded = false;
    std::vector<std::string> given;  // options with a value, each taken once
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are too short to be options and join the chain, as does
        // anything after "--", even with a dash in front.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            o->chain.push_back(arg);
            continue;
        }
        // --name=value is --name value.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        // The first equals sign splits name from value, so a value may hold more of them:
        // --out=a=b.mp4 names the file a=b.mp4. Single-dash arguments are not split.
        const bool joined = equals != std::string::npos;
        // The next argument is merely looked at here. The index moves past it at the end of the
        // loop, once the option has turned out to be one that takes a value; flags leave by
        // `continue` before that.
        const std::string value = joined ? arg.substr(equals + 1) : i + 1 < argc ? argv[i + 1] : "";
        if (joined) arg.erase(equals);
        const bool hasValue = joined || i + 1 < argc;
        bool good = true;
        std::string expected;  // what a good value looks like
        if (arg == "--") {
            optionsEnded = true;
            continue;
        } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--preview" || arg == "-y" ||
                   arg == "-n" || arg == "--list-modules" || arg == "--live" || arg == "--window" ||
                   arg == "--batch") {
            if (joined) return usageError("option " + arg + " takes no value");
            // Help and version act as soon as they are reached, so a mistake further along the
            // command line does not keep the text from being shown. The -1 they return becomes
            // exit status 0 in run().
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return -1;
            }
            if (arg == "--version") {
                std::printf("fxhost %s\n", FXHOST_VERSION);
                return -1;
            }
            if (arg == "--preview") o->preview = true;
            if (arg == "--list-modules") o->listModules = true;
            if (arg == "--live") o->live = true;
            if (arg == "--window") o->windowed = true;
            if (arg == "--batch") o->batch = true;
            if (arg == "-y") o->overwrite = Overwrite::Replace;
            if (arg == "-n") o->overwrite = Overwrite::Refuse;
            // Flags skip the check for repeats below, so they may be given more than once; between
            // -y and -n the later one holds.
            continue;
        } else if (arg.rfind("--", 0) == 0 && !hasValue) {
            // Stands before the branches for options with a value, so none of them sees a missing
            // one. An unknown name at the end of the line arrives here as well, before the names
            // have been compared, which is why the message mentions both cases.
            return usageError("option " + arg + " is unknown or needs a value");
        } else if (arg == "--size") {
            good = parseSize(value, &o->width, &o->height);
            expected = "WIDTHxHEIGHT from 1x1 to 16384x16384, e.g. 640x480, or a name: hd720, hd1080, uhd2160, 4k, ...";
        } else if (arg == "--fps") {
            good = parseFrameRate(value, &o->rate);
            expected = "frames a second from 1 to 240: 30, 29.97, 30000/1001";
        } else if (arg == "--frames") {
            good = parseInt(value.c_str(), 0, 100000000, &o->frames);
            expected = "a whole number from 0 to 100000000";
        } else if (arg == "--seconds") {
            good = parseTime(value, 0, 1e6, &o->seconds);
            expected = "seconds from 0 to 1000000, as 90.5 or 1:30.5 or 0:01:30.5";
        } else if (arg == "--bpm") {
            good = parseReal(value.c_str(), 1, 1000, &o->bpm);
            expected = "beats a minute from 1 to 1000";
        } else if (arg == "--beat-every") {
            good = parseInt(value.c_str(), 1, 100000000, &o->beatEvery);
            expected = "a whole number of frames from 1 to 100000000";
        } else if (arg == "--sheet-tiles") {
            good = parseInt(value.c_str(), 1, 100, &o->sheetTiles);
            expected = "a whole number from 1 to 100";
        } else if (arg == "--crf") {
            good = parseInt(value.c_str(), 0, 63, &o->crf);
            expected = "a whole number from 0 to 63; each encoder takes a part of that range";
        } else if (arg == "--seed") {
            // parseInt() fills an int, so the seed goes through one. Its range starts at 0, and
            // the conversion to unsigned keeps the number as given.
            int seed = 0;
            good = parseInt(value.c_str(), 0, INT32_MAX, &seed);
            o->seed = static_cast<uint32_t>(seed);
            expected = "a whole number from 0 to 2147483647";
        } else if (arg == "--ss") {
            good = parseTime(value, 0, 1e6, &o->audioStart);
            expected = "seconds from 0, as 90.5 or 1:30.5 or 0:01:30.5";
        } else if (arg == "--t") {
            good = parseTime(value, 1e-3, 1e6, &o->audioLength);
            expected = "seconds from 0.001, as 90.5 or 1:30.5 or 0:01:30.5";
        } else if (arg == "--bitrate") {
            good = parseBitrate(value, &o->bitrate);
            expected = "bits a second from 1000, as 2500000, 2500k or 2.5M";
        } else if (arg == "--stats-period") {
            good = parseTime(value, 0.01, 1e6, &o->statsPeriod);
            expected = "seconds from 0.01";
        } else if (arg == "--sample-rate") {
            good = parseInt(value.c_str(), 8000, 192000, &o->sampleRate);
            expected = "samples a second from 8000 to 192000";
        } else if (arg == "--display") {
            good = parseInt(value.c_str(), 0, 63, &o->display);
            expected = "a display's number from 0";
        } else if (arg == "--capture") {
            o->captureDevice = value;
        } else if (arg == "--ffmpeg-log") {
            good = parseFfmpegLog(value, &o->ffmpegLog);
            expected = "quiet, error, warning, info, verbose or debug";
        } else if (arg == "--audio") {
            // Names of files, codecs and folders are taken as they stand: `good` stays true, and
            // whether they can be used shows where they are opened or looked up.
            o->audioPath = value;
        } else if (arg == "--out") {
            o->outPath = value;
        } else if (arg == "--format") {
            o->muxer = value;
        } else if (arg == "--encoder") {
            o->encoder = value;
        } else if (arg == "--pix-fmt") {
            o->pixelFormat = value;
        } else if (arg == "--encoder-preset") {
            o->encoderPreset = value;
        } else if (arg == "--audio-codec") {
            o->audioCodec = value;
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
        // The text after an equals sign has been cut from `arg` by now, so "--fps 30" and
        // "--fps=25" count as the same option. The second value has already been stored, which
        // does no harm because the error ends the run.
        if (std::find(given.begin(), given.end(), arg) != given.end()) {
            return usageError("option " + arg + " is given twice; give it once");
        }
        given.push_back(arg);
        if (!good) return usageError("bad value for " + arg + ": " + value + (expected.empty() ? "" : " (expected " + expected + ")"));
        // Steps over a value that was an argument of its own. After --name=value the next argument
        // is a separate option or chain item and has to be read in the next turn.
        if (!joined) ++i;
    }
    return 0;
}

bool readFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* why) {
    std::string contents;
    // The bytes pass through a string because readWholeFile() fills one. On failure `bytes` is
    // left alone and `why` is there for the caller to put into its message.
    if (!readWholeFile(path, kSettingsBufferBytes, &contents, why)) return false;
    bytes->assign(contents.begin(), contents.end());
    return true;
}

// Without opening it: an open by name would wait for ever on a named pipe. Each file is opened and checked once
// where it is read.
bool fileExists(const std::string& path) {
    // The overload with an error_code is used so that a path that cannot be examined, for want of
    // permission say, counts as absent instead of raising an exception.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The same file by two names (a link, a folder spelled twice).
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code failure;
    // The file system is asked rather than the text compared. An output that does not exist yet
    // makes the call fail, which gives false: it cannot be one of the inputs. Empty names stand
    // for options not given and match nothing.
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, failure);
}

// Accepts a module's file name or an effect id, in that order. The layout tables are searched
// without touching the file, so a known module need not be present; whether the file exists just
// decides which of two error messages fits.
int listFields(const std::string& module) {
    const RecordLayout* layout = layoutForModuleFile(module);
    if (layout == nullptr) layout = layoutForEffectId(module);
    if (layout == nullptr && !fileExists(module)) return fail(module + ": no such file");
    if (layout == nullptr) {
        return fail(module + ": no field table for this module; presets give its settings as block = hex bytes");
    }
    std::printf("%s (\"%s\"), %s:\n", layout->moduleFile, layout->effectId,
                layout->fixedSize ? (std::to_string(layout->fixedSize) + " bytes").c_str() : "variable length");
    // Indexed by the numeric value of field.type, so the entries have to keep the order of that
    // enumeration; a type added there needs a name at the same place here. Two kinds of text share
    // one word.
    const char* typeNames[] = {"flag", "int32", "colour", "text", "text"};
    for (const FieldSpec& field : layout->fields) {
        // A negative offset means that the field has no fixed place in the block; it is shown as
        // "after", without the @ that marks a byte position.
        std::printf("  %-20s %-7s %s%-12s  %s\n", field.name, typeNames[static_cast<int>(field.type)],
                    field.offset >= 0 ? "@" : " ",
                    (field.offset >= 0 ? std::to_string(field.offset) : std::string("after")).c_str(), field.meaning);
        // A null default is no error: the table leaves the value to the module, and the listing
        // says so instead of handing printf a null string.
        std::printf("  %-20s default %s\n", "", field.defaultValue ? field.defaultValue : "set by the module");
    }
    return 0;
}

// Modules named by bare file name: the folder an environment variable names, else the build tree's modules
// folder beside fxhost's own, else fxhost's own folder (where an installation puts them).
std::string defaultModulesFolder() {
    // A variable that is set but empty counts as not set, since an empty folder name would lead to
    // the current folder without saying so.
    if (const char* named = std::getenv("FXHOST_MODULES"); named != nullptr && *named != '\0') {
        const std::string folder = named;
        // A separator is added where it is missing because folder and file name are joined by
        // plain concatenation, as in listModules(). Both kinds of slash are recognised as an
        // ending.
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
    // A frame's place is worked out from its number rather than by adding up steps, so rounding
    // does not build up. At 30000/1001 frames a second and 44100 samples a second, frame 1 starts
    // at sample 1471 (1471.47 cut off) and frame 30000 at exactly 44144100.
    const auto sampleAt = [&](int n) { return static_cast<size_t>(rate.timeOf(n) * sampleRate); };
    const size_t start = sampleAt(frame);
    // Half a second, 22050 samples at a rate of 44100.
    const size_t ahead = static_cast<size_t>(sampleRate) / 2;
    // Two needs set the end: the frame's own sound up to the next frame's start, and a full
    // analysis window from this frame's start. At high frame rates the window can reach past the
    // next frame, so the farther end is taken before the half second is added.
    if (!stream->readTo(std::max(sampleAt(frame + 1), start + AudioAnalysis::kTransformSize) + ahead, error)) {
        return false;
    }
    // Taking the smaller of `start` and one second keeps the unsigned subtraction from wrapping
    // near the beginning: at 44100 samples a second a start of 22050 gives 0, and a start of 88200
    // gives 44100. The second that is kept also covers the 1024 samples before a frame's end that
    // a video writer may still need.
    stream->forgetBefore(start - std::min(start, static_cast<size_t>(sampleRate)));
    return true;
}
#endif

bool appendChainItem(const std::string& item, const std::string& modulesFolder, EffectChain* chain, std::string* error) {
    // An equals sign separates a module from its settings block. Without one, substr() runs to the
    // end and the path is the whole item. A preset is read under the whole item's text, so a sign
    // in its file name does not cut it short.
    const size_t equals = item.find('=');
    const std::string path = item.substr(0, equals);
    if (!endsWith(path, ".ape") && !endsWith(path, ".APE")) {
        Preset preset;
        return readPreset(item, &preset, error) && appendPreset(preset, modulesFolder, chain, error);
    }
    std::vector<unsigned char> settings;
    std::string why;
    // The block is read before the module is appended, so an unreadable one is reported while the
    // chain is still without the new effect.
    if (equals != std::string::npos && !readFile(item.substr(equals + 1), &settings, &why)) {
        *error = item.substr(equals + 1) + ": cannot read the settings block: " + why;
        return false;
    }
    // A bare file name not in the current folder is looked for in the modules folder, as in presets;
    // a saved preset names a module given with a folder by its absolute path.
    const bool bare = path.find_first_of("/\\") == std::string::npos;
    // A file in the current folder comes before one of the same name in the modules folder. A path
    // with a folder in it is not searched for elsewhere; if it is wrong, the test below reports
    // it.
    const std::string file = fileExists(path) || !bare ? path : resolveModulePath(path, "", modulesFolder);
    if (!fileExists(file)) {
        *error = path + ": no such module file";
        return false;
    }
    const std::string name = bare ? path : std::filesystem::absolute(path).lexically_normal().string();
    HostedEffect* instance = chain->append(file, name, error);
    if (instance == nullptr) return false;
    // A settings file with nothing in it works like no block at all: the module keeps its
    // defaults.
    if (!settings.empty()) instance->loadSettings(settings);
    return true;
}

// Each input file the command names (presets, modules, settings blocks, audio), for never writing over one.
std::vector<std::string> inputFiles(const Options& o) {
    // The audio path goes in even when it is empty. Both users cope with that: sameFile() matches
    // no empty name, and the check of frame names skips it.
    std::vector<std::string> inputs{o.audioPath};
    for (const std::string& item : o.chain) {
        const size_t equals = item.find('=');
        inputs.push_back(item.substr(0, equals));
        if (equals != std::string::npos) inputs.push_back(item.substr(equals + 1));
    }
    return inputs;
}

// The modules of the modules folder, each loaded to ask its display name and effect id.
int listModules(const std::string& folder) {
    // Names are gathered and sorted before anything is printed, because a directory is listed in
    // no particular order.
    std::vector<std::string> files;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        if (endsWith(name, ".ape") || endsWith(name, ".APE")) files.push_back(name);
    }
    // A folder that cannot be opened yields an empty loop and sets `failure`, so this test is what
    // tells it from a folder without modules.
    if (failure) return fail(folder + ": cannot list the modules folder: " + failure.message());
    std::sort(files.begin(), files.end());
    std::printf("modules in %s:\n", folder.c_str());
    for (const std::string& name : files) {
        std::string error;
        // The path is a plain concatenation, which is why run() makes sure the folder ends in a
        // separator. The module is released at the end of each turn, so they are not all loaded
        // together, and one that fails to load is listed with its reason while the listing goes
        // on.
        const std::unique_ptr<EffectModule> module = EffectModule::load(folder + name, &error);
        if (module) {
            std::printf("  %-24s \"%s\"  (%s)\n", name.c_str(), module->displayName().c_str(), module->effectId().c_str());
        } else {
            std::printf("  %-24s not loaded: %s\n", name.c_str(), error.c_str());
        }
    }
    if (files.empty()) std::printf("  (none)\n");
    return 0;
}

// What --out names: a stream, or a file in the muxer --format names whatever its name says, are video; else the
// name tells.
bool classifyOutputOf(const Options& o, OutputTarget* target, std::string* error) {
    // No --out is a success that leaves `target` as the caller made it. Callers therefore test
    // outPath as well before they act on the target's kind.
    if (o.outPath.empty()) return true;
    if (o.outPath == kStandardStream || !o.muxer.empty()) {
        *target = {OutputKind::Video, o.outPath};
        return true;
    }
    return classifyOutput(o.outPath, folderExists(o.outPath), target, error);
}

// The outputs the options ask for, with `frames` frames; the target is classified apart.
OutputRequest outputRequestOf(const Options& o, int frames) {
    // The settings are handed over one by one, so a new output option needs a line here to reach
    // the sinks. The frame count comes as an argument because the options may leave it open:
    // render() works it out first, and runLive() passes an upper limit.
    OutputRequest request;
    request.width = o.width;
    request.height = o.height;
    request.frames = frames;
    request.sheetTiles = o.sheetTiles;
    request.rate = o.rate;
    request.overwrite = o.overwrite;
    request.outPath = o.outPath;
    request.sheetPath = o.sheetPath;
    request.savePresetPath = o.savePresetPath;
    request.encoder = o.encoder;
    request.pixelFormat = o.pixelFormat;
    request.encoderPreset = o.encoderPreset;
    request.audioCodec = o.audioCodec;
    request.muxer = o.muxer;
    request.crf = o.crf;
    request.bitrate = o.bitrate;
    request.preview = o.preview;
    return request;
}

#if FX_HAVE_SDL2
// Either flag ends the live show. Which of them it was matters afterwards, when runLive() looks at
// interruptedBy to choose between dropping the recording and finishing it.
bool stopRequested() { return interruptedBy != 0 || finishEarly != 0; }
#endif

// The live show: each preset or module given is a scene of its own, drawn from live sound; --out records it.
int runLive(Options& o) {
#if FX_HAVE_SDL2
    // The tests compare with the defaults in Options: 0 for bpm and beatEvery, -1 for seconds. The
    // parser takes nothing below 1 for the first two, so a given value always shows, and
    // `--seconds 0` shows too because its mark is negative.
    if (!o.audioPath.empty() || o.bpm > 0 || o.beatEvery > 0 || o.preview || o.seconds >= 0 ||
        !o.savePresetPath.empty() || o.batch) {
        return usageError("--live takes its sound and beats from a capture device and runs until Escape: "
                          "--audio, --bpm, --beat-every, --seconds, --preview, --save-preset and --batch do not go "
                          "with it");
    }
    if (o.modulesFolder.empty()) o.modulesFolder = defaultModulesFolder();
    std::vector<std::unique_ptr<EffectChain>> scenes;
    // Each item gets a chain to itself, so the show can draw one scene at a time; render() puts
    // all items into one chain instead, where they are drawn one after the other.
    for (const std::string& item : o.chain) {
        std::string error;
        scenes.push_back(std::make_unique<EffectChain>(o.width, o.height));
        if (!appendChainItem(item, o.modulesFolder, scenes.back().get(), &error)) return fail(error);
    }
    // A show without --frames has no known length, while a request has to state a count. The
    // largest number --frames accepts stands in as the upper limit. live.frames below keeps the
    // -1, so the show itself is not given that limit.
    OutputRequest request = outputRequestOf(o, o.frames >= 0 ? o.frames : 100000000);
    std::string error;
    if (!classifyOutputOf(o, &request.target, &error)) return fail(error);
    // The sinks are opened on the first scene's chain. There is one, because run() turns away a
    // command without chain items before it comes here.
    std::vector<std::unique_ptr<FrameSink>> sinks;
    // Recordings carry the pictures; the sound stays where it was played.
    if (!openSinks(request, nullptr, *scenes.front(), &sinks, &error)) return fail(error);

    LiveShowSettings live;
    live.width = o.width;
    live.height = o.height;
    live.frames = o.frames;
    // A recording is drawn at its own rate, so that it plays back at the speed shown.
    live.framesPerSecond = o.outPath.empty() && o.sheetPath.empty() ? 0 : o.rate.perSecond();
    live.sampleRate = o.sampleRate > 0 ? o.sampleRate : 44100;
    live.captureDevice = o.captureDevice;
    live.placement.title = "fxhost live";
    live.placement.fullScreen = !o.windowed;
    live.placement.display = o.display;
    // From here on an ending signal sets a flag instead of killing the process, so the code below
    // decides what becomes of the recording.
    onEndingSignals(onInterrupt);
    int shown = 0, beats = 0;
    if (!runLiveShow(live, scenes, sinks, stopRequested, &shown, &beats, &error)) return fail(error);
    // Leaving without finish() abandons the recordings, and their unfinished files go as the sinks
    // are destroyed. A single Ctrl-C sets just finishEarly, so it passes this test and the
    // recordings are finished below with the frames shown so far.
    if (interruptedBy) {
        std::fprintf(stderr, "fxhost: interrupted after %d frames; unfinished files removed\n", shown);
        return 128 + interruptedBy;
    }
    for (const std::unique_ptr<FrameSink>& sink : sinks) {
        if (!sink->finish(shown, &error)) return fail(error);
    }
    // When the recording itself goes to standard output, the summary moves to standard error, as
    // text among the video's bytes would spoil the stream.
    std::fprintf(o.outPath == kStandardStream ? stderr : stdout, "fxhost: %d live frames of %dx%d, %d beats%s\n", shown,
                 o.width, o.height, beats, o.outPath.empty() ? "" : (" -> " + o.outPath).c_str());
    return 0;
#else
    // Marks the parameter as used, so that a build without SDL2 does not warn about it.
    static_cast<void>(o);
    return fail("--live: this build has no window or sound capture (SDL2 was not found)");
#endif
}

// Declared ahead because run() and renderBatch() call it from further up. It takes the options by
// value, as it fills in the modules folder and replaces the path of audio from standard input; a
// batch thus starts every item from the unchanged options.
int render(Options o);
int renderBatch(const Options& o);

int run(int argc, char** argv) {
    Options o;
    // Zero means that parsing is complete and the run goes on. Of the other results, -1 says that
    // help or version has been printed and leaves with 0, and 2 is a usage error passed on as it
    // is.
    if (const int exit = parseOptions(argc, argv, &o)) return exit < 0 ? 0 : exit;
    // The two listings are answered before the chain is looked at, so they need no preset on the
    // command line.
    if (!o.fieldsModule.empty()) return listFields(o.fieldsModule);
    if (o.listModules) {
        if (o.modulesFolder.empty()) o.modulesFolder = defaultModulesFolder();
        if (!endsWith(o.modulesFolder, "/") && !endsWith(o.modulesFolder, "\\")) o.modulesFolder += "/";
        return listModules(o.modulesFolder);
    }
    if (o.chain.empty()) return usageError("no preset or module given");
    if (o.live) return runLive(o);
    if (o.windowed || !o.captureDevice.empty() || o.display != 0) return usageError("--window, --display and --capture go with --live");
    return o.batch ? renderBatch(o) : render(o);
}

// Several renders in one run: each preset or module given alone, its outputs named by putting the item's name
// (its file name without folder and extension) where the output names say {name}. Every render is tried; the
// exit status is the last failure's, else 0. An interruption ends the batch.
int renderBatch(const Options& o) {
    constexpr char kNameField[] = "{name}";
    // Checked for all outputs before the first render, since a fixed name would make later items
    // collide with the first one's file. Names left empty pass here; if all of them are empty and
    // there is no preview, render() refuses.
    for (const std::string* path : {&o.outPath, &o.sheetPath, &o.savePresetPath}) {
        if (!path->empty() && path->find(kNameField) == std::string::npos) {
            return usageError("--batch: name each output with {name} for the preset's name, e.g. --out renders/{name}.mp4");
        }
    }
    // One stream cannot serve several renders: the first would read standard input to its end, and
    // several videos on standard output would run into each other.
    if (o.audioPath == kStandardStream || o.outPath == kStandardStream) {
        return usageError("--batch: standard input and output hold one stream; name files");
    }
    std::vector<std::string> names;
    for (const std::string& item : o.chain) {
        const std::string path = item.substr(0, item.find('='));
        const std::string name = std::filesystem::path(path).stem().string();
        // Folder and extension are gone from the name, so a/show.preset and b/show.preset clash,
        // and so do plasma.ape and plasma.preset. The whole list is checked before anything is
        // drawn. Comparing with the names so far is enough, as the number of items is small.
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            return usageError("--batch: two items are named " + name + "; their outputs would be one file");
        }
        names.push_back(name);
    }
    int status = 0;
    // Nothing resets the signal flags between items. A first Ctrl-C therefore finishes the current
    // item's outputs inside render() and then ends the batch here.
    for (size_t i = 0; i < o.chain.size() && !interruptedBy && !finishEarly; ++i) {
        Options one = o;
        one.chain = {o.chain[i]};
        for (std::string* path : {&one.outPath, &one.sheetPath, &one.savePresetPath}) {
            // Searches again after each replacement, so a name may use the field several times, as
            // in {name}/{name}.mp4. sizeof counts the terminating zero, hence 7 - 1 = 6 characters
            // to replace.
            for (size_t at; (at = path->find(kNameField)) != std::string::npos;) path->replace(at, sizeof kNameField - 1, names[i]);
        }
        std::fprintf(stderr, "fxhost: batch %zu of %zu: %s\n", i + 1, o.chain.size(), o.chain[i].c_str());
        if (const int result = render(one)) status = result;
    }
    return status;
}

// One render of the chain the options give.
int render(Options o) {
    if (o.outPath.empty() && o.sheetPath.empty() && o.savePresetPath.empty() && !o.preview) {
        return usageError("nothing to write: give --out, --sheet, --save-preset or --preview");
    }
    // These two cut a stretch out of the audio file, so without one they would have nothing to act
    // on; saying so is better than ignoring them.
    if (o.audioPath.empty() && (o.audioStart > 0 || o.audioLength >= 0)) return usageError("--ss and --t need --audio");
    if (o.modulesFolder.empty()) o.modulesFolder = defaultModulesFolder();
#if FX_HAVE_FFMPEG
    // Comes before the audio is opened and the encoders are set up, so that their messages already
    // follow the chosen level.
    routeFfmpegLog(o.ffmpegLog);
#endif

    // Every input is checked and every output opened before the first frame is drawn.
    OutputTarget target;
    // Kept as a flag because the answer is needed again at the end, to choose the stream for the
    // summary and the name shown in it.
    const bool toStandardOutput = o.outPath == kStandardStream;
    if (std::string error; !classifyOutputOf(o, &target, &error)) return fail(error);
    // Binary video would fill the screen with noise and could upset the terminal, so the run stops
    // before standard input is read or a file is opened.
    if (toStandardOutput && stdoutIsTerminal()) {
        return fail("--out -: standard output is a terminal; pipe it into a program or a file");
    }
    if (toStandardOutput && o.preview) return usageError("--out - and --preview: the window would stall the stream");
#if FX_HAVE_FFMPEG
    // Standard input is read once, into a temporary file, as the audio is read through twice.
    StandardInputCopy audioFromStandardInput;
    // After the copy is taken its path replaces the dash, and all later code deals with an
    // ordinary file that can be opened twice. The copy is declared outside this block so that it
    // lasts as long as the render.
    if (o.audioPath == kStandardStream) {
        std::string error;
        if (!audioFromStandardInput.take(&error)) return fail("--audio -: " + error);
        o.audioPath = audioFromStandardInput.path();
    }
#endif
    if (!o.sheetPath.empty() && !endsWith(o.sheetPath, ".png")) {
        return fail(o.sheetPath + ": the contact sheet must be a .png file");
    }
    // Done before the sinks open anything, as replacing an output could destroy the file being
    // read. Files are compared by identity, so show.preset and ./show.preset count as the same
    // one. The inputs include the temporary copy of standard input.
    for (const std::string& output : {o.outPath, o.sheetPath, o.savePresetPath}) {
        for (const std::string& input : inputFiles(o)) {
            if (sameFile(output, input)) return fail(output + ": is one of this run's inputs; name another file");
        }
    }
    // With -y a frame pattern replaces its frames and removes an earlier render's beyond them.
    if (!o.outPath.empty() && target.kind == OutputKind::PngFrames) {
        // The comparison above cannot help here, since the pattern itself is not the name of a
        // file. Each input is tested for being named like one of the frames, because such a file
        // would be overwritten or removed as an older frame.
        FrameNames frames(target.path);
        for (const std::string& input : inputFiles(o)) {
            if (!input.empty() && frames.isFrameName(input)) {
                return fail(input + ": is one of this run's inputs and named as a frame of " + target.path +
                            "; name the frames otherwise");
            }
        }
    }

    // One rate serves the reading of the audio, the counting of its length and the search for
    // beats, so a sample number means the same time in all three.
    const int kSampleRate = o.sampleRate > 0 ? o.sampleRate : 44100;
#if FX_HAVE_FFMPEG
    // Declared ahead of the sinks and so destroyed after them; they are handed a pointer to the
    // audio it holds and may use it until they are gone.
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
            // A negative count is the failure mark. Zero is a valid answer, for a start beyond the
            // audio's end for instance, and leads to the message about 0 frames below.
            if (audioSamples < 0) return fail(error);
        }
#else
        return fail("--audio: this build reads no audio; use --bpm");
#endif
    }
    constexpr double kSecondsWithoutAudio = 8;
    const FrameRate& rate = o.rate;
    // --frames comes before --seconds, then the audio, then eight seconds. The audio's length is
    // rounded up so that its last samples still get a frame: 441001 samples at 44100 and 30 frames
    // a second make 300.0007, hence 301. A time given by hand is rounded to the nearest frame:
    // 1.01 s at 30 makes 30.
    const int frames = o.frames >= 0    ? o.frames
                       : o.seconds >= 0 ? static_cast<int>(std::lround(o.seconds * rate.perSecond()))
                       : audio          ? static_cast<int>(std::ceil(static_cast<double>(audioSamples) / kSampleRate * rate.perSecond()))
                                        : static_cast<int>(std::lround(kSecondsWithoutAudio * rate.perSecond()));

    // Zero frames are allowed when --save-preset stands alone: the chain is loaded, the loop does
    // nothing, and the settings are written at the end.
    if (frames == 0 && (!o.outPath.empty() || !o.sheetPath.empty() || o.preview)) {
        return usageError("0 frames to render: give --frames, --seconds or audio");
    }
    if (!o.outPath.empty() && target.kind == OutputKind::Picture && frames != 1) {
        return fail(o.outPath + ": one picture holds one frame (--frames 1); for " + std::to_string(frames) +
                    " frames name them with a number, e.g. frame_%05d.png");
    }

    // Stands before the sinks, which are opened on it, and so outlives them.
    EffectChain chain(o.width, o.height);
    // With nothing but the window to feed, frames are shown at their own pace rather than as fast as made, and
    // the effects read the wall clock; files follow their own timeline (from before the effects load their
    // settings and open their clips), so that the same command makes the same frames.
    const bool realTime = o.preview && o.outPath.empty() && o.sheetPath.empty();
    if (!realTime) chain.followTimeline(o.rate.frames, o.rate.seconds, o.seed);
    for (const std::string& item : o.chain) {
        std::string error;
        if (!appendChainItem(item, o.modulesFolder, &chain, &error)) return fail(error);
    }

    // Warnings do not stop the run; they come before the first frame, while it is cheap to break
    // off and change the command.
    for (const std::string& warning : silentOutputWarnings(chain)) {
        std::fprintf(stderr, "fxhost: warning: %s\n", warning.c_str());
    }

    // A tempo or a fixed beat interval takes precedence over the onsets. The audio then still
    // feeds the spectrum and waveform and goes into the video; it just no longer sets the beats.
    const bool beatsOfAudio = audio != nullptr && o.bpm <= 0 && o.beatEvery <= 0;
    AudioBeats audioBeats(kSampleRate, rate.perSecond());
    // One entry a frame, nonzero on a beat. --beat-every is turned into the tempo whose beat lasts
    // that many frames: every 15 frames at 30 a second is 60 * 30 / 15 = 120 beats a minute. --bpm
    // wins when both are given. The zeros of the last case mean no beats, and are not read when
    // the beats come from the audio.
    const std::vector<unsigned char> tempoBeats =
        o.bpm > 0       ? beatsOfTempo(o.bpm, rate.perSecond(), frames)
        : o.beatEvery > 0 ? beatsOfTempo(60.0 * rate.perSecond() / o.beatEvery, rate.perSecond(), frames)
                          : std::vector<unsigned char>(frames, 0);

    // Installed before the sinks open their outputs, so that from the first open file on a signal
    // leads to an ordinary return, where destructors run, instead of ending the process on the
    // spot.
    onEndingSignals(onInterrupt);
    OutputRequest request = outputRequestOf(o, frames);
    request.target = target;
    std::vector<std::unique_ptr<FrameSink>> sinks;
    std::string error;
    if (!openSinks(request, audio, chain, &sinks, &error)) return fail(error);

    // At 50 frames a second a frame lasts 2/100 s exactly. At 60 it lasts 1.67/100 s, which has to
    // be made up of frames of 1/100 and 2/100 s, and the short ones are those the message is
    // about.
    if (request.target.kind == OutputKind::Gif && !o.outPath.empty() && rate.perSecond() > 50) {
        std::fprintf(stderr,
                     "fxhost: warning: %s: a GIF counts frame times in 1/100 s; above 50 fps some frames get 1/100 s, "
                     "which browsers and players stretch to 1/10 s: use --fps 50 or less\n",
                     o.outPath.c_str());
    }

    AudioAnalysis analysis;
    ProgressBar progress(frames, stderrIsTerminal(), o.statsPeriod);
    const auto started = std::chrono::steady_clock::now();
    // After the loop `rendered` is the number of frames drawn and written, including the one
    // during which a sink asked to stop, because the increment still runs before the conditions
    // are tested.
    int rendered = 0, beatCount = 0;
    bool stopped = false;
    // The flags and `stopped` are looked at between frames and not between sinks, so when the loop
    // ends this way the outputs all hold the same number of frames.
    for (; rendered < frames && !stopped && !interruptedBy && !finishEarly; ++rendered) {
#if FX_HAVE_FFMPEG
        // Has to come first in the turn: the analysis, the beat search and the sinks all read the
        // same buffer, which is extended ahead of this frame and trimmed behind it.
        if (audio != nullptr && !readAudioForFrame(rate, rendered, &audioStream, &error)) {
            progress.finish();
            return fail(error);
        }
#endif
        if (audio != nullptr) analysis.fill(*audio, rate.timeOf(rendered), chain.audioData());
        // The index stays within tempoBeats, as the vector was made for `frames` entries and the
        // loop stops there.
        const bool beat = beatsOfAudio ? audioBeats.inFrame(rendered, *audio) : tempoBeats[rendered] != 0;
        // The bool counts as 0 or 1.
        beatCount += beat;
        chain.renderFrame(beat);
        const int* pixels = chain.frame().data();
        for (const std::unique_ptr<FrameSink>& sink : sinks) {
            const SinkStatus status = sink->write(rendered, pixels, &error);
            // One failed sink ends the whole render. The return skips every finish(), so outputs
            // that had no trouble are abandoned as well rather than left looking complete.
            if (status == SinkStatus::Failed) {
                progress.finish();
                return fail(error);
            }
            // Joined with the earlier value, so that an ordinary status from a later sink does not
            // cancel a stop asked for by one before it. The remaining sinks still get this frame.
            stopped = stopped || status == SinkStatus::Stop;
        }
        progress.update(rendered + 1);
    }
    progress.finish();
#if FX_HAVE_FFMPEG
    // Reported after the loop, when the count covers everything read, in one line instead of one
    // for each damaged frame.
    if (audio != nullptr && audioStream.damagedFrames() > 0) {
        const long long damaged = audioStream.damagedFrames();
        std::fprintf(stderr, "fxhost: warning: %s: %lld damaged audio frame%s skipped\n", o.audioPath.c_str(), damaged,
                     damaged == 1 ? "" : "s");
    }
#endif
    // Shared by the two places that give up: right after the loop and between the sinks'
    // finishing. It does no cleaning itself; returning without finish() does that. For SIGINT,
    // which is 2, the status is 130.
    const auto abandoned = [&] {
        std::fprintf(stderr, "fxhost: interrupted after %d frames; unfinished files removed\n", rendered);
        return 128 + interruptedBy;
    };
    // Tested before finishEarly, because a second Ctrl-C leaves both flags set and the wish to
    // abandon has to win.
    if (interruptedBy) return abandoned();
    if (finishEarly) {
        std::fprintf(stderr, "fxhost: interrupted after %d frames; finishing the outputs with them (Ctrl-C again "
                             "abandons them)\n", rendered);
    }

    std::string notes;
    for (const std::unique_ptr<FrameSink>& sink : sinks) {
        // Flushing an encoder can take a while, so the flag is looked at again before each sink. A
        // second Ctrl-C during this stage drops the sinks not yet finished; those done before it
        // keep their files.
        if (interruptedBy) return abandoned();
        // The count passed is of frames really drawn, which is smaller than `frames` when the
        // preview was closed or a Ctrl-C came.
        if (!sink->finish(rendered, &error)) return fail(error);
        notes += sink->note();
    }
    // The encoders' last flush is part of the work.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A run that just saves a preset draws nothing and prints no summary. The speed below is
    // guarded in the same way against a time of zero.
    if (rendered > 0) {
        // Standard output may carry the video itself.
        std::fprintf(toStandardOutput ? stderr : stdout, "fxhost: %d frames of %dx%d, %d beats, in %.2f s (%.1f fps)%s%s\n",
                     rendered, o.width, o.height, beatCount, elapsed, elapsed > 0 ? rendered / elapsed : 0.0,
                     o.outPath.empty() ? "" : (" -> " + (toStandardOutput ? std::string("standard output") : o.outPath)).c_str(),
                     notes.c_str());
    }
    // The outputs are complete and usable, yet the status is 128 + 2 = 130, so that a calling
    // script learns that the render was cut short. The message is printed once all sinks have
    // finished, since before that it might not have been true.
    if (finishEarly) {
        std::fprintf(stderr, "fxhost: the outputs hold the %d frames rendered before the interruption\n", rendered);
        return 128 + SIGINT;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // An exception leaves run() by unwinding, so its sinks and streams are already destroyed
        // when the handler prints its message, and some of the memory they held is free again.
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Frames of the largest sizes, long renders or a module's demands can exhaust memory; the files being
        // written are removed on the way out.
        return fail("out of memory");
    }
}
