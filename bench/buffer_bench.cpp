// The blend kernels beside their baseline, memcpy of the same frame, in one run. After the usual output a
// table gives each kernel's time as a multiple of that memcpy time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "buffer/blend_kernels.h"
#include "host/cpu_features.h"

namespace {

// Its name() ends each benchmark's name and is what a kernel's result is matched to its memcpy
// baseline by, so it must hold no slash.
struct FrameSize {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    // Both sides are widened before the multiplication, so the product is not computed in int.
    std::size_t pixels() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// Only refers to its kernel table: the table must outlive the set, and copies of the set share it.
struct KernelSet {
    std::string name;
    const BlendKernels& kernels;
};

using RunKernel = void (*)(const BlendKernels&, std::uint32_t*, const std::uint32_t*, std::size_t);

// The lambdas capture nothing, so they convert to plain function pointers, and one benchmark
// function can time each mode.
struct Mode {
    const char* name;
    RunKernel run;
};

// mix takes a fourth argument, fixed at 128 here so that it fits the signature the other modes
// share.
const Mode kModes[] = {
    {"replace", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.replace(a, b, n); }},
    {"add", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.add(a, b, n); }},
    {"maximum", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.maximum(a, b, n); }},
    {"average", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.average(a, b, n); }},
    {"subtract", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.subtract(a, b, n); }},
    {"reverseSubtract", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.reverseSubtract(a, b, n); }},
    {"multiply", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.multiply(a, b, n); }},
    {"mix", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.mix(a, b, n, 128); }},
    {"exclusiveOr", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.exclusiveOr(a, b, n); }},
    {"minimum", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.minimum(a, b, n); }},
    {"absoluteDifference", [](const BlendKernels& k, std::uint32_t* a, const std::uint32_t* b, std::size_t n) { k.absoluteDifference(a, b, n); }},
};

// Two frames of varied pixels: buffer a (read and written) and buffer b (read).
struct Frames {
    // The fixed seed gives each benchmark of one size the same pixels, so their times compare. The
    // unsigned arithmetic wraps at 32 bits by design.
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
    // Counts one frame per iteration, though a kernel reads two: 640 × 480 gives 1,228,800 bytes.
    // Call it after the timing loop, when iterations() holds the final count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size.pixels() * sizeof(std::uint32_t)));
}

void benchmarkMemcpy(benchmark::State& state, FrameSize size) {
    Frames frames(size.pixels());
    for (auto _ : state) {
        std::memcpy(frames.a.data(), frames.b.data(), size.pixels() * sizeof(std::uint32_t));
        // Makes the compiler assume the written frame is read, so it cannot drop the repeated
        // copies.
        benchmark::ClobberMemory();
    }
    setThroughput(state, size);
}

void benchmarkKernel(benchmark::State& state, FrameSize size, const BlendKernels* kernels, RunKernel run) {
    Frames frames(size.pixels());
    for (auto _ : state) {
        // Buffer a is not refilled between iterations, which keeps that cost out of the timing;
        // each call works on the result of the one before.
        run(*kernels, frames.a.data(), frames.b.data(), size.pixels());
        benchmark::ClobberMemory();
    }
    setThroughput(state, size);
}

// The console output, then each kernel's time over the memcpy time of the same frame size. CPU time: the
// kernels run on one thread, and other processes on the machine then disturb the figures less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Repetitions also bring aggregate runs such as mean and median; these and failed runs
            // are kept out of the table.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // With --benchmark_repetitions the fastest repetition counts: the least disturbed one.
                const auto [entry, added] = times_.emplace(run.run_name.function_name, run.GetAdjustedCPUTime());
                // emplace leaves an existing entry alone, so repetitions of 410, 395 and 402 ns
                // end as 395.
                if (!added && run.GetAdjustedCPUTime() < entry->second) {
                    entry->second = run.GetAdjustedCPUTime();
                }
            }
        }
    }

    // Works from the complete map after the last run, so a baseline may have run before or after
    // its kernels.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fflush(out);
        for (const auto& [name, time] : times_) {
            // "sse2/add/640x480" splits at its last slash and looks up "memcpy/640x480". If a
            // filter left that baseline out, the row is skipped.
            const std::size_t slash = name.rfind('/');
            const std::string sizeName = name.substr(slash + 1);
            const auto baseline = times_.find("memcpy/" + sizeName);
            if (baseline == times_.end() || name == baseline->first) {
                continue;
            }
            std::fprintf(out, "ratio to memcpy  %-40s %7.2f\n", name.c_str(), time / baseline->second);
        }
    }

private:
    // Fastest CPU time by benchmark name. The map's order is also the order of the printed rows.
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);

    std::vector<KernelSet> sets = {{"plain", plainBlendKernels()}, {"sse2", sse2BlendKernels()}};
    // Running AVX2 code on a processor without it would fault, so that set joins only after this
    // check.
    if (cpuHasAvx2()) {
        sets.push_back({"avx2", avx2BlendKernels()});
    }
    for (const FrameSize size : {FrameSize{640, 480}, FrameSize{1920, 1080}}) {
        benchmark::RegisterBenchmark(("memcpy/" + size.name()).c_str(), benchmarkMemcpy, size);
        for (const KernelSet& set : sets) {
            for (const Mode& mode : kModes) {
                // Finalize relies on this layout, with the size last.
                const std::string name = set.name + "/" + mode.name + "/" + size.name();
                // Passes the address of the table itself, not of the KernelSet, so the registered
                // benchmark does not depend on the vector's storage.
                benchmark::RegisterBenchmark(name.c_str(), benchmarkKernel, size, &set.kernels, mode.run);
            }
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
