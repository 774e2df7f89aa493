// Every version of every kernel family (host/kernel_versions.h) over whole frames, beside the baseline of the
// same frame in the same run: memcpy for the kernels that read a frame and write one, memset for the plasma
// rows, which write only. After the usual output one table per frame size gives each kernel's CPU time as a
// multiple of its baseline's, a column per version.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "aviplayer/avi_player_settings.h"
#include "aviplayer/compositor.h"
#include "aviplayer/kernels/compositor_kernels.h"
#include "aviplayer/kernels/yuv_to_rgb_kernels.h"
#include "aviplayer/kernels/bgr24_kernels.h"
#include "bench/aviplayer/keyed_settings.h"
#include "buffer/blend_kernels.h"
#include "plasma/plasma_row_kernels.h"

namespace {

struct FrameSize {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

constexpr FrameSize kFrameSizes[] = {{640, 480}, {1920, 1080}};
constexpr int kClipWidth = 320;  // the compositor's gather maps a clip row this wide onto a host row

// The inputs of every kernel at one frame size: varied pixels, made afresh for each benchmark.
struct Frames {
    explicit Frames(FrameSize size) : size(size), a(size.pixels()), b(size.pixels()), clip(size.pixels()) {
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < size.pixels(); ++i) {
            state = state * 1664525u + 1013904223u;
            a[i] = state;
            b[i] = state * 2654435761u;
            clip[i] = (b[i] & 0x00FFFFFF) | ((state >> 7) % 4 == 0 ? kKeyedOut : 0);  // a quarter keyed out
        }
        for (int x = 0; x < size.width; ++x) {
            columns.push_back(x * kClipWidth / size.width);
            columnSums.push_back(b[x] % 2000 - 1000);
        }
        palette.assign(b.begin(), b.begin() + 256);
    }

    FrameSize size;
    std::vector<std::uint32_t> a, b, clip;
    std::vector<std::int32_t> columns;
    std::vector<std::uint32_t> columnSums, palette;
};

using FrameKernel = std::function<void(Frames&)>;

void benchmarkFrame(benchmark::State& state, FrameSize size, const FrameKernel& kernel) {
    Frames frames(size);
    for (auto _ : state) {
        kernel(frames);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size.pixels() * sizeof(std::uint32_t)));
}

// Calls row(frames, y) for every row of the frame.
FrameKernel eachRow(std::function<void(Frames&, int)> row) {
    return [row = std::move(row)](Frames& frames) {
        for (int y = 0; y < frames.size.height; ++y) row(frames, y);
    };
}

// The kernels of each family at one version, named "family.kernel".
std::vector<std::pair<std::string, FrameKernel>> blendKernels(const BlendKernels* kernels) {
    std::vector<std::pair<std::string, FrameKernel>> named;
    for (const BlendModeInfo& mode : kBlendModes) {
        // The adjustable mode mixes at one half, where both products count.
        named.emplace_back(std::string("blend.") + mode.name, [kernel = (*kernels)[mode.mode]](Frames& f) {
            kernel(f.a.data(), f.b.data(), f.a.size(), 128);
        });
    }
    return named;
}

std::vector<std::pair<std::string, FrameKernel>> compositorKernels(const CompositorKernels* k) {
    static const KeyLimits keys = [] {
        AviPlayerSettings settings = defaultPlayerSettings();
        keyAllAdjustable(settings);
        return compositeParams(settings, chromaOfColor(settings.keyColor), 0).keys;
    }();
    const auto at = [](std::vector<std::uint32_t>& pixels, const Frames& f, int y) {
        return pixels.data() + static_cast<std::size_t>(y) * f.size.width;
    };
    return {
        {"compositor.key", eachRow([k, at](Frames& f, int y) { k->keyRow(at(f.b, f, y), at(f.a, f, y), f.size.width, keys); })},
        {"compositor.gather",
         eachRow([k, at](Frames& f, int y) { k->gatherRow(at(f.b, f, y), f.columns.data(), at(f.a, f, y), f.size.width); })},
        {"compositor.replace", eachRow([k, at](Frames& f, int y) { k->replaceRow(at(f.a, f, y), at(f.clip, f, y), f.size.width); })},
        {"compositor.add",
         eachRow([k, at](Frames& f, int y) { k->addSaturatedRow(at(f.a, f, y), at(f.clip, f, y), f.size.width); })},
        {"compositor.half", eachRow([k, at](Frames& f, int y) { k->halfMixRow(at(f.a, f, y), at(f.clip, f, y), f.size.width); })},
        {"compositor.weighted",
         eachRow([k, at](Frames& f, int y) { k->weightedMixRow(at(f.a, f, y), at(f.clip, f, y), f.size.width, 125); })},
        {"compositor.keyWeighted", eachRow([k, at](Frames& f, int y) {
             k->keyBlendRow(at(f.a, f, y), at(f.b, f, y), f.size.width, keys, BlendRule::Weighted, 125);
         })},
    };
}

// Every row sum different: what the plasma's row pass costs at worst.
std::vector<std::pair<std::string, FrameKernel>> plasmaKernels(PlasmaRowKernel kernel) {
    return {{"plasma.row", eachRow([kernel](Frames& f, int y) {
                 kernel(f.a.data() + static_cast<std::size_t>(y) * f.size.width, f.columnSums.data(),
                        static_cast<std::uint32_t>(y * 37 - 20000), f.palette.data(), f.size.width);
             })}};
}

