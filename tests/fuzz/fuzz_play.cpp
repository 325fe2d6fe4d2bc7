// An instrument file loaded into a registry and played: every entry on its
// own channel of a synth of test voices, then a fixed run of notes,
// controllers, pressure, bend and pedals through the engine's render, so
// stored values that read cleanly (key ranges, groups, LFO settings, volume
// and pan) meet note handling, modulation and mixing.
//
// What must hold: the render output stays finite; every voice stays free or
// active; after all notes off every voice ends.
#include "fuzz_chain.h"
#include "fuzz_support.h"

#include "engine/test_voice.h"

#include "engine/model/QRVFile.h"
#include "engine/synth/SynthEngine.h"

#include <cmath>
#include <vector>

using namespace corvane;

namespace {

constexpr int kVoices = 8;

void CheckVoices(const Synth& synth)
{
    KIV_FUZZ_CHECK(synth.freeVoices.size() + synth.activeVoices.size() == size_t(kVoices));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (kivfuzz::RegisterChunkZone(), true);
    (void)registered;
    static kivfuzz::ScratchFile file(".qrv");
    const std::string& path = file.Write(data, size);

    SynthEngine engine(44100, 0.010);
    InstrumentManager manager(engine.effectsMixer);
    std::unique_ptr<QRVInstrumentLoader> loader;
    try {
        loader = std::make_unique<QRVInstrumentLoader>(&manager, path.c_str(), engine.effectsMixer);
    } catch (...) {
        return 0;
    }
    auto* synth = static_cast<kivtest::PlaySynth*>(
        engine.AddSynth(std::make_unique<kivtest::PlaySynth>(&engine, &manager, kVoices, 16)));

    int channel = 0;
    for (InstrumentEntry* entry : manager.entries) {
        if (channel == 16)
            break;
        try {
            synth->LoadProgram(channel, int(entry->id));
        } catch (...) {
            continue;  // an entry whose instrument does not read plays nothing
        }
        ++channel;
    }
    engine.SetTimeInfo(120.0);

    // The same performance for every file.
    for (int step = 0; step < 24; ++step) {
        for (int c = 0; c < std::max(channel, 1); ++c) {
            const int key = (step * 37 + c * 11) % 128;
            const int velocity = 1 + (step * 53) % 127;
            synth->NoteOn(Note{c, key}, velocity, step % 7);
            synth->ControlChange(c, step % 3 == 0 ? 1 : 11, uint8_t((step * 29) % 128));
            synth->SetPolyPressure(c, key, uint8_t((step * 13) % 128));
            synth->SetChannelPressure(c, uint8_t((step * 17) % 128));
            synth->SetPitchBend(c, uint16_t((step * 2731) % 16384));
            if (step % 5 == 0)
                synth->SustainPedal(c, step % 10 == 0 ? 127 : 0, 0);
            if (step % 2 == 1)
                synth->NoteOff(Note{c, (key + 128 - 37) % 128}, 64, 3);
        }
        kivfuzz::RenderFinite(engine, 97 + (step % 3) * 256);
        CheckVoices(*synth);
    }
    for (int c = 0; c < 16; ++c)
        synth->AllNotesOff(c, 0);
    kivfuzz::RenderFinite(engine, 2048);
    KIV_FUZZ_CHECK(synth->activeVoices.empty());

    engine.DestroySynth(synth);
    for (InstrumentEntry* entry : manager.entries)
        entry->SetLoader(nullptr);
    return 0;
}
