// An instrument file loaded into a registry and played through the real
// sample synth and resonator synth together, over a kit of small WAV files
// the harness writes at start-up (fuzz_kit.h): stored values that read
// cleanly (sample edit points and loops, tuning, filters, envelopes, LFOs,
// resonator channels and transients, key ranges, groups) meet real voices.
// Every entry is loaded on its own channel of both synths; then a fixed run
// of notes, controllers, pressure, bend and pedals through the engine.
//
// What must hold: the render output stays finite; each synth's voices stay
// free or active, none lost; after all notes off every voice ends.
#include "fuzz_kit.h"
#include "fuzz_support.h"

#include "engine/model/QRVFile.h"
#include "engine/model/InstrumentManager.h"
#include "engine/resonator/TavelinSynth.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/synth/SynthEngine.h"

#include <cmath>
#include <vector>

using namespace corvane;

namespace {

constexpr int kVoices = 8;

size_t VoiceCount(const Synth& synth) { return synth.freeVoices.size() + synth.activeVoices.size(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered =
        (kivfuzz::RegisterChunkZone(), corvane::RegisterTavelinZoneKind(), true);
    (void)registered;
    static kivfuzz::KitFolder kit;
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
    Synth* synths[2] = {
        CreateSamplerSynth(engine, &manager, kit.Folder(), 44100, kVoices, 16, 512, false, 65536),
        CreateTavelinSynth(engine, &manager, kit.Folder(), 44100, kVoices, 16)};
    size_t voices[2];
    for (int s = 0; s < 2; ++s) {
        KIV_FUZZ_CHECK(synths[s] != nullptr);
        voices[s] = VoiceCount(*synths[s]);
    }

    int channel = 0;
    for (InstrumentEntry* entry : manager.entries) {
        if (channel == 16)
            break;
        bool any = false;
        for (Synth* synth : synths) {
            try {
                synth->LoadProgram(channel, int(entry->id));
                any = true;
            } catch (...) {
                // an entry whose instrument does not read plays nothing here
            }
        }
        if (any)
            ++channel;
    }
    engine.SetTimeInfo(120.0);

    // The same performance for every file: low keys reach the sample
    // zones, high keys the resonator zones.
    for (int step = 0; step < 20; ++step) {
        for (int c = 0; c < std::max(channel, 1); ++c) {
            const int key = (step * 41 + c * 13) % 128;
            const int velocity = 1 + (step * 53) % 127;
            for (Synth* synth : synths) {
                synth->NoteOn(Note{c, key}, velocity, step % 7);
                synth->ControlChange(c, step % 3 == 0 ? 1 : 11, uint8_t((step * 29) % 128));
                synth->SetPolyPressure(c, key, uint8_t((step * 13) % 128));
                synth->SetChannelPressure(c, uint8_t((step * 17) % 128));
                synth->SetPitchBend(c, uint16_t((step * 2731) % 16384));
                if (step % 5 == 0)
                    synth->SustainPedal(c, step % 10 == 0 ? 127 : 0, 0);
                if (step % 2 == 1)
                    synth->NoteOff(Note{c, (key + 128 - 41) % 128}, 64, 3);
            }
        }
        kivfuzz::RenderFinite(engine, 97 + (step % 3) * 256);
        for (int s = 0; s < 2; ++s)
            KIV_FUZZ_CHECK(VoiceCount(*synths[s]) == voices[s]);
    }
    for (Synth* synth : synths)
        for (int c = 0; c < 16; ++c)
            synth->AllNotesOff(c, 0);
    kivfuzz::RenderFinite(engine, 2048);
    for (int s = 0; s < 2; ++s) {
        KIV_FUZZ_CHECK(synths[s]->activeVoices.empty());
        KIV_FUZZ_CHECK(VoiceCount(*synths[s]) == voices[s]);
    }

    for (Synth* synth : synths)
        engine.DestroySynth(synth);
    for (InstrumentEntry* entry : manager.entries)
        entry->SetLoader(nullptr);
    return 0;
}
