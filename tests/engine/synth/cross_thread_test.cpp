// Fields the UI thread writes while the audio thread reads them. The
// ThreadSanitizer pass of scripts/test runs this suite: a plain field here
// is reported as a race.
#include "engine/dsp/AudioBuffer.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "engine/synth/Voice.h"

#include "engine/recording_synth.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace corvane;
using namespace kivtest;

namespace {

constexpr long kRenders = 200;

// The audio thread renders until the UI thread has seen kRenders renders,
// changing the master gain all the while; the next render takes the last
// gain set.
TEST(CrossThread, MasterGainChangesWhileTheAudioThreadRenders)
{
    SynthEngine engine(44100, 0.010);
    auto* synth = static_cast<RecordingSynth*>(
        engine.AddSynth(std::make_unique<RecordingSynth>(&engine)));
    synth->writePattern = true;
    std::atomic<long> renders{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* out[2] = {l.data(), r.data()};
        while (!stop.load()) {
            engine.Render(out, 64, 2);
            renders.fetch_add(1);
        }
    });
    for (int i = 0; renders.load() < kRenders; ++i)
        engine.masterGain = (i % 2) ? 0.25 : 0.75;
    engine.masterGain = 0.5;
    stop.store(true);
    audio.join();

    const long start = synth->framesRendered;
    std::vector<float> l(8), r(8);
    float* out[2] = {l.data(), r.data()};
    engine.Render(out, 8, 2);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(l[size_t(i)], float(0.5 * PatternAt(start + i))) << i;
}

// The note-off switch flips while the audio thread plays notes; once it is
// on, a note-off leaves the note sounding.
TEST(CrossThread, TheNoteOffSwitchFlipsWhileNotesPlay)
{
    SynthFixture fixture;
    fixture.Play(2, [] { return std::vector<Zone*>{new PlayZone()}; });
    std::atomic<long> notes{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            fixture.On(60);
            fixture.Render();
            fixture.Off(60);
            fixture.Render(3);
            fixture.synth->AllNotesOff(0, 0);
            notes.fetch_add(1);
        }
    });
    for (int i = 0; notes.load() < kRenders; ++i)
        fixture.synth->noteOffDisabled = (i % 2) != 0;
    fixture.synth->noteOffDisabled = true;
    stop.store(true);
    audio.join();

    fixture.On(60);
    fixture.Render();
    fixture.Off(60);
    fixture.Render();
    ASSERT_EQ(fixture.synth->activeVoices.size(), 1u);
    EXPECT_EQ(fixture.synth->activeVoices.front()->state, Voice::kSounding);
}

} // namespace
