// Control-rate modules per control block: LFO and envelope updates, one
// connection evaluation, and one route mix of a 441-frame stereo block.
#include "engine/dsp/AudioBuffer.h"
#include "engine/model/ControlConnection.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"
#include "engine/dsp/MixerRoute.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/SynthEngine.h"
#include "engine/synth/Voice.h"
#include "tests/engine/test_voice.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace corvane;

namespace {

// Keeps a result alive without letting the benchmark library's asm treat
// the variable as written (its mutable overload can corrupt doubles kept in
// registers with some GCC versions).
void Keep(const double& value) { benchmark::DoNotOptimize(value); }

class BenchVoice : public kivtest::StubVoice {
public:
    // Gives each source index its own value, so source 1 yields 0.001.
    double GetModulatorValue(int source) const override { return 0.001 * source; }
};

// Start runs once before the loop, so the timing covers only Update and the read of the value.
void BM_LFOUpdate(benchmark::State& state)
{
    SynthEngine engine(44100, 0.010);
    Synth synth(&engine, nullptr, 1, 1, 44100);
    LFOParams params;
    params.waveform = uint32_t(state.range(0));
    LFO lfo;
    lfo.Start(&synth, &params);
    for (auto _ : state) {
        lfo.Update(&synth);
        Keep(lfo.Value());
    }
}
// DenseRange includes both ends: one run each for waveforms 0, 1, 2 and 3.
BENCHMARK(BM_LFOUpdate)->DenseRange(0, 3);

void BM_EnvelopeRelease(benchmark::State& state)
{
    SynthEngine engine(44100, 0.010);
    Synth synth(&engine, nullptr, 1, 1, 44100);
    EnvelopeParams params;
    params.shape = int32_t(state.range(0));
    // The length goes in as a scaled logarithm of 1e6, cut to an integer; it has to outlast all
    // timed updates.
    params.releaseTime = int32_t(std::trunc(std::log(1e6) * kConvLinearToCents));
    Envelope env;
    env.Start(&synth, &params, 60, 100, false);
    // Releasing straight after Start puts the timed updates in the release stage.
    env.Release(&synth);
    for (auto _ : state) {
        env.Update(&synth);
        Keep(env.level);
    }
    // If the stage has moved on, some updates timed something else, so the run reports an error
    // instead of a figure.
    if (env.stage != Envelope::kRelease)
        state.SkipWithError("the release ended during the run");
}
BENCHMARK(BM_EnvelopeRelease)->DenseRange(0, 4);

void BM_ConnectionOutput(benchmark::State& state)
{
    SynthChannel channel;
    BenchVoice voice;
    voice.channel = &channel;
    voice.note = {0, 60};
    voice.key = 60;
    voice.velocity = 100;
    ControlConnection c;
    c.source = 1;
    c.amount = 0.5;
    // Argument 0 selects -1 and argument 1 selects curve 0.
    c.curveSelector = state.range(0) ? 0 : -1;
    for (auto _ : state) {
        // Nudges the controller with the same index as c.source, so its input differs from pass to
        // pass.
        channel.controllers[1] += 1e-9;
        Keep(voice.GetConnectionOutput(&c));
    }
}
BENCHMARK(BM_ConnectionOutput)->Arg(0)->Arg(1);

void BM_RouteMixStereoBlock(benchmark::State& state)
{
    SynthEngine engine(44100, 0.010);
    AudioBuffer source(441, 2, true);
    AudioBuffer destination(441, 2, true);
    MixerRoute route(&engine, &source, &destination, 0.8, 0.1);
    // Matches the length of both buffers: 0.010 s at 44100 Hz is 441 frames.
    engine.blockFrames = 441;
    for (auto _ : state) {
        route.gain = route.gain == 0.8 ? 0.7 : 0.8;  // a ramp in every block
        route.gainChanged = true;
        // Both states are set again before each Mix, so every pass starts from a written source
        // and an unwritten destination.
        source.state = AudioBuffer::kStateWritten;
        destination.state = AudioBuffer::kStateNone;
        route.Mix();
        Keep(destination.data[0]);
    }
    // An item is one stereo frame, so the reported rate is frames per second.
    state.SetItemsProcessed(state.iterations() * 441);
}
BENCHMARK(BM_RouteMixStereoBlock);

} // namespace

BENCHMARK_MAIN();
