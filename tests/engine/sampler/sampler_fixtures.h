// A sample synth on a real engine playing WAV files written by the test:
// instruments are built in memory from sample zones, registered in a
// registry and loaded by program change; the engine renders host blocks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/sampler/DFDEngine.h"
#include "engine/sampler/DFDFileView.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerVoice.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"

#include "engine/sampler/wav_fixtures.h"
#include "engine/test_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivtest {

// The 16- or 24-bit PCM values of a fixed-seed noise, and the floats the
// readers make of them.
struct SampleFile {
    int channels = 1;
    int bits = 24;
    int rate = 44100;
    int frames = 1000;
    uint32_t seed = 7;
    // A "smpl" loop (start, end frame as the file stores them) when set.
    int loopStart = -1;
    int loopEnd = -1;
};

inline std::vector<int32_t> SampleValues(const SampleFile& f)
{
    std::vector<int32_t> out(size_t(f.frames) * size_t(f.channels));
    uint32_t x = f.seed * 2654435761u + 99u;
    const int shift = f.bits == 24 ? 8 : 16;
    for (auto& v : out) {
        x = x * 1664525u + 1013904223u;
        v = int32_t(x) >> shift;
    }
    return out;
}

inline std::vector<float> SampleFloats(const SampleFile& f)
{
    const std::vector<int32_t> v = SampleValues(f);
    std::vector<float> out(v.size());
    const double scale = f.bits == 24 ? 1.0 / 8388608.0 : 1.0 / 32768.0;
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = float(double(v[i]) * scale);
    return out;
}

inline std::string SampleFileBytes(const SampleFile& f)
{
    std::string pcm;
    for (int32_t v : SampleValues(f)) {
        const uint32_t u = uint32_t(v);
        pcm += char(u & 0xFF);
        pcm += char((u >> 8) & 0xFF);
        if (f.bits == 24)
            pcm += char((u >> 16) & 0xFF);
    }
    WavBuilder b;
    b.Chunk("fmt ", FmtBody(f.channels, f.rate, f.bits));
    if (f.loopStart >= 0)
        b.Chunk("smpl", SmplBody(60, 1, uint32_t(f.loopStart), uint32_t(f.loopEnd)));
    return b.Chunk("data", pcm).Bytes();
}

// A sample zone over the file at path (absolute), root key 60, playing
// the whole file, with its amplitude envelope switched off (full level from
// the first frame) so that output can be compared with the file.
inline corvane::SamplerZone* MakeSampleZone(const std::string& path, const SampleFile& f,
                                            int keyLow = 0, int keyHigh = 127)
{
    auto* z = new corvane::SamplerZone();
    z->keyLow = keyLow;
    z->keyHigh = keyHigh;
    auto* d = new corvane::SampleData(true);
    d->name = path;
    d->filePath = path;
    d->frameCount = f.frames;
    d->fileFrameCount = f.frames;
    d->SetSampleRate(f.rate);
    d->fileSampleRate = f.rate;
    d->channels = f.channels;
    d->bitsPerSample = f.bits;
    z->sample.SetSampleData(d);
    z->sample.rootKey = 60;
    z->sample.start = 0;
    z->sample.end = f.frames - 1;
    z->envelopes[corvane::SamplerZone::kAmpEnv].enabled = false;
    return z;
}

// An engine, a registry and a sample synth created through the engine.
class SamplerRig {
public:
    struct Options {
        int rate = 44100;
        int voices = 8;
        bool streaming = false;
        bool readerThread = false;  // streaming: a real reader thread
        unsigned int pageSize = 65536;
        kivplatform::IFileAccess* files = nullptr;  // streaming: null for the system's
    };

    SamplerRig() : SamplerRig(Options{}) {}
    explicit SamplerRig(Options o) : options(o), engine(o.rate, 0.010)
    {
        if (o.streaming) {
            corvane::DFDEngine::Setup setup;
            setup.startThread = o.readerThread;
            setup.files = o.files;
            auto streamer = std::make_unique<corvane::DFDEngine>(o.voices, o.pageSize, std::move(setup));
            dfd = streamer.get();
            engine.SetStreamingEngine(std::move(streamer));
        }
        synth = CreateSamplerSynth(engine, &manager, dir.path.string() + "/", o.rate, o.voices, 16,
                                          0, o.streaming, o.pageSize);
    }
    ~SamplerRig()
    {
        if (synth)
            engine.DestroySynth(synth);
        synth = nullptr;
    }
    SamplerRig(const SamplerRig&) = delete;
    SamplerRig& operator=(const SamplerRig&) = delete;

