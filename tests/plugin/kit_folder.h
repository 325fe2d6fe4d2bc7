// A content folder of its own for one instrument: "<root>/content/Kit.qrv",
// whose one sample zone names "Hit.wav" relative to "<root>/content/Samples",
// a noise of its own seed. An instrument that resolved the path against
// another folder would sound different, or not at all.
#pragma once

#include "plugin/sampler_instrument.h"

namespace kivtest {

struct KitFolder {
    KitFolder(const fs::path& root, uint32_t seed, bool withSample = true)
        : content(root / "content"), samples(content / "Samples")
    {
        fs::create_directories(samples);
        SampleFile f = LongSample();
        f.seed = seed;
        if (withSample)
            std::ofstream((samples / "Hit.wav").string(), std::ios::binary) << SampleFileBytes(f);
        corvane::SamplerZone* zone = MakeSampleZone("Hit.wav", f);
        zone->sample.GetSampleData()->absolutePath = false;
        corvane::InstrumentEntry entry(nullptr);
        entry.location = velmora::InstrumentLocation(0);
        std::unique_ptr<corvane::Instrument> inst = MakePlayInstrument({zone});
        inst->name = "Kit";
        entry.SetInstrument(inst.release());
        const std::string path = (content / "Kit.qrv").string();
        corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();
    }
    fs::path content, samples;
};

} // namespace kivtest
