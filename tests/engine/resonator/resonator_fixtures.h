// A resonator synth on a real engine playing WAV files written by the test:
// resonator zones are built in memory, registered in a registry and loaded
// by program change; the engine renders host blocks.
#pragma once

#include "engine/core/ErrorHandler.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/resonator/TavelinSynth.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/resonator/TavelinVoice.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"

#include "engine/sampler/sampler_fixtures.h"
#include "engine/test_voice.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivtest {

// Sample data naming a file (relative to the sample folder), not loaded,
// described with its frame count when known.
inline corvane::SampleData* NamedData(const std::string& path, long long frames = 0)
{
    auto* d = new corvane::SampleData(false);
    d->name = path;
    d->filePath = path;
    d->frameCount = frames;
    d->fileFrameCount = frames;
    return d;
}

// A resonator zone whose layers play the named files (empty: no data), with
// a resonator of `type` on channels 0 and 3, every channel passing on and
// ringing (height offset 0.9). The amplitude envelopes release fast.
inline corvane::TavelinZone* MakeResonatorZone(const std::string& layer1, const std::string& layer2,
                                               int type = 2)
{
    auto* z = new corvane::TavelinZone();
    if (!layer1.empty())
        z->SetSampleData(0, NamedData(layer1));
    if (!layer2.empty())
        z->SetSampleData(1, NamedData(layer2));
    for (int c = 0; c < corvane::TavelinZone::kNumChannels; ++c) {
        z->SetPFiltParam(c, 173, 1);
        z->SetPFiltParam(c, 113, 0.05);  // release
        z->SetPFiltParam(c, 172, 0.9);   // height
    }
    z->SetPFiltParam(0, 177, type);
    z->SetPFiltParam(3, 177, type);
    for (int l = 0; l < 2; ++l) {
        corvane::SamplerZone& layer = *z->layers[size_t(l)];
        layer.envelopes[corvane::SamplerZone::kAmpEnv].enabled = false;
        layer.sample.end = 1 << 30;  // the whole file (held to it at note start)
    }
    return z;
}

// Adds a transient of the named file to a channel with full ranges.
inline corvane::TavelinTransient* AddTransientNamed(corvane::TavelinZone& z, int channel,
                                                    const std::string& path)
{
    auto* t = new corvane::TavelinTransient();
    t->SetSampleData(NamedData(path));
    z.params[size_t(channel)]->transients.push_back(t);
    return t;
}

// An error handler that counts and answers from a script.
class ScriptedHandler : public corvane::CErrorHandler {
public:
    bool ShouldHandleMissingFiles() override
    {
        ++questions;
        return locate;
    }
    bool HandleMissingFileError(std::string& file, std::string& folder) override
    {
        ++missing;
        asked.push_back(file);
        if (pick.empty())
            return false;
        file = pick;
        folder = pick.substr(0, pick.rfind('/') + 1);
        return true;
    }
    bool HandleMismatchedFiles(std::string&, std::string&) override
    {
        ++mismatched;
        return locateAgain;
    }
    bool locate = false;
    bool locateAgain = false;
    std::string pick;
    int questions = 0;
    int missing = 0;
    int mismatched = 0;
    std::vector<std::string> asked;
};

// An engine, a registry and a resonator synth created through the engine.
class ResonatorRig {
public:
    explicit ResonatorRig(int rate = 44100, int voices = 8) : engine(rate, 0.010)
    {
        synth = CreateTavelinSynth(engine, &manager, dir.path.string() + "/", rate, voices, 16);
    }
    ~ResonatorRig()
    {
        if (synth)
            engine.DestroySynth(synth);
    }
    ResonatorRig(const ResonatorRig&) = delete;
    ResonatorRig& operator=(const ResonatorRig&) = delete;

    std::string Write(const std::string& name, const SampleFile& f)
    {
        dir.Write(name, SampleFileBytes(f));
        return name;
    }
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
    std::vector<corvane::TavelinZone*> Zones(int channel = 0)
    {
        std::vector<corvane::TavelinZone*> out;
        for (corvane::Zone* z : SamplerRig::PlayZonesOf(synth->channels[size_t(channel)].instrument))
            out.push_back(static_cast<corvane::TavelinZone*>(z));
        return out;
    }
    void Render(int frames, std::vector<float>& left, std::vector<float>& right)
    {
        while (frames > 0) {
            const int n = std::min(frames, 512);
            const size_t at = left.size();
            left.resize(at + size_t(n));
            right.resize(at + size_t(n));
            float* outs[2] = {left.data() + at, right.data() + at};
            engine.Render(outs, n, 2);
            frames -= n;
        }
    }
    void On(int key, int velocity = 100, int offset = 0)
    {
        synth->NoteOn(corvane::Note{0, key}, velocity, offset);
    }
    void Off(int key, int offset = 0) { synth->NoteOff(corvane::Note{0, key}, 0, offset); }
    corvane::TavelinVoice* Active()
    {
        return synth->activeVoices.empty()
                   ? nullptr
                   : static_cast<corvane::TavelinVoice*>(synth->activeVoices.front());
    }

    TempDir dir;
    corvane::SynthEngine engine;
    TreeLoader loader;
    corvane::InstrumentManager manager{engine.effectsMixer};
    corvane::TavelinSynth* synth = nullptr;  // owned by the engine
};

// The fundamental of a periodic signal between from and to: the shortest
// lag whose normalised autocorrelation comes within 5 % of the best one
// (a comb's harmonics also repeat at multiples of the period), refined by a
// parabola through its neighbours.
inline double AutocorrelationFrequency(const std::vector<float>& x, size_t from, size_t to, int rate,
                                       double lowest = 40.0, double highest = 4000.0)
{
    const int minLag = std::max(2, int(rate / highest));
    const int maxLag = int(rate / lowest);
    if (to > x.size() || to <= from + size_t(2 * maxLag))
        return 0.0;
    const size_t n = to - from - size_t(maxLag) - 1;
    std::vector<double> r(size_t(maxLag) + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double a = x[from + i];
            const double b = x[from + i + size_t(lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        r[size_t(lag)] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    }
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[size_t(lag)]);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[size_t(lag)] < 0.95 * best || r[size_t(lag)] < r[size_t(lag - 1)] ||
            r[size_t(lag)] < r[size_t(lag + 1)])
            continue;
        const double a = r[size_t(lag - 1)], b = r[size_t(lag)], c = r[size_t(lag + 1)];
        const double denom = a - 2.0 * b + c;
        const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
        return double(rate) / (double(lag) + shift);
    }
    return 0.0;
}

inline double Rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += double(x[i]) * double(x[i]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

} // namespace kivtest