    std::string Write(const std::string& name, const SampleFile& f)
    {
        return dir.Write(name, SampleFileBytes(f));
    }
    // Registers an instrument of these zones at program `program` of bank 0
    // and loads it on channel 0.
    int Load(std::function<std::vector<corvane::Zone*>()> zones, int program = 0)
    {
        auto* entry = new corvane::InstrumentEntry(engine.effectsMixer);
        entry->location = velmora::InstrumentLocation(uint32_t(program));
        entry->SetLoader(&loader);
        const int id = manager.AddInstrument(entry);
        loader.makers[id] = [zones] { return MakePlayInstrument(zones()); };
        synth->ProgramChange(0, uint8_t(program));
        return id;
    }
    std::vector<corvane::SamplerZone*> Zones(int channel = 0)
    {
        std::vector<corvane::SamplerZone*> out;
        for (corvane::Zone* z : PlayZonesOf(synth->channels[size_t(channel)].instrument))
            out.push_back(static_cast<corvane::SamplerZone*>(z));
        return out;
    }
    static std::vector<corvane::Zone*> PlayZonesOf(corvane::Instrument* inst)
    {
        std::vector<corvane::Zone*> out;
        if (!inst)
            return out;
        for (auto* a : inst->articulations)
            for (auto* l : a->layers)
                for (auto* r : l->regions)
                    for (auto* z : r->zones)
                        out.push_back(z);
        return out;
    }

    // Renders frames host frames; returns left and right.
    void Render(int frames, std::vector<float>& left, std::vector<float>& right)
    {
        const size_t at = left.size();
        left.resize(at + size_t(frames));
        right.resize(at + size_t(frames));
        float* outs[2] = {left.data() + at, right.data() + at};
        engine.Render(outs, frames, 2);
    }
    // Renders in host blocks of `block` frames; in synchronous streaming the
    // reader serves passes before each block until nothing more is read.
    void Play(int frames, int block, std::vector<float>& left, std::vector<float>& right)
    {
        while (frames > 0) {
            const int n = std::min(block, frames);
            if (dfd && !options.readerThread)
                Serve();
            Render(n, left, right);
            frames -= n;
        }
    }
    void Serve()
    {
        for (int i = 0; i < 64; ++i) {
            const uint64_t before = dfd->BytesRead();
            dfd->ServePass();
            if (dfd->BytesRead() == before)
                break;
        }
    }
    void On(int key, int velocity = 127, int offset = 0)
    {
        synth->NoteOn(corvane::Note{0, key}, velocity, offset);
    }
    void Off(int key, int offset = 0) { synth->NoteOff(corvane::Note{0, key}, 0, offset); }
    corvane::SamplerVoice* Voice(int i) { return synth->GetVoice(i); }
    // The first active voice, or null.
    corvane::SamplerVoice* Active()
    {
        return synth->activeVoices.empty()
                   ? nullptr
                   : static_cast<corvane::SamplerVoice*>(synth->activeVoices.front());
    }

    Options options;
    TempDir dir;
    corvane::SynthEngine engine;
    TreeLoader loader;
    corvane::InstrumentManager manager{engine.effectsMixer};
    corvane::SamplerSynth* synth = nullptr;  // owned by the engine
    corvane::DFDEngine* dfd = nullptr;       // owned by the engine
};

// The gain output / expected of the first sizeable expected value; then every
// frame must match expected x that gain within tol (relative to full scale).
inline void ExpectScaled(const std::vector<float>& out, const std::vector<double>& expected,
                         double tol = 2e-6)
{
    ASSERT_EQ(out.size(), expected.size());
    double gain = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(expected[i]) > 0.1) {
            gain = out[i] / expected[i];
            break;
        }
    ASSERT_GT(std::fabs(gain), 0.1);
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i] - expected[i] * gain) > tol) {
            ADD_FAILURE() << "frame " << i << ": " << out[i] << " vs " << expected[i] * gain;
            return;
        }
}

// First differing index with both values.
inline void ExpectSameBuffers(const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            ADD_FAILURE() << "first difference at " << i << ": " << a[i] << " vs " << b[i];
            return;
        }
}

} // namespace kivtest
