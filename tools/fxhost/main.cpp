// fxhost: renders frames of a chain of effect modules into PNG files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/refhost/effect_chain.h"
#include "tools/refhost/png_writer.h"

namespace {

const char* const kUsage =
    "usage: fxhost [--size WxH] [--frames N] [--beat-every K] --out DIR MODULE[=SETTINGS] ...\n"
    "\n"
    "Renders N frames (default 10) of the chain of effect modules, in the order given, at WxH pixels\n"
    "(default 640x480) into DIR/frame_00000.png, DIR/frame_00001.png, ... Each MODULE is a .ape file;\n"
    "=SETTINGS names a file holding a settings block the instance loads first. With --beat-every K every\n"
    "K-th frame is a beat frame.\n"
    "\n"
    "example: fxhost --size 320x240 --frames 30 --out out build/linux/modules/plasma.ape\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "fxhost: %s\n", message.c_str());
    return 1;
}

bool parsePositive(const char* text, int* value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed <= 0 || parsed > 1 << 20) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

bool parseSize(const std::string& text, int* width, int* height) {
    const size_t x = text.find('x');
    return x != std::string::npos && parsePositive(text.substr(0, x).c_str(), width) &&
           parsePositive(text.substr(x + 1).c_str(), height) && *width <= 16384 && *height <= 16384;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 640, height = 480, frames = 10, beatEvery = 0;
    std::string outDir;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--size" && hasValue) {
            if (!parseSize(argv[++i], &width, &height)) return fail("bad size: " + std::string(argv[i]));
        } else if (arg == "--frames" && hasValue) {
            if (!parsePositive(argv[++i], &frames)) return fail("bad frame count: " + std::string(argv[i]));
        } else if (arg == "--beat-every" && hasValue) {
            if (!parsePositive(argv[++i], &beatEvery)) return fail("bad beat interval: " + std::string(argv[i]));
        } else if (arg == "--out" && hasValue) {
            outDir = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return fail("unknown or incomplete option: " + arg + "\n\n" + kUsage);
        } else {
            modules.push_back(arg);
        }
    }
    if (outDir.empty() || modules.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    EffectChain chain(width, height);
    for (const std::string& spec : modules) {
        const size_t eq = spec.find('=');
        const std::string path = spec.substr(0, eq);
        std::vector<unsigned char> settings;
        if (eq != std::string::npos) {
            std::ifstream file(spec.substr(eq + 1), std::ios::binary);
            if (!file) return fail("cannot read settings file " + spec.substr(eq + 1));
            settings.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        std::string error;
        if (!chain.append(path, settings, &error)) return fail(error);
    }

    for (int n = 0; n < frames; ++n) {
        chain.renderFrame(beatEvery > 0 && n % beatEvery == 0 ? 1 : 0);
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%05d.png", n);
        if (!writePng(outDir + name, chain.frame().data(), width, height)) {
            return fail("cannot write " + outDir + name);
        }
    }
    return 0;
}
