// A small voice kind, zone kind and synth for tests of note handling: the
// voice writes a constant level while it plays, ends a set number of renders
// after a release or stop (or after a set life for one-shots), and records
// what the synth asked of it.
#pragma once

#include "engine/AudioBuffer.h"
#include "engine/Instrument.h"
#include "engine/Synth.h"
#include "engine/SynthEngine.h"
#include "engine/Voice.h"
#include "engine/Zone.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kivtest {

// Every pure operation of a voice doing nothing: for tests that need a voice
// only as a modulation source.
class StubVoice : public corvane::Voice {
public:
    void NoteRePitch(corvane::Zone*, int) override {}
    bool StartNote() override { return true; }
    void ReleaseNote() override {}
    void StopNote() override {}
    void ControlUpdate() override {}
    bool CatchSustainPedal() override { return false; }
    void Render() override {}
    float Priority() override { return 0.0f; }
    double GetModulatorValue(int) const override { return 0.0; }
};

class TestZone : public corvane::Zone {
public:
    TestZone(int low = 0, int high = 127, int group = 0)
    {
        keyLow = low;
        keyHigh = high;
        exclusiveGroup = group;
    }
    Zone* Clone() const override { return new TestZone(*this); }
    float GetPortamento() override { return portamento; }
    corvane::ZoneKind GetKind() const override { return kind; }
    bool HasSampleData() const override { return hasData; }

    float portamento = 0.0f;
    corvane::ZoneKind kind = corvane::ZoneKind::kSample;
    bool hasData = true;
};

class TestVoice : public corvane::Voice {
public:
    void NoteRePitch(corvane::Zone*, int newKey) override { pitchKey = newKey; }
    bool StartNote() override
    {
        ++starts;
        pitchKey = key;
        stopping = false;
        blocksLeft = lifeBlocks;
        route.gain = 1.0;
        route.UpdateGain(true);
        return true;
    }
    void ReleaseNote() override
    {
        ++releases;
        blocksLeft = std::min(blocksLeft < 0 ? releaseBlocks : blocksLeft, releaseBlocks);
    }
    void StopNote() override
    {
        ++stops;
        stopping = true;
        if (finishOnStop)
            finished = true;
        else
            blocksLeft = 1;
    }
    void ControlUpdate() override { ++controlUpdates; }
    bool CatchSustainPedal() override
    {
        if (!catchPedal)
            return false;
        blocksLeft = lifeBlocks;
        return true;
    }
    void Render() override
    {
        ++renders;
        corvane::AudioBuffer* out = route.source;
        const int n = synth->engine->blockFrames;
        for (int i = 0; i < n * out->channels; ++i)
            out->data[i] = level;
        out->state = corvane::AudioBuffer::kStateWritten;
        route.Mix();
        if (blocksLeft > 0 && --blocksLeft == 0)
            finished = true;
    }
    float Priority() override { return priority; }
    double GetModulatorValue(int) const override { return 0.0; }

    // Settings.
    float priority = 0.0f;
    double level = 0.25;
    int releaseBlocks = 1;   // renders from release to finished
    int lifeBlocks = -1;     // renders from start to finished; -1 plays until released
    bool finishOnStop = false;
    bool catchPedal = true;
    // What happened.
    int starts = 0;
    int releases = 0;
    int stops = 0;
    int renders = 0;
    int controlUpdates = 0;
    int pitchKey = -1;
    bool stopping = false;
    int blocksLeft = -1;
};

// A synth with a pool of test voices sharing one render buffer.
class TestSynth : public corvane::Synth {
public:
    TestSynth(corvane::SynthEngine* engine, corvane::InstrumentManager* manager, int voices = 4,
              int channels = 16)
        : Synth(engine, manager, voices, channels, engine->sampleRate),
          renderBuffer(engine->controlFrames, 2, true)
    {
        for (int i = 0; i < voices; ++i) {
            pool.push_back(std::make_unique<TestVoice>());
            pool.back()->Init(this, &renderBuffer);
            freeVoices.push_back(pool.back().get());
        }
    }
    ~TestSynth() override
    {
        freeVoices.clear();
        activeVoices.clear();
    }

    TestVoice* V(int i) { return pool[size_t(i)].get(); }
    // The pool indexes of the active voices, in list order.
    std::vector<int> Active() const
    {
        std::vector<int> out;
        for (corvane::Voice* v : activeVoices)
            for (size_t i = 0; i < pool.size(); ++i)
                if (pool[i].get() == v)
                    out.push_back(int(i));
        return out;
    }

    corvane::AudioBuffer renderBuffer;
    std::vector<std::unique_ptr<TestVoice>> pool;
};

// An instrument with one articulation, layer and region holding the zones.
inline std::unique_ptr<corvane::Instrument> MakeInstrument(std::vector<corvane::Zone*> zones)
{
    auto inst = std::make_unique<corvane::Instrument>();
    auto* art = new corvane::Articulation;
    auto* layer = new corvane::Layer;
    auto* region = new corvane::Region;
    for (corvane::Zone* z : zones)
        region->AddZone(z);
    layer->regions.push_back(region);
    art->layers.push_back(layer);
    inst->articulations.push_back(art);
    return inst;
}

} // namespace kivtest
