// A small voice kind, zone kind and synth for tests of note handling: the
// voice writes a constant level while it plays, ends a set number of renders
// after a release or stop (or after a set life for one-shots), and records
// what the synth asked of it.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthEngine.h"
#include "engine/model/Trigger.h"
#include "engine/synth/Voice.h"
#include "engine/model/Zone.h"

#include <algorithm>
#include <functional>
#include <map>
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

class PlayZone : public corvane::Zone {
public:
    PlayZone(int low = 0, int high = 127, int group = 0)
    {
        keyLow = low;
        keyHigh = high;
        exclusiveGroup = group;
    }
    Zone* Clone() const override { return new PlayZone(*this); }
    // Note-on zones answer note-ons, release-trigger zones note-offs.
    // A zone in a round-robin group answers only while it is its trigger's
    // current member.
    bool CheckZone(int k, int v, bool noteOn) override
    {
        if (noteOn == releaseTrigger || !Zone::CheckZone(k, v, noteOn))
            return false;
        corvane::Trigger* trigger = roundRobin.GetTrigger();
        return !trigger || trigger->IsMemberActive(member);
    }
    bool AnswersNoteOn(int k, int v) const override
    {
        return !releaseTrigger && Zone::AnswersNoteOn(k, v);
    }
    // Joins group in the synth's manager as member, in mode word.
    void JoinRoundRobin(corvane::TriggerManager* manager, unsigned int word, int group, int m)
    {
        member = m;
        roundRobin.Attach(manager);
        roundRobin.Join(word, group, m);
    }
    float GetPortamento() override { return portamento; }
    corvane::ZoneKind GetKind() const override { return kind; }
    bool HasSampleData() const override { return hasData; }

    float portamento = 0.0f;
    corvane::ZoneKind kind = corvane::ZoneKind::kSample;
    bool hasData = true;
    bool releaseTrigger = false;
    corvane::TriggerLink roundRobin;
    int member = -1;
};

class PlayVoice : public corvane::Voice {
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
class PlaySynth : public corvane::Synth {
public:
    PlaySynth(corvane::SynthEngine* engine, corvane::InstrumentManager* manager, int voices = 4,
              int channels = 16)
        : Synth(engine, manager, voices, channels, engine->sampleRate),
          renderBuffer(engine->controlFrames, 2, true)
    {
        for (int i = 0; i < voices; ++i) {
            pool.push_back(std::make_unique<PlayVoice>());
            pool.back()->Init(this, &renderBuffer);
            freeVoices.push_back(pool.back().get());
        }
    }
    ~PlaySynth() override
    {
        if (onDestroy)
            onDestroy();
        freeVoices.clear();
        activeVoices.clear();
    }

    PlayVoice* V(int i) { return pool[size_t(i)].get(); }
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
    std::vector<std::unique_ptr<PlayVoice>> pool;
    std::function<void()> onDestroy;  // runs first in the destructor, voices still there
};

// Builds the instrument of a registry entry when a channel asks for it.
class TreeLoader : public corvane::InstrumentLoader {
public:
    corvane::Instrument* LoadInstrument(int id) override
    {
        ++loads;
        const auto it = makers.find(id);
        return it == makers.end() ? nullptr : it->second().release();
    }
    void UnloadInstrument(int) override { ++unloads; }

    std::map<int, std::function<std::unique_ptr<corvane::Instrument>()>> makers;
    int loads = 0;
    int unloads = 0;
};

// An instrument with one articulation, layer and region holding the zones.
inline std::unique_ptr<corvane::Instrument> MakePlayInstrument(std::vector<corvane::Zone*> zones)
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

namespace kivtest {

// The zones of an instrument made by MakePlayInstrument, in order.
inline std::vector<PlayZone*> PlayZones(corvane::Instrument* inst)
{
    std::vector<PlayZone*> out;
    if (!inst)
        return out;
    for (auto* art : inst->articulations)
        for (auto* layer : art->layers)
            for (auto* region : layer->regions)
                for (auto* zone : region->zones)
                    out.push_back(static_cast<PlayZone*>(zone));
    return out;
}

// A registry with a tree loader and a test synth on it. Members are declared
// so that the synth goes first, then the registry, then the loader.
class SynthFixture {
public:
    using ZoneMaker = std::function<std::vector<corvane::Zone*>()>;

    // Registers an instrument made of fresh zones at location; returns its id.
    int Register(uint32_t location, ZoneMaker zones, double volume = 1.0)
    {
        auto* entry = new corvane::InstrumentEntry(engine.effectsMixer);
        entry->location = velmora::InstrumentLocation(location);
        entry->SetLoader(&loader);
        const int id = manager.AddInstrument(entry);
        loader.makers[id] = [zones, volume] {
            auto inst = MakePlayInstrument(zones());
            inst->volume = volume;
            return inst;
        };
        return id;
    }
    // A synth of that many voices playing the zones on channel 0 (bank 0,
    // program 0).
    void Play(int voices, ZoneMaker zones, int channels = 16)
    {
        Register(0, std::move(zones));
        synth = std::make_unique<PlaySynth>(&engine, &manager, voices, channels);
        synth->ProgramChange(0, 0);
    }
    std::vector<PlayZone*> Zones(int channel = 0)
    {
        return PlayZones(synth->channels[size_t(channel)].instrument);
    }
    // One full control block.
    void Render(int blocks = 1)
    {
        engine.blockFrames = engine.controlFrames;
        for (int i = 0; i < blocks; ++i) {
            engine.mixBuffer->DoClear();
            synth->Render();
        }
    }
    void On(int key, int velocity = 100, int channel = 0)
    {
        synth->NoteOn(corvane::Note{channel, key}, velocity, 0);
    }
    void Off(int key, int velocity = 0, int channel = 0)
    {
        synth->NoteOff(corvane::Note{channel, key}, velocity, 0);
    }

    corvane::SynthEngine engine{44100, 0.010};
    TreeLoader loader;
    corvane::InstrumentManager manager{engine.effectsMixer};
    std::unique_ptr<PlaySynth> synth;
};

} // namespace kivtest
