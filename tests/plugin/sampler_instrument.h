// An instrument file that really sounds: one sample zone over a WAV file of
// fixed-seed noise in the content folder, on every key.
#pragma once

#include "engine/sampler/sampler_fixtures.h"
#include "plugin/instrument_test_support.h"

namespace kivtest {

inline SampleFile LongSample()
{
    SampleFile f;
    f.frames = 44100;  // a second: it sounds for many blocks
    f.bits = 16;
    return f;
}

// Writes the WAV into samples and an instrument file of synth type 0 whose
// zone plays it; returns the instrument file's path.
inline std::string WriteSamplerInstrument(InstrumentWorld& world, const std::string& name)
{
    const SampleFile f = LongSample();
    const std::string wav = (world.samples / "Noise.wav").string();
    std::ofstream(wav, std::ios::binary) << SampleFileBytes(f);
    corvane::InstrumentEntry entry(nullptr);
    entry.location = velmora::InstrumentLocation(0);
    std::unique_ptr<corvane::Instrument> inst = MakePlayInstrument({MakeSampleZone(wav, f)});
    inst->name = "Noise Kit";
    entry.SetInstrument(inst.release());
    const std::string path = (world.content / name).string();
    corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, 0);
    writer.WriteToFile();
    return path;
}

} // namespace kivtest
