// Speed of the resonator filter.
//
// BM_Process/<type>: each type process of PFilter on stereo blocks of 441
// frames (a 10 ms control block at 44.1 kHz), beside BM_Scalar/<type>: the
// same recurrence written as a plain loop over four scalar lanes, compiled
// with vectorisation switched off, in the same run. BM_Bank: 64 voices x 6
// resonators at 44.1 kHz, as one voice runs them (two chains of three on its
// two buffers), as a fraction of one core.
//
// After the runs a summary prints the four-lane/scalar ratio per type (goal:
// at least 2.5) and the bank's share of a core (goal: under 10 %).
//
//   bench_resonator [--benchmark_filter=...]
#include "engine/resonator/PFilter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using corvane::Lane4;
using corvane::PFilter;

namespace {

constexpr int kFrames = 441;
// Seconds of audio in one block of kFrames at 44.1 kHz (441 / 44100), so the two constants must
// change together. BM_Bank measures against it: an iteration taking 0.5 ms counts as 0.0005 /
// 0.010 = 0.05 of a core.
constexpr double kControlBlockSeconds = 0.010;

using Process = void (PFilter::*)(double*, const double*, int, int);

// Selects the recurrence ScalarKernel is built with. Type2 and Type3 share one loop body.
enum class Loop { Thru, Type1, Type23, Type4 };

struct TypeInfo {
    const char* name;
    Process process;
    Loop loop;
    // The output of lanes 0 and 1 also runs through lanes 2 and 3, which then supply the result.
    bool twoX;
    // Extra slots ScalarKernel adds to its read position in the delay line.
    int offset;
};

// Indexed by the voice's resonator type number, 1-9.
const TypeInfo kTypes[10] = {
    {},
    {"Type1 2X", &PFilter::Type1_2X_Process, Loop::Type1, true, 0},
    {"Type1 1X", &PFilter::Type1_1X_Process, Loop::Type1, false, 0},
    {"Type2 2X", &PFilter::Type2_2X_Process, Loop::Type23, true, 1},
    {"Type2 1X", &PFilter::Type2_1X_Process, Loop::Type23, false, 1},
    {"Type3 2X", &PFilter::Type3_2X_Process, Loop::Type23, true, 1},
    {"Type3 1X", &PFilter::Type3_1X_Process, Loop::Type23, false, 1},
    {"Type4 2X", &PFilter::Type4_2X_Process, Loop::Type4, true, 5},
    {"Type4 1X", &PFilter::Type4_1X_Process, Loop::Type4, false, 5},
    {"Thru", &PFilter::Type_Thru_Process, Loop::Thru, false, 0},
};

// Interleaved stereo, hence two values per frame. The fixed seeds give BM_Process and BM_Scalar
// identical input, which keeps their ratio meaningful.
std::vector<double> Noise(int frames, unsigned seed, double level)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-level, level);
    std::vector<double> b(size_t(frames) * 2);
    for (double& v : b)
        v = dist(rng);
    return b;
}

std::vector<float> Transient(int frames, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> t(size_t(frames) * 2);
    // i / 2 is the frame number, so both channels of a frame get the same gain. It falls linearly:
    // with 6000 frames from 1 at frame 0 to 1/6000 at frame 5999.
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = dist(rng) * float(frames - int(i / 2)) / float(frames);  // decaying noise
    return t;
}

// A resonator set up as a voice sets one up for a note.
void StartNote(PFilter& f, int type, int pitch, const std::vector<float>& transient)
{
    f.SetSampleRate(44100);
    f.flush_svars();
    f.set_pitch_finetune(0, type);
    f.set_stability(0.0f, 0.0f, type);
    f.set_pitch(pitch, true);
    f.set_height(0.98f, true);
    // The data is interleaved stereo, so the frame count is half the vector's size: 12000 floats
    // are 6000 frames.
    f.load_delay(transient.data(), 2, int64_t(transient.size() / 2), 0.1f);
}

