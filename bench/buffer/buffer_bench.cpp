// The blend kernels beside their baseline, memcpy of the same frame, in one run. After the usual output one
// table per frame size gives each kernel's time as a multiple of that memcpy time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "buffer/blend_kernels.h"
#include "host/cpu_features.h"

namespace {

struct FrameSize {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

struct KernelSet {
    std::string name;
    const BlendKernels& kernels;
};

// Two frames of varied pixels: buffer a (read and written) and buffer b (read).
struct Frames {
    explicit Frames(std::size_t pixels) : a(pixels), b(pixels) {
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < pixels; ++i) {
            state = state * 1664525u + 1013904223u;
            a[i] = state;
            b[i] = state * 2654435761u;
        }
    }
    std::vector<std::uint32_t> a, b;
};

void setThroughput(benchmark::State& state, const FrameSize& size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size.pixels() * sizeof(std::uint32_t)));
}

void benchmarkMemcpy(benchmark::State& state, FrameSize size) {
    Frames frames(size.pixels());
    for (auto _ : state) {
        std::memcpy(frames.a.data(), frames.b.data(), size.pixels() * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    setThroughput(state, size);
}

// The adjustable mode mixes at one half, where both products count.
void benchmarkKernel(benchmark::State& state, FrameSize size, BlendModeKernel kernel) {
    Frames frames(size.pixels());
    for (auto _ : state) {
        kernel(frames.a.data(), frames.b.data(), size.pixels(), 128);
        benchmark::ClobberMemory();
    }
    setThroughput(state, size);
}

// The console output, then each kernel's time over the memcpy time of the same frame size. CPU time: the
// kernels run on one thread, and other processes on the machine then disturb the figures less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string chosenSet) : chosenSet_(std::move(chosenSet)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // With --benchmark_repetitions the fastest repetition counts: the least disturbed one.
                const std::string& name = run.run_name.function_name;
                const auto [entry, added] = times_.emplace(name, run.GetAdjustedCPUTime());
                if (added && name.rfind("memcpy/", 0) != 0) {
                    names_.push_back(name);
                }
                if (!added && run.GetAdjustedCPUTime() < entry->second) {
                    entry->second = run.GetAdjustedCPUTime();
                }
            }
        }
    }

    // One table per frame size: a row per mode, a column per kernel set.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        for (const std::string& size : order(2)) {
            const auto baseline = times_.find("memcpy/" + size);
            if (baseline == times_.end()) {
                continue;
            }
            out << "\n" << size << ": CPU time over memcpy of the frame (" << std::fixed << std::setprecision(0)
                << baseline->second << " ns); the effect runs " << chosenSet_ << "\n";
            out << std::left << std::setw(20) << "mode";
            for (const std::string& set : order(0)) {
                out << std::right << std::setw(8) << set;
            }
            out << "\n";
            for (const std::string& mode : order(1)) {
                out << std::left << std::setw(20) << mode << std::right << std::fixed << std::setprecision(2);
                for (const std::string& set : order(0)) {
                    const auto time = times_.find(set + "/" + mode + "/" + size);
                    out << std::setw(8);
                    if (time == times_.end()) {
                        out << "-";
                    } else {
                        out << time->second / baseline->second;
                    }
                }
                out << "\n";
            }
            out.unsetf(std::ios::floatfield);
        }
    }

private:
    // The distinct parts at `position` of the kernels' names ("set/mode/size"), in the order first run.
    std::vector<std::string> order(int position) const {
        std::vector<std::string> parts;
        for (const std::string& name : names_) {
            std::string part = name;
            for (int i = 0; i < position; ++i) {
                part = part.substr(part.find('/') + 1);
            }
            part = part.substr(0, part.find('/'));
            if (std::find(parts.begin(), parts.end(), part) == parts.end()) {
                parts.push_back(part);
            }
        }
        return parts;
    }

    std::string chosenSet_;
    std::map<std::string, double> times_;
    std::vector<std::string> names_;  // the kernels' names, in the order first run
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    std::vector<KernelSet> sets = {{"plain", plainBlendKernels()}, {"sse2", sse2BlendKernels()}};
    if (cpuHasAvx2()) {
        sets.push_back({"avx2", avx2BlendKernels()});
    }
    for (const FrameSize size : {FrameSize{640, 480}, FrameSize{1920, 1080}}) {
        benchmark::RegisterBenchmark(("memcpy/" + size.name()).c_str(), benchmarkMemcpy, size);
        for (const KernelSet& set : sets) {
            for (const BlendModeInfo& mode : kBlendModes) {
                const std::string name = set.name + "/" + mode.name + "/" + size.name();
                benchmark::RegisterBenchmark(name.c_str(), benchmarkKernel, size, set.kernels[mode.mode]);
            }
        }
    }
    RatioReporter reporter(&chosenBlendKernels() == &avx2BlendKernels() ? "avx2" : "sse2");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