// A 4:2:0 picture in studio range to pixels, its planes taken from the bytes of a frame of varied pixels.
std::vector<std::pair<std::string, FrameKernel>> colourKernels(YuvToRgbRowKernel kernel) {
    return {{"colour.yuv420", eachRow([kernel](Frames& f, int y) {
                 static const YuvToRgbCoefficients studio = yuvToRgbCoefficients(false);
                 const auto* luma = reinterpret_cast<const std::uint8_t*>(f.b.data());
                 const std::uint8_t* blue = luma + f.size.pixels();
                 const std::uint8_t* red = blue + f.size.pixels() / 4;
                 const std::size_t chromaRow = static_cast<std::size_t>(y / 2) * (f.size.width / 2);
                 kernel(luma + static_cast<std::size_t>(y) * f.size.width, blue + chromaRow, red + chromaRow,
                        f.a.data() + static_cast<std::size_t>(y) * f.size.width, f.size.width, studio);
             })}};
}

// Uncompressed 24-bit rows to pixels, taken from the bytes of a frame of varied pixels.
std::vector<std::pair<std::string, FrameKernel>> bgr24Kernels(Bgr24RowKernel kernel) {
    return {{"colour.bgr24", eachRow([kernel](Frames& f, int y) {
                 const auto* rows = reinterpret_cast<const std::uint8_t*>(f.b.data());
                 kernel(rows + static_cast<std::size_t>(y) * 3 * f.size.width,
                        f.a.data() + static_cast<std::size_t>(y) * f.size.width, f.size.width);
             })}};
}

// The console output, then each kernel's time over its baseline's at the same frame size. CPU time: the
// kernels run on one thread, and other processes on the machine then disturb the figures less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Which baseline each kernel ("family.kernel") is measured against.
    std::map<std::string, std::string> baselineOf;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // With --benchmark_repetitions the fastest repetition counts: the least disturbed one.
                const auto [entry, added] = times_.emplace(run.run_name.function_name, run.GetAdjustedCPUTime());
                if (!added) entry->second = std::min(entry->second, run.GetAdjustedCPUTime());
            }
        }
    }

    // One table per frame size: a row per kernel, a column per version (wide enough for "AVX512VNNI").
    void Finalize() override {
        constexpr int kColumn = 12;
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        for (const FrameSize& frameSize : kFrameSizes) {
            const std::string size = frameSize.name();
            out << "\n" << size << ": CPU time over the baseline of the frame\n" << std::left << std::setw(30)
                << "kernel (baseline)";
            for (const std::string& version : versions_) out << std::right << std::setw(kColumn) << version;
            out << "\n";
            for (const std::string& kernel : kernels_) {
                const std::string& baseline = baselineOf[kernel];
                const auto baselineTime = times_.find(baseline + "/" + size);
                out << std::left << std::setw(30) << kernel + " (" + baseline + ")" << std::right << std::fixed
                    << std::setprecision(2);
                for (const std::string& version : versions_) {
                    const auto time = times_.find(version + "/" + kernel + "/" + size);
                    out << std::setw(kColumn);
                    if (time == times_.end() || baselineTime == times_.end()) {
                        out << "-";
                    } else {
                        out << time->second / baselineTime->second;
                    }
                }
                out << "\n";
            }
            out.unsetf(std::ios::floatfield);
        }
    }

    // Names a benchmark "version/family.kernel/size" and remembers its parts in the order first seen.
    std::string name(const std::string& version, const std::string& kernel, const FrameSize& size) {
        if (std::find(versions_.begin(), versions_.end(), version) == versions_.end()) versions_.push_back(version);
        if (std::find(kernels_.begin(), kernels_.end(), kernel) == kernels_.end()) kernels_.push_back(kernel);
        return version + "/" + kernel + "/" + size.name();
    }

private:
    std::map<std::string, double> times_;
    std::vector<std::string> versions_, kernels_;
};

// Registers every version this CPU runs of one family.
template <class Kernels, std::size_t count, class Named>
void registerFamily(RatioReporter& reporter, const KernelVersion<Kernels> (&versions)[count], Named named,
                    const char* baseline, FrameSize size) {
    for (const KernelVersion<Kernels>& version : versions) {
        if (!cpuRuns(version.needs)) continue;
        for (auto& [kernel, run] : named(version.kernels)) {
            reporter.baselineOf[kernel] = baseline;
            benchmark::RegisterBenchmark(reporter.name(version.name, kernel, size).c_str(), benchmarkFrame, size,
                                         run);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    for (const FrameSize size : kFrameSizes) {
        benchmark::RegisterBenchmark(("memcpy/" + size.name()).c_str(), benchmarkFrame, size, [](Frames& f) {
            std::memcpy(f.a.data(), f.b.data(), f.a.size() * sizeof(std::uint32_t));
        });
        benchmark::RegisterBenchmark(("memset/" + size.name()).c_str(), benchmarkFrame, size, [](Frames& f) {
            std::memset(f.a.data(), f.b[0] & 255, f.a.size() * sizeof(std::uint32_t));
        });
        registerFamily(reporter, kBlendKernelVersions, blendKernels, "memcpy", size);
        registerFamily(reporter, kCompositorKernelVersions, compositorKernels, "memcpy", size);
        registerFamily(reporter, kPlasmaRowVersions, plasmaKernels, "memset", size);
        registerFamily(reporter, kYuvToRgbRowVersions, colourKernels, "memcpy", size);
        registerFamily(reporter, kBgr24RowVersions, bgr24Kernels, "memcpy", size);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
