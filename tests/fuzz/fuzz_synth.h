// A synth of test voices (tests/engine/test_voice.h) on a registry of a few
// small instruments, for the harnesses that play: notes, controllers,
// pressure, bend and program changes reach real note handling, voice
// allocation, exclusive groups, articulation groups and the instrument LFOs.
#pragma once

#include "fuzz_support.h"

#include "engine/test_voice.h"

#include "engine/model/PerformanceGroup.h"

#include <memory>
#include <vector>

namespace kivfuzz {

class SynthRig {
public:
    static constexpr int kVoices = 6;

    SynthRig()
    {
        // Program 0: two key ranges, one choking group, a release-trigger
        // zone and a key switch between two articulations.
        Register(velmora::InstrumentLocation::Make(0, 0, 0, false), [] {
            auto inst = kivtest::MakePlayInstrument(
                {new kivtest::PlayZone(0, 59), new kivtest::PlayZone(60, 127, 1),
                 new kivtest::PlayZone(36, 40, 1)});
            auto* release = new kivtest::PlayZone(0, 127);
            release->releaseTrigger = true;
            inst->articulations.front()->layers.front()->regions.front()->AddZone(release);
            AddGroup(*inst, corvane::PerformanceGroup::kLatched,
                     corvane::PerformanceGroup::kSourceKey, 0, 11);
            AddGroup(*inst, corvane::PerformanceGroup::kMomentary, 1, 64, 127);
            AddGroup(*inst, corvane::PerformanceGroup::kNoteOnSwitch,
                     corvane::PerformanceGroup::kSourcePolyPressure, 10, 127);
            inst->articulations.front()->groupId = 0;
            return inst;
        });
        // Program 5: a gliding zone.
        Register(velmora::InstrumentLocation::Make(0, 0, 5, false), [] {
            auto* glide = new kivtest::PlayZone(0, 127);
            glide->portamento = 0.5f;
            return kivtest::MakePlayInstrument({glide});
        });
        // The drum channel's program 0.
        Register(velmora::InstrumentLocation::Make(0, 0, 0, true), [] {
            return kivtest::MakePlayInstrument({new kivtest::PlayZone(35, 81, 2)});
        });
        synth = std::make_unique<kivtest::PlaySynth>(&engine, &manager, kVoices, 16);
    }

    // Every voice is either free or active, never both, never lost.
    void CheckVoices() const
    {
        KIV_FUZZ_CHECK(synth->freeVoices.size() + synth->activeVoices.size() == size_t(kVoices));
        for (corvane::Voice* v : synth->activeVoices)
            for (corvane::Voice* f : synth->freeVoices)
                KIV_FUZZ_CHECK(v != f);
    }

    void Render(int blocks)
    {
        engine.blockFrames = engine.controlFrames;
        for (int i = 0; i < blocks; ++i) {
            engine.mixBuffer->DoClear();
            synth->ControlUpdate();
            synth->Render();
        }
    }

    // After all notes off on every channel no voice is left playing.
    void CheckSilences()
    {
        for (int c = 0; c < 16; ++c)
            synth->AllNotesOff(c, 0);
        Render(4);
        KIV_FUZZ_CHECK(synth->activeVoices.empty());
        CheckVoices();
    }

    corvane::SynthEngine engine{44100, 0.010};
    kivtest::TreeLoader loader;
    corvane::InstrumentManager manager{engine.effectsMixer};
    std::unique_ptr<kivtest::PlaySynth> synth;

private:
    void Register(velmora::InstrumentLocation where,
                  std::function<std::unique_ptr<corvane::Instrument>()> make)
    {
        auto* entry = new corvane::InstrumentEntry(engine.effectsMixer);
        entry->location = where;
        entry->SetLoader(&loader);
        loader.makers[manager.AddInstrument(entry)] = std::move(make);
    }
    static void AddGroup(corvane::Instrument& inst, int type, int source, double low, double high)
    {
        corvane::PerformanceGroup* group = inst.AddPerformanceGroup();
        group->type = type;
        group->source = source;
        group->minimum = low;
        group->maximum = high;
        group->isDefault = group->groupID == 0;
    }
};

} // namespace kivfuzz
