// Instrument files that really sound: one sample zone over a WAV file of
// fixed-seed noise in the content folder, on every key; or one resonator
// zone excited by a click.
#pragma once

#include "engine/resonator/resonator_fixtures.h"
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

// Writes a click WAV into samples and an instrument file of synth type 1
// whose resonator zone is excited by it; returns the instrument file's path.
inline std::string WriteResonatorInstrument(InstrumentWorld& world, const std::string& name)
{
    std::string pcm;
    for (int i = 0; i < 200; ++i) {  // a short decaying click
        const auto s = int16_t((i % 2 ? -1.0 : 1.0) * std::exp(-i / 20.0) * 20000.0);
        pcm += char(s & 0xFF);
        pcm += char((s >> 8) & 0xFF);
    }
    std::ofstream((world.samples / "Click.wav").string(), std::ios::binary)
        << WavBuilder().Chunk("fmt ", FmtBody(1, 44100, 16)).Chunk("data", pcm).Bytes();
    corvane::InstrumentEntry entry(nullptr);
    entry.location = velmora::InstrumentLocation(0);
    std::unique_ptr<corvane::Instrument> inst = MakePlayInstrument({[] {
        corvane::TavelinZone* z = MakeResonatorZone("", "", 2);
        z->SetSampleData(0, NamedData("Click.wav", 200));
        return z;
    }()});
    inst->name = "Ring Kit";
    entry.SetInstrument(inst.release());
    const std::string path = (world.content / name).string();
    corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, 1);
    writer.WriteToFile();
    return path;
}

} // namespace kivtest
