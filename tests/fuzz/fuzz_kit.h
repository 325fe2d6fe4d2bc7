// A small kit that really sounds, for the harnesses that play through the
// sample and resonator synths: a few short WAV files written into a folder
// of the process's own at start-up (16-bit mono, 24-bit stereo with a loop,
// a click), and instruments whose sample zones and resonator zones name
// them by path relative to that folder. make_corpus writes its seeds with
// the same zones, so the seeds find their samples when a harness plays them.
#pragma once

#include "fuzz_support.h"

#include "engine/sampler/wav_fixtures.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kivfuzz {

// The kit's files: name, channels, bits, frames, and a loop (start, end)
// when loopEnd > 0.
struct KitSample {
    const char* name;
    int channels;
    int bits;
    int frames;
    int loopStart;
    int loopEnd;
};

inline const std::vector<KitSample>& KitSamples()
{
    static const std::vector<KitSample> samples = {
        {"Kick.wav", 1, 16, 600, 0, 0},
        {"Pad.wav", 2, 24, 400, 100, 300},
        {"Click.wav", 1, 16, 120, 0, 0},
    };
    return samples;
}

inline std::string KitWav(const KitSample& s)
{
    std::string pcm;
    for (int i = 0; i < s.frames; ++i) {
        for (int c = 0; c < s.channels; ++c) {
            const double v = std::sin(double(i) * (0.07 + 0.05 * c)) * std::exp(-i / 300.0);
            if (s.bits == 16) {
                pcm += kivtest::Pcm16({int(v * 30000.0)});
            } else {
                pcm += kivtest::Pcm24({int(v * 8000000.0)});
            }
        }
    }
    kivtest::WavBuilder wav;
    wav.Chunk("fmt ", kivtest::FmtBody(s.channels, 44100, s.bits)).Chunk("data", pcm);
    if (s.loopEnd > 0)
        wav.Chunk("smpl", kivtest::SmplBody(60, 1, uint32_t(s.loopStart), uint32_t(s.loopEnd)));
    return wav.Bytes();
}

// Writes the kit's WAV files into folder (which must exist).
inline void WriteKit(const std::string& folder)
{
    for (const KitSample& s : KitSamples()) {
        std::ofstream out(folder + "/" + s.name, std::ios::binary | std::ios::trunc);
        out << KitWav(s);
        KIV_FUZZ_CHECK(out.good());
    }
}

// A folder of this process's own (in memory when it can be) holding the
// kit's WAV files; removed at exit. Folder() ends with "/", as the synths
// take it.
class KitFolder {
public:
    explicit KitFolder(const char* what = "kit")
    {
        const char* chosen = std::getenv("KIV_FUZZ_TMPDIR");
        const std::string base = chosen && *chosen ? chosen
                                 : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                   : "/tmp";
        path_ = base + "/kiv-fuzz-" + what + "-" + std::to_string(::getpid());
        std::filesystem::create_directories(path_);
        WriteKit(path_);
    }
    ~KitFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    KitFolder(const KitFolder&) = delete;
    KitFolder& operator=(const KitFolder&) = delete;

    std::string Folder() const { return path_ + "/"; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Sample data naming one of the kit's files (relative), described as the
// file is.
inline corvane::SampleData* KitData(const KitSample& s)
{
    auto* d = new corvane::SampleData(false);
    d->name = s.name;
    d->filePath = s.name;
    d->frameCount = s.frames;
    d->fileFrameCount = s.frames;
    d->SetSampleRate(44100);
    d->fileSampleRate = 44100;
    d->channels = s.channels;
    d->bitsPerSample = s.bits;
    return d;
}

// A sample zone over keys low..high playing kit sample `which`, with an
// amplitude envelope at half sustain and, for the looped file, its loop.
inline corvane::SamplerZone* KitSampleZone(int which, int low, int high)
{
    const KitSample& s = KitSamples()[size_t(which)];
    auto* z = new corvane::SamplerZone();
    z->name = std::string("sample ") + s.name;
    z->keyLow = low;
    z->keyHigh = high;
    z->sample.SetSampleData(KitData(s));
    z->sample.name = s.name;
    z->sample.rootKey = 60;
    z->sample.start = 0;
    z->sample.end = s.frames - 1;
    if (s.loopEnd > 0) {
        z->sample.loopStart = s.loopStart;
        z->sample.loopEnd = s.loopEnd;
        z->sample.loopFlag = 1;
    }
    z->envelopes[corvane::SamplerZone::kAmpEnv].sustainLevel = corvane::k100Percent / 2;
    z->lfos[0].rate = 20000000;
    z->filterType = 3;
    z->filterFrequency = 3000.0f;
    z->UpdatePitch();
    return z;
}

// A resonator zone over keys low..high: layer 1 excited by the click, a
// resonator on channels 0 and 3, a transient on channel 1.
inline corvane::TavelinZone* KitResonatorZone(int low, int high, int type = 2)
{
    auto* z = new corvane::TavelinZone();
    z->name = "resonator";
    z->keyLow = low;
    z->keyHigh = high;
    z->SetSampleData(0, KitData(KitSamples()[2]));
    for (int c = 0; c < corvane::TavelinZone::kNumChannels; ++c) {
        z->SetPFiltParam(c, 173, 1);
        z->SetPFiltParam(c, 113, 0.05);  // release
        z->SetPFiltParam(c, 172, 0.9);   // height
    }
    z->SetPFiltParam(0, 177, type);
    z->SetPFiltParam(3, 177, type);
    for (int l = 0; l < 2; ++l)
        z->layers[size_t(l)]->sample.end = 1 << 30;  // the whole file
    auto* transient = new corvane::TavelinTransient();
    transient->SetSampleData(KitData(KitSamples()[0]));
    z->params[1]->transients.push_back(transient);
    return z;
}

// An instrument of one articulation holding these zones in one region.
inline std::unique_ptr<corvane::Instrument> KitInstrument(const std::string& name,
                                                          std::vector<corvane::Zone*> zones)
{
    auto inst = std::make_unique<corvane::Instrument>();
    inst->name = name;
    inst->volume = 0.8;
    auto* art = new corvane::Articulation;
    art->name = "hits";
    auto* layer = new corvane::Layer;
    layer->name = "layer";
    auto* region = new corvane::Region;
    region->name = "region";
    for (corvane::Zone* z : zones)
        region->AddZone(z);
    layer->regions.push_back(region);
    art->layers.push_back(layer);
    inst->articulations.push_back(art);
    return inst;
}

// The kit's instruments: sample zones over the low keys, resonator zones
// over the high ones, a choking group among the sample zones.
inline std::unique_ptr<corvane::Instrument> KitMixed(const std::string& name)
{
    corvane::SamplerZone* kick = KitSampleZone(0, 0, 47);
    corvane::SamplerZone* pad = KitSampleZone(1, 36, 71);
    kick->exclusiveGroup = 1;
    pad->exclusiveGroup = 1;
    return KitInstrument(name, {kick, pad, KitSampleZone(2, 48, 60), KitResonatorZone(60, 127),
                                KitResonatorZone(90, 110, 5)});
}

} // namespace kivfuzz