// The same recurrence as the four-lane kernels, written lane by lane with
// plain floats. The compiler is told not to vectorise it, so it is the
// scalar reference.
struct ScalarResonator {
    // Ring of four-lane slots. w is the slot being written, and indexes into it are wrapped with
    // DB_MASK.
    float line[PFilter::kSlots][4] = {};
    // Memory between frames: the last two outputs, the extra state used by Type4 alone, the last
    // delay-line read and the last value of the one-pole filter on that read.
    float y1[4] = {}, y2[4] = {}, q[4] = {}, r1[4] = {}, d1[4] = {};
    float R[4] = {0.998f, 0.998f, 0.998f, 0.998f}, T[4] = {0, 1, 1, 0}, G[4] = {0.2f, 0.2f, 0.2f, 0.2f};
    float S[4] = {4.77e-7f, 4e-7f, 4.77e-7f, 4e-7f};
    float C1[4] = {0.0927f, 0.0927f, 0.0927f, 0.0927f}, C2[4] = {0.0207f, 0.0207f, 0.0207f, 0.0207f};
    float H[4] = {0.48f, 0.32f, 0.32f, 0.48f}, A[4] = {512000, 512000, 512000, 512000};
    // Per-frame steps of H and A. At zero they leave the values constant, but the additions are
    // still executed and timed.
    float dH[4] = {}, dA[4] = {};
    int w = 0;
    // With inc at zero the read distance is worked out once per block instead of on each frame.
    int32_t s = 67668 * 256, inc = 0;
};

#pragma GCC push_options
#pragma GCC optimize("no-tree-vectorize", "no-tree-slp-vectorize")

template <Loop kind, bool twoX>
__attribute__((noinline)) void ScalarKernel(ScalarResonator& z, double* buf, const double* exc,
                                            int frames, int K, int o)
{
    // The running state is kept in locals during the block and written back at the end, so the
    // next call carries on from there. The delay line itself is updated in place.
    float y1[4], y2[4], q[4], r1[4], d1[4], A[4], H[4];
    for (int l = 0; l < 4; ++l) {
        y1[l] = z.y1[l];
        y2[l] = z.y2[l];
        q[l] = z.q[l];
        r1[l] = z.r1[l];
        d1[l] = z.d1[l];
        A[l] = z.A[l];
        H[l] = z.H[l];
    }
    int w = z.w;
    // Unsigned, so that adding inc repeatedly wraps around instead of overflowing a signed
    // integer, which would be undefined.
    uint32_t s = uint32_t(z.s);
    const uint32_t inc = uint32_t(z.inc);
    int32_t D = PFilter::ReadDistance(K, int32_t(s));
    // Splits the negated distance into whole slots and an interpolation phase. The shift rounds
    // down, so the phase counts forward from the slot: D = 35 gives -3 slots before o is added.
    int32_t readOffset = ((-D) >> 4) + o, ph = (-D) & PFilter::INTERP_MASK;
    for (int k = 0; k < frames; ++k) {
        // Lanes 2 and 3 get no input of their own. In the 2X form they are fed from lanes 0 and 1
        // further down; in the 1X form their output is not used. exc is read on every frame and
        // must not be null here.
        float x[4] = {float(buf[2 * k]) + float(exc[2 * k]),
                      float(buf[2 * k + 1]) + float(exc[2 * k + 1]), 0.0f, 0.0f};
        float y[4], out[4];
        // Thru is a plain gain, and its continue skips the delay line and the advance of w and s.
        // With the default values an input of 0.5 in lane 0 gives 0.5 * 0.2 * 512000 * 4.77e-7,
        // about 0.0244.
        if constexpr (kind == Loop::Thru) {
            for (int l = 0; l < 4; ++l) {
                y[l] = x[l] * z.G[l];
                out[l] = y[l] * A[l] * z.S[l];
                A[l] += z.dA[l];
                y1[l] = y[l];
            }
            buf[2 * k] = out[0];
            buf[2 * k + 1] = out[1];
            continue;
        }
        // Type4 stores the q left by the previous frame before the read below; the other kinds
        // store their value only once y is known.
        if constexpr (kind == Loop::Type4)
            for (int l = 0; l < 4; ++l)
                z.line[w][l] = q[l];
        if (inc != 0) {
            D = PFilter::ReadDistance(K, int32_t(s));
            readOffset = ((-D) >> 4) + o;
            ph = (-D) & PFilter::INTERP_MASK;
        }
        // The sum is negative when the read position lies before slot 0. The mask wraps it to the
        // far end of the ring, and does the same for the neighbour of the last slot.
        const int i = (w + readOffset) & PFilter::DB_MASK;
        const int i1 = (i + 1) & PFilter::DB_MASK;
        float r[4], d[4];
        for (int l = 0; l < 4; ++l) {
            // Interpolates between two neighbouring slots with weights looked up by phase. Dither
            // is added to the first slot's value only.
            r[l] = (z.line[i][l] + PFilter::dither[i].v[l]) * PFilter::interp_n0[ph].v[l] +
                   z.line[i1][l] * PFilter::interp_n1[ph].v[l];
            if constexpr (kind == Loop::Type4) {
                d[l] = r[l] + r1[l] + z.R[l] * d1[l];
                y[l] = x[l] * z.G[l] + d[l] * H[l] + z.C1[l] * q[l];
                // Must follow the line above, which needs the old q, and precede the update of y1,
                // because it uses the previous frame's output.
                q[l] = z.C1[l] * q[l] - z.C2[l] * y1[l];
            } else {
                // The difference removes a constant offset: a steady r of 1 starting from zero
                // state gives 1, then 0.998, then 0.996, fading to nothing. Type4 adds the two
                // reads instead.
                d[l] = r[l] - r1[l] + z.R[l] * d1[l];
                y[l] = x[l] * z.G[l] + d[l] * H[l];
            }
        }
        // Has to happen before the delay line is written, so that the second pair of lanes
        // resonates on the first pair's output within the same frame.
        if constexpr (twoX) {
            y[2] += y[0];
            y[3] += y[1];
        }
        for (int l = 0; l < 4; ++l) {
            if constexpr (kind == Loop::Type1)
                z.line[w][l] = y[l];
            else if constexpr (kind == Loop::Type23)
                z.line[w][l] = y[l] + y1[l] + z.T[l] * y2[l];
            out[l] = y[l] * A[l] * z.S[l];
            A[l] += z.dA[l];
            H[l] += z.dH[l];
            // y2 must take the old y1 before y1 is overwritten, otherwise both would hold the
            // current output.
            y2[l] = y1[l];
            y1[l] = y[l];
            r1[l] = r[l];
            d1[l] = d[l];
        }
        buf[2 * k] = twoX ? out[2] : out[0];
        buf[2 * k + 1] = twoX ? out[3] : out[1];
        s += inc;
        w = (w + 1) & PFilter::DB_MASK;
    }
    for (int l = 0; l < 4; ++l) {
        z.y1[l] = y1[l];
        z.y2[l] = y2[l];
        z.q[l] = q[l];
        z.r1[l] = r1[l];
        z.d1[l] = d1[l];
        z.A[l] = A[l];
        z.H[l] = H[l];
    }
    z.w = w;
    z.s = int32_t(s);
}

#pragma GCC pop_options

using ScalarFn = void (*)(ScalarResonator&, double*, const double*, int, int, int);

// Thru has no 2X form, so twoX is ignored for it. The final return is reached only for a value
// outside the enum.
ScalarFn ScalarFor(const TypeInfo& t)
{
    switch (t.loop) {
    case Loop::Thru:
        return &ScalarKernel<Loop::Thru, false>;
    case Loop::Type1:
        return t.twoX ? &ScalarKernel<Loop::Type1, true> : &ScalarKernel<Loop::Type1, false>;
    case Loop::Type23:
        return t.twoX ? &ScalarKernel<Loop::Type23, true> : &ScalarKernel<Loop::Type23, false>;
    case Loop::Type4:
        return t.twoX ? &ScalarKernel<Loop::Type4, true> : &ScalarKernel<Loop::Type4, false>;
    }
    return nullptr;
}

void Report(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_Process(benchmark::State& state)
{
    const int type = int(state.range(0));
    const TypeInfo& t = kTypes[type];
    auto f = std::make_unique<PFilter>();
    StartNote(*f, type, 0, Transient(6000, 1));
    std::vector<double> buffer = Noise(kFrames, 2, 0.5);
    const std::vector<double> excitation = Noise(kFrames, 3, 0.1);
    // The block is processed in place, so each iteration's input is the previous one's output,
    // with the same excitation added again. BM_Scalar works the same way.
    for (auto _ : state) {
        (f.get()->*t.process)(buffer.data(), excitation.data(), kFrames, 0);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(t.name);
    Report(state);
}
BENCHMARK(BM_Process)->DenseRange(1, 9);

void BM_Scalar(benchmark::State& state)
{
    const int type = int(state.range(0));
    const TypeInfo& t = kTypes[type];
    auto z = std::make_unique<ScalarResonator>();
    const ScalarFn kernel = ScalarFor(t);
    // The 2X forms of Type2 and Type3 use a different tuning reference, which affects only the
    // read distance.
    const int K = type == 3 || type == 5 ? PFilter::TUNEREF2_S : PFilter::TUNEREF_S;
    std::vector<double> buffer = Noise(kFrames, 2, 0.5);
    const std::vector<double> excitation = Noise(kFrames, 3, 0.1);
    for (auto _ : state) {
        kernel(*z, buffer.data(), excitation.data(), kFrames, K, t.offset);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(t.name);
    Report(state);
}
BENCHMARK(BM_Scalar)->DenseRange(1, 9);

// 64 voices with six resonators each: per control block every voice renders
// its two excitation buffers through chain A (channels 0-2) and chain B
// (channels 3-5), the types mixed over the bank and every voice at its own
// pitch.
void BM_Bank(benchmark::State& state)
{
    constexpr int kVoices = 64, kChannels = 6;
    struct Voice {
        std::unique_ptr<PFilter> filters[kChannels];
        int types[kChannels];
        std::vector<double> a, b;
    };
    std::vector<Voice> voices(kVoices);
    const std::vector<float> transient = Transient(3000, 4);
    const std::vector<double> excitation = Noise(kFrames, 5, 0.3);
    for (int v = 0; v < kVoices; ++v) {
        for (int c = 0; c < kChannels; ++c) {
            // Cycles through types 1 to 8, leaving out Thru: voice 0 gets 1 to 6, voice 1 gets 7,
            // 8, 1, 2, 3, 4.
            voices[v].types[c] = 1 + (v * kChannels + c) % 8;
            voices[v].filters[c] = std::make_unique<PFilter>();
            StartNote(*voices[v].filters[c], voices[v].types[c], (v - 32) * 700, transient);
        }
        voices[v].a.assign(2 * kFrames, 0.0);
        voices[v].b.assign(2 * kFrames, 0.0);
    }
    for (auto _ : state) {
        for (Voice& v : voices) {
            // The filters overwrite their buffers, so both are refilled each time; otherwise a
            // voice would be fed its own earlier output.
            std::memcpy(v.a.data(), excitation.data(), sizeof(double) * 2 * kFrames);
            std::memcpy(v.b.data(), excitation.data(), sizeof(double) * 2 * kFrames);
            for (int c = 0; c < kChannels; ++c) {
                // Channels sharing a buffer form a series chain, each taking the result of the one
                // before it, so the channel order matters.
                double* buffer = c < 3 ? v.a.data() : v.b.data();
                (v.filters[c].get()->*kTypes[v.types[c]].process)(buffer, nullptr, kFrames, 2);
            }
            benchmark::DoNotOptimize(v.a.data());
            benchmark::DoNotOptimize(v.b.data());
        }
        benchmark::ClobberMemory();
    }
    // Seconds of work per second of audio: the share of one core.
    state.counters["core"] = benchmark::Counter(double(state.iterations()) * kControlBlockSeconds,
                                                benchmark::Counter::kIsRate |
                                                    benchmark::Counter::kInvert);
    state.SetLabel("64 voices x 6 resonators");
}
BENCHMARK(BM_Bank)->Unit(benchmark::kMillisecond);

// Collects the figures and prints the comparisons after the runs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Aggregates such as means, and failed runs, are left out so they cannot replace a
            // measured figure.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string name = r.benchmark_name();
            // Each benchmark here sets just one of these two counters, so its name alone is enough
            // as the key.
            for (const char* counter : {"frames/s", "core"}) {
                const auto it = r.counters.find(counter);
                if (it != r.counters.end())
                    figures_[name] = it->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nFour-lane kernels against the scalar loop (goal >= 2.5x):\n");
        for (int type = 1; type <= 9; ++type) {
            char process[32], scalar[32];
            std::snprintf(process, sizeof process, "BM_Process/%d", type);
            std::snprintf(scalar, sizeof scalar, "BM_Scalar/%d", type);
            const auto v = figures_.find(process), s = figures_.find(scalar);
            // Either side may be absent when a filter was given on the command line; the type is
            // then left out of the table.
            if (v == figures_.end() || s == figures_.end() || s->second <= 0.0)
                continue;
            std::printf("  %-9s %8.2f Mframes/s vs %8.2f Mframes/s  ratio %.2fx\n",
                        kTypes[type].name, v->second / 1e6, s->second / 1e6, v->second / s->second);
        }
        const auto bank = figures_.find("BM_Bank");
        if (bank != figures_.end())
            std::printf("64 voices x 6 resonators at 44.1 kHz: %.1f %% of one core (goal < 10 %%)\n",
                        bank->second * 100.0);
    }

private:
    std::map<std::string, double> figures_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever remains is an error and ends
    // the program before any run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The summary needs this reporter, which is why main is written out here. It must outlive the
    // runs, as it gathers their figures.
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
