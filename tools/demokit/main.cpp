// demokit: makes the demo kits by synthesis (nothing recorded) and a demo
// groove that plays the first one.
//   demokit OUTDIR
// writes
//   OUTDIR/Samples/DemoKit/<sound>_v<layer>[_rr<variant>].wav (24-bit stereo)
//   OUTDIR/Samples/DemoResonators/<exciter>.wav (short strikes, 24-bit stereo)
//   OUTDIR/DemoKit.qrv        pads 1-12 sample zones streamed from disk (three
//                             velocity layers, two round-robin variants where
//                             a real drum never sounds twice the same),
//                             pads 13-16 resonator zones
//   OUTDIR/DemoResonators.qrv a kit of resonator zones only (pads 1-8)
//   OUTDIR/DemoGroove.mid     about 30 s at 120 beats a minute, striking
//                             every pad of DemoKit.qrv
//
// Pads: pad n plays note 23 + n and is struck by host note n - 1, so the
// kits' zones sit on notes 24.. and the groove plays notes 0...
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/model/QRVFile.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "tools/MidiFileBytes.h"
#include "tools/kivhost/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kLayers = 3;
constexpr int kHatGroup = 1;

// Fixed-seed white noise in -1..1.
class Noise {
public:
    explicit Noise(uint32_t seed) : x_(seed * 2654435761u + 12345u) {}
    double operator()()
    {
        x_ = x_ * 1664525u + 1013904223u;
        return double(int32_t(x_)) / 2147483648.0;
    }

private:
    uint32_t x_;
};

// What a sound is made of at one strength (0..1): returns mono samples.
// detune scales the sound's frequencies (round-robin variants differ by it).
using Voice = std::function<std::vector<double>(double strength, double detune, Noise& noise)>;

std::vector<double> Frames(double seconds) { return std::vector<double>(size_t(seconds * kRate), 0.0); }

// A sine whose frequency glides from f0 to f1 with the given time constant.
void AddSweep(std::vector<double>& out, double f0, double f1, double glide, double decay, double gain)
{
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double f = f1 + (f0 - f1) * std::exp(-t / glide);
        phase += 2.0 * kPi * f / kRate;
        out[i] += gain * std::sin(phase) * std::exp(-t / decay);
    }
}

// Noise through a one-pole high-pass (bright) or low-pass, decaying.
void AddNoise(std::vector<double>& out, Noise& noise, double cutoff, bool highPass, double decay,
              double gain, double start = 0.0)
{
    const double a = std::exp(-2.0 * kPi * cutoff / kRate);
    double low = 0.0;
    const size_t first = size_t(start * kRate);
    for (size_t i = first; i < out.size(); ++i) {
        const double t = double(i - first) / kRate;
        const double n = noise();
        low = (1.0 - a) * n + a * low;
        out[i] += gain * (highPass ? n - low : low) * std::exp(-t / decay);
    }
}

// Inharmonic square partials, as a cymbal's metal.
void AddMetal(std::vector<double>& out, double base, double decay, double gain)
{
    static const double ratios[] = {1.0, 1.342, 1.652, 1.853, 2.137, 2.653};
    for (double r : ratios) {
        double phase = 0.0;
        for (size_t i = 0; i < out.size(); ++i) {
            phase += base * r / kRate;
            const double square = (phase - std::floor(phase)) < 0.5 ? 1.0 : -1.0;
            out[i] += gain / 6.0 * square * std::exp(-double(i) / kRate / decay);
        }
    }
}

// A short fade-in against clicks, and a fade to silence at the end.
void Shape(std::vector<double>& out)
{
    const size_t in = 16, tail = std::min<size_t>(out.size() / 4, kRate / 50);
    for (size_t i = 0; i < in && i < out.size(); ++i)
        out[i] *= double(i + 1) / double(in + 1);
    for (size_t i = 0; i < tail; ++i)
        out[out.size() - 1 - i] *= double(i) / double(tail);
}

struct Sound {
    std::string name;
    int pad;         // 1-based
    double pan;      // -1 left .. 1 right
    int group;       // exclusive group, 0 none
    int variants;    // round-robin variants: 1, or 2 taking turns
    Voice make;
};

// Variant 2 of a sound is tuned this much higher, with its own noise.
constexpr double kVariantTune = 1.03;

std::vector<Sound> Kit()
{
    return {
        {"Kick", 1, 0.0, 0, 1, [](double s, double, Noise& n) {
             auto o = Frames(0.6);
             AddSweep(o, 120 + 80 * s, 48, 0.035, 0.25 + 0.1 * s, 0.9);
             AddNoise(o, n, 3000, true, 0.004, 0.3 * s);
             return o; }},
        {"Snare", 2, 0.05, 0, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.45);
             AddSweep(o, 240 * d, 185 * d, 0.02, 0.07, 0.5);
             AddNoise(o, n, (1500 + 2500 * s) * d, true, 0.09 + 0.05 * s, 0.7);
             return o; }},
        {"Rim", 3, 0.1, 0, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.12);
             AddSweep(o, 1700 * d, 1650 * d, 0.01, 0.012, 0.6);
             AddSweep(o, 820 * d, 800 * d, 0.01, 0.02, 0.4);
             AddNoise(o, n, 2000, true, 0.005, 0.4 * s);
             return o; }},
        {"Clap", 4, -0.1, 0, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.4);
             for (int k = 0; k < 3; ++k)
                 AddNoise(o, n, 1200 * d, true, 0.006, 0.6, 0.011 * k * d);
             AddNoise(o, n, (1000 + 1000 * s) * d, true, 0.08, 0.5, 0.033 * d);
             return o; }},
        {"HatClosed", 5, 0.3, kHatGroup, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.15);
             AddNoise(o, n, 7000 * d, true, 0.025 + 0.015 * s, 0.8);
             AddMetal(o, 410 * d, 0.03, 0.15);
             return o; }},
        {"HatPedal", 6, 0.3, kHatGroup, 1, [](double, double, Noise& n) {
             auto o = Frames(0.2);
             AddNoise(o, n, 5000, true, 0.045, 0.6);
             AddMetal(o, 390, 0.04, 0.1);
             return o; }},
        {"HatOpen", 7, 0.3, kHatGroup, 1, [](double s, double, Noise& n) {
             auto o = Frames(1.2);
             AddNoise(o, n, 6500, true, 0.3 + 0.2 * s, 0.6);
             AddMetal(o, 410, 0.35, 0.15);
             return o; }},
        {"TomLow", 8, -0.35, 0, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.9);
             AddSweep(o, (115 + 20 * s) * d, 88 * d, 0.08, 0.3, 0.8);
             AddNoise(o, n, 400, false, 0.02, 0.3 * s);
             return o; }},
        {"TomMid", 9, -0.1, 0, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.8);
             AddSweep(o, (160 + 25 * s) * d, 125 * d, 0.07, 0.26, 0.8);
             AddNoise(o, n, 500, false, 0.02, 0.3 * s);
             return o; }},
        {"TomHigh", 10, 0.15, 0, 2, [](double s, double d, Noise& n) {
             auto o = Frames(0.7);
             AddSweep(o, (220 + 30 * s) * d, 175 * d, 0.06, 0.22, 0.8);
             AddNoise(o, n, 600, false, 0.02, 0.3 * s);
             return o; }},
        {"Crash", 11, -0.4, 0, 1, [](double s, double, Noise& n) {
             auto o = Frames(3.0);
             AddNoise(o, n, 4000, true, 0.9 + 0.6 * s, 0.5);
             AddMetal(o, 510, 0.8, 0.25);
             return o; }},
        {"Ride", 12, 0.45, 0, 1, [](double s, double, Noise& n) {
             auto o = Frames(2.5);
             AddMetal(o, 620, 1.0, 0.35);
             AddSweep(o, 2900, 2900, 1.0, 0.6, 0.15 + 0.1 * s);
             AddNoise(o, n, 6000, true, 0.4, 0.2);
             return o; }},
    };
}

// --- Resonator pads ------------------------------------------------------------------

// The strikes that excite the resonators: short, bright at their start,
// silent after a few milliseconds.
struct Exciter {
    std::string name;
    std::function<std::vector<double>(Noise&)> make;
};

std::vector<Exciter> Exciters()
{
    return {
        // A hard mallet: a few cycles of a bright click.
        {"Mallet", [](Noise& n) {
             auto o = Frames(0.012);
             AddNoise(o, n, 3000, false, 0.0015, 1.0);
             return o; }},
        // A stick on metal: a sharper, brighter click.
        {"Stick", [](Noise& n) {
             auto o = Frames(0.008);
             AddNoise(o, n, 1500, true, 0.0008, 1.0);
             return o; }},
        // A soft beater on a skin: a longer, darker thump.
        {"Skin", [](Noise& n) {
             auto o = Frames(0.03);
             AddNoise(o, n, 900, false, 0.006, 1.0);
             return o; }},
    };
}

// How hard the strikes drive the resonators (3 by default).
constexpr double kResonatorInput = 6.0;

// A resonator pad: up to two tuned resonators (one on each of the zone's
// two chains), struck by an exciter that is both the chains' layer sample
// and each resonator's transient.
struct Resonance {
    std::string name;
    int pad;
    std::string exciter;
    double hz[2];      // 0: that chain stays silent
    double ring[2];    // seconds the resonator takes to decay
    double level[2];   // 0..1 of the chain's amplitude
    double pan;        // -1 left .. 1 right
};

// Pads 13-16 of the drum kit.
std::vector<Resonance> KitResonances()
{
    return {
        {"ResTom", 13, "Skin", {98.0, 147.0}, {0.45, 0.25}, {1.0, 0.4}, -0.25},
        {"Cowbell", 14, "Stick", {562.0, 845.0}, {0.35, 0.3}, {0.8, 0.8}, 0.35},
        {"Marimba", 15, "Mallet", {330.0, 1320.0}, {0.6, 0.15}, {1.0, 0.3}, -0.3},
        {"Bell", 16, "Stick", {587.3, 1620.9}, {1.6, 0.9}, {0.8, 0.5}, 0.3},
    };
}

// The resonator kit.
std::vector<Resonance> ResonatorKit()
{
    return {
        {"TomLow", 1, "Skin", {82.0, 123.0}, {0.5, 0.3}, {1.0, 0.4}, -0.4},
        {"TomMid", 2, "Skin", {110.0, 165.0}, {0.45, 0.25}, {1.0, 0.4}, -0.15},
        {"TomHigh", 3, "Skin", {147.0, 220.0}, {0.4, 0.2}, {1.0, 0.4}, 0.1},
        {"Cowbell", 4, "Stick", {562.0, 845.0}, {0.35, 0.3}, {0.8, 0.8}, 0.35},
        {"Bell", 5, "Stick", {587.3, 1620.9}, {1.6, 0.9}, {0.8, 0.5}, 0.3},
        {"MarimbaC", 6, "Mallet", {261.6, 1046.5}, {0.6, 0.15}, {1.0, 0.3}, -0.3},
        {"MarimbaE", 7, "Mallet", {329.6, 1318.5}, {0.55, 0.14}, {1.0, 0.3}, 0.0},
        {"MarimbaG", 8, "Mallet", {392.0, 1568.0}, {0.5, 0.13}, {1.0, 0.3}, 0.3},
    };
}

std::string MidiBytes(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& events)
{
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
    };
    std::string track;
    uint32_t now = 0;
    for (const auto& [tick, bytes] : events) {
        kivtools::AppendVariableLength(track, tick - now);
        now = tick;
        track.append(bytes.begin(), bytes.end());
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    return std::string("MThd") + be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" +
           be32(uint32_t(track.size())) + track;
}

// 15 bars of 4/4 at 120 beats a minute (30 s), 480 ticks a beat; each pad
// struck by note pad - 1 on channel 1. Strikes at every velocity layer, the
// round-robin pads struck again and again, the open hat choked by the next
// closed hat, the resonator pads among them.
std::string Groove()
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ev;
    // A note-off starts the zone's release, so the crash is held for its
    // whole ring and the open hat until the next closed hat chokes it.
    auto hit = [&](uint32_t tick, int pad, int velocity) {
        const uint32_t hold = pad == 11 ? 2880 : (pad == 7 ? 240 : 60);
        ev.push_back({tick, {0x90, uint8_t(pad - 1), uint8_t(velocity)}});
        ev.push_back({tick + hold, {0x80, uint8_t(pad - 1), 0}});
    };
    const uint32_t beat = 480, bar = 4 * beat, eighth = beat / 2;
    for (uint32_t b = 0; b < 15; ++b) {
        const uint32_t at = b * bar;
        const bool fill = b % 4 == 3;
        if (b == 0 || b == 8)
            hit(at, 11, 120);  // crash
        hit(at, 1, 118);
        hit(at + 2 * beat + eighth, 1, 90);
        if (b % 2)
            hit(at + 3 * beat + eighth, 1, 60);
        else if (b % 4 == 2)
            hit(at + 2 * beat + 3 * eighth / 2, 1, 35);  // a ghost kick
        hit(at + beat, b % 3 == 2 ? 3 : 2, 112);   // snare, a rim now and then
        if (!fill) {
            hit(at + 3 * beat, 2, 120);
            hit(at + 3 * beat + eighth + eighth / 2, 2, 40);  // ghost
        } else {
            hit(at + 3 * beat, 10, 110);
            hit(at + 3 * beat + eighth / 2, 10, 70);
            hit(at + 3 * beat + eighth, 9, 100);
            hit(at + 3 * beat + eighth + eighth / 2, 8, 120);
        }
        if (b >= 4)
            hit(at + 3 * beat, 4, 100);  // clap doubles the back beat
        for (uint32_t e = 0; e < 8; ++e) {
            const uint32_t t = at + e * eighth;
            if (b >= 8 && b < 12)
                hit(t, 12, e % 2 ? 70 : 105);            // ride section
            else if (e == 7 && b % 2 == 1)
                hit(t, 7, 100);                           // open hat, choked next
            else
                hit(t, 5, e % 2 ? 55 : 95);               // closed hat
        }
        if (b >= 8 && b < 12)
            for (uint32_t q = 0; q < 4; ++q)
                hit(at + q * beat + eighth, 6, 70);      // pedal hat under the ride
        // The resonator pads: a bell on the section starts, a cowbell
        // under the ride, a marimba figure, the resonator tom in the fills.
        if (b == 0 || b == 8)
            hit(at, 16, 100);
        if (b >= 8 && b < 12) {
            hit(at + beat + eighth, 14, 90);
            hit(at + 3 * beat + eighth, 14, 60);
        }
        if ((b >= 4 && b < 8) || b >= 12) {
            hit(at + eighth, 15, 100);
            hit(at + beat + eighth, 15, 50);
            hit(at + 2 * beat, 15, 80);
        }
        if (fill)
            hit(at + 2 * beat + eighth + eighth / 2, 13, 110);
    }
    hit(15 * bar, 11, 127);
    hit(15 * bar, 1, 127);
    hit(15 * bar, 16, 127);
    std::stable_sort(ev.begin(), ev.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return MidiBytes(ev);
}

// A mono sound to a 24-bit stereo WAV: normalised to peak, panned with
// equal power.
void WriteStereo(const fs::path& file, const std::vector<double>& mono, double peakWanted, double pan)
{
    double peak = 0.0;
    for (double x : mono)
        peak = std::max(peak, std::fabs(x));
    const double gain = peakWanted / (peak > 0.0 ? peak : 1.0);
    const double left = gain * std::cos((pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
    const double right = gain * std::sin((pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
    std::vector<std::vector<float>> stereo(2, std::vector<float>(mono.size()));
    for (size_t i = 0; i < mono.size(); ++i) {
        stereo[0][i] = float(std::clamp(mono[i] * left, -0.98, 0.98));
        stereo[1][i] = float(std::clamp(mono[i] * right, -0.98, 0.98));
    }
    std::string error;
    if (!kivhost::WriteWav(file.string(), stereo, kRate, kivhost::WavFormat::Pcm24, error))
        throw std::runtime_error(error);
}

// One instrument of one articulation, layer and region holding zones.
std::unique_ptr<corvane::Instrument> NewInstrument(const std::string& name, corvane::Region*& region)
{
    auto inst = std::make_unique<corvane::Instrument>();
    inst->name = name;
    auto* art = new corvane::Articulation;
    inst->articulations.push_back(art);
    auto* layer = new corvane::Layer;
    art->layers.push_back(layer);
    region = new corvane::Region;
    layer->regions.push_back(region);
    return inst;
}

// synthType: 0 sample zones only, 1 resonator zones only, 2 both. The file
// also says which effects of the chain play with the instrument (loading it
// switches the others off): the reverb and the equalizer, at the settings
// the effects in the slots start with; chorus and delay off.
void SaveInstrument(std::unique_ptr<corvane::Instrument> inst, const fs::path& file, int synthType)
{
    using ID = corvane::VelmoraEffects::EFFECT_ID;
    corvane::EffectsMixer chain(2, kRate);
    for (ID id : {ID::Chorus, ID::Delay, ID::Reverb, ID::Equalizer}) {
        auto record = std::make_unique<corvane::Effect>(id, std::string(), kRate, 2, std::string());
        record->SetEnabled(id == ID::Reverb || id == ID::Equalizer);
        chain.effects.push_back(record.release());
    }
    inst->SetEffectsMixer(&chain);
    corvane::InstrumentEntry entry(nullptr);
    entry.location = velmora::InstrumentLocation(0);
    entry.SetInstrument(inst.release());
    const std::string path = file.string();
    corvane::QRVFileWriter writer(&entry, path.c_str(), nullptr, nullptr, synthType);
    writer.WriteToFile();
}

// The drum kit's sample zones: a zone per sound, velocity layer and
// variant. A sound's variants form a round-robin group of their own (the
// group is the pad), stepping up on every strike of the pad.
void AddSampleZones(corvane::Region& region, const fs::path& samples)
{
    uint32_t seed = 1;
    for (const Sound& sound : Kit()) {
        for (int v = 0; v < kLayers; ++v) {
            const double strength = double(v + 1) / kLayers;
            for (int variant = 0; variant < sound.variants; ++variant) {
                Noise noise(seed++);
                std::vector<double> mono =
                    sound.make(strength, variant == 0 ? 1.0 : kVariantTune, noise);
                Shape(mono);
                std::string name = sound.name + "_v" + std::to_string(v + 1);
                if (sound.variants > 1)
                    name += "_rr" + std::to_string(variant + 1);
                const fs::path file = samples / (name + ".wav");
                WriteStereo(file, mono, 0.3 + 0.6 * strength, sound.pan);

                auto* zone = new corvane::SamplerZone();
                zone->keyLow = zone->keyHigh = 23 + sound.pad;
                zone->velocityLow = v * 128 / kLayers;
                zone->velocityHigh = (v + 1) * 128 / kLayers - 1;
                zone->exclusiveGroup = sound.group;
                if (sound.variants > 1) {
                    zone->triggerWord = corvane::Trigger::kUp;
                    zone->triggerGroup = sound.pad;
                    zone->triggerMember = variant;
                }
                auto* data = new corvane::SampleData(true);
                const int frames = int(mono.size());
                data->name = file.string();
                data->filePath = file.string();
                data->frameCount = frames;
                data->fileFrameCount = frames;
                data->SetSampleRate(kRate);
                data->fileSampleRate = kRate;
                data->channels = 2;
                data->bitsPerSample = 24;
                zone->sample.SetSampleData(data);
                zone->sample.rootKey = 23 + sound.pad;
                zone->sample.start = 0;
                zone->sample.end = frames - 1;
                region.AddZone(zone);
            }
        }
    }
}

// Writes the exciters under samples; their frame counts by name.
std::map<std::string, int> WriteExciters(const fs::path& samples)
{
    std::map<std::string, int> frames;
    uint32_t seed = 1000;
    for (const Exciter& e : Exciters()) {
        Noise noise(seed++);
        std::vector<double> mono = e.make(noise);
        // Faded in over a third of a millisecond and out at the end: the
        // strike starts and ends without a step.
        const size_t in = 16, tail = std::min<size_t>(mono.size() / 4, 48);
        for (size_t i = 0; i < in && i < mono.size(); ++i)
            mono[i] *= double(i + 1) / double(in + 1);
        for (size_t i = 0; i < tail; ++i)
            mono[mono.size() - 1 - i] *= double(i) / double(tail);
        WriteStereo(samples / (e.name + ".wav"), mono, 0.9, 0.0);
        frames[e.name] = int(mono.size());
    }
    return frames;
}

// Sample data named relative to the content folder, read into memory.
corvane::SampleData* ContentData(const std::string& path, int frames)
{
    auto* d = new corvane::SampleData(false);
    d->name = path;
    d->filePath = path;
    d->frameCount = frames;
    d->fileFrameCount = frames;
    d->SetSampleRate(kRate);
    d->fileSampleRate = kRate;
    d->channels = 2;
    d->bitsPerSample = 24;
    return d;
}

// Resonator tuning. With the zone's key tracking Z (cents over 128 keys,
// whole hundreds), a zone on key k sounds (k - 81) x Z / 128 cents from
// A 440; each chain adds its resonator's octave setting t (8..127: (t - 63)
// steps of 1200 / 64 cents) and the chain's layer tune (at most an octave
// either way, whole cents).
struct ChainTuning {
    int octaveSetting = 63;
    int coarse = 0;  // semitones
    int fine = 0;    // cents
};

void TuneZone(corvane::TavelinZone& z, int key, const double (&hz)[2])
{
    double lowest = 1e9;
    for (double f : hz)
        if (f > 0.0)
            lowest = std::min(lowest, 1200.0 * std::log2(f / 440.0));
    // Key tracking only to reach below what the chains can: the lowest
    // chain then sits about 1000 cents under the tracked pitch.
    int z100 = 0;
    if (lowest < -2200.0)
        z100 = int(std::lround(-(lowest + 1000.0) * 128.0 / double(81 - key) / 100.0));
    const int zc = z100 * 100;
    z.zonePitch = zc * 65536;
    const double shift = double(key - 81) * zc / 128.0;
    for (int chain = 0; chain < 2; ++chain) {
        if (hz[chain] <= 0.0)
            continue;
        const double rest = 1200.0 * std::log2(hz[chain] / 440.0) - shift;
        ChainTuning t;
        t.octaveSetting = std::clamp(63 + int(std::lround(rest / 18.75)), 8, 127);
        const long cents = std::lround(rest - (t.octaveSetting - 63) * 18.75);
        if (std::labs(cents) > 1200)
            throw std::runtime_error("a resonator at " + std::to_string(hz[chain]) + " Hz is out of reach");
        t.coarse = int(cents / 100);
        t.fine = int(cents - 100 * t.coarse);
        z.SetPFiltParam(3 * chain, 155, t.octaveSetting);
        z.SetParamValue(chain == 0 ? 185 : 187, t.coarse);
        z.SetParamValue(chain == 0 ? 186 : 188, t.fine);
    }
}

// A resonator zone: each chain's exciter as its layer sample and as its
// resonator's transient; the resonator on the chain's first channel, the
// other channels passing it on. Velocity sets the strike's strength; the
// amplitude envelope decays to silence, so the voice ends by itself.
corvane::TavelinZone* MakeResonatorZone(const Resonance& r, const std::map<std::string, int>& exciters)
{
    const std::string path = "DemoResonators/" + r.exciter + ".wav";
    const int frames = exciters.at(r.exciter);
    auto* z = new corvane::TavelinZone();
    z->keyLow = z->keyHigh = 23 + r.pad;
    z->velocityLow = 0;
    z->velocityHigh = 127;
    for (int c = 0; c < corvane::TavelinZone::kNumChannels; ++c)
        z->SetPFiltParam(c, 173, 1);  // passes on
    for (int chain = 0; chain < 2; ++chain) {
        corvane::SamplerZone& layer = *z->layers[size_t(chain)];
        layer.envelopes[corvane::SamplerZone::kAmpEnv].enabled = false;
        if (r.hz[chain] <= 0.0)
            continue;
        z->SetSampleData(chain, ContentData(path, frames));
        layer.sample.end = frames - 1;
        const int c = 3 * chain;
        z->SetPFiltParam(c, 177, 2);                     // a tuned resonator
        z->SetPFiltParam(c, 172, 0.9);                   // narrow: it rings
        z->SetPFiltParam(c, 109, 0.0);                   // attack
        z->SetPFiltParam(c, 111, r.ring[chain]);         // decay
        z->SetPFiltParam(c, 112, 0.0);                   // to silence
        z->SetPFiltParam(c, 113, 0.05);                  // release
        z->SetPFiltParam(c, 107, 10000.0 * r.level[chain]);  // envelope depth (100 x 100 % full)
        z->SetPFiltParam(c, 105, 1.0);                   // transient follows velocity
        z->SetPFiltParam(c, 204, 30.0);                  // transient level
        z->SetPFiltParam(c, 205, kResonatorInput);       // input gain
        auto* t = new corvane::TavelinTransient();
        t->SetSampleData(ContentData(path, frames));
        z->params[size_t(c)]->transients.push_back(t);
    }
    z->SetParamValue(88, 50.0 * r.pan);  // both layers' pan, percent
    z->SetParamValue(181, 100.0);  // velocity sensitivity, chain A
    z->SetParamValue(183, 100.0);  // chain B
    TuneZone(*z, 23 + r.pad, r.hz);
    return z;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demokit OUTDIR\n");
        return 2;
    }
    try {
        const fs::path out = fs::absolute(argv[1]);
        const fs::path samples = out / "Samples" / "DemoKit";
        const fs::path strikes = out / "Samples" / "DemoResonators";
        fs::create_directories(samples);
        fs::create_directories(strikes);
        const std::map<std::string, int> exciters = WriteExciters(strikes);

        corvane::Region* region = nullptr;
        auto kit = NewInstrument("Demo Kit", region);
        AddSampleZones(*region, samples);
        for (const Resonance& r : KitResonances())
            region->AddZone(MakeResonatorZone(r, exciters));
        SaveInstrument(std::move(kit), out / "DemoKit.qrv", 2);

        auto resonators = NewInstrument("Demo Resonators", region);
        for (const Resonance& r : ResonatorKit())
            region->AddZone(MakeResonatorZone(r, exciters));
        SaveInstrument(std::move(resonators), out / "DemoResonators.qrv", 1);

        const std::string groove = Groove();
        std::ofstream midi(out / "DemoGroove.mid", std::ios::binary | std::ios::trunc);
        midi.write(groove.data(), std::streamsize(groove.size()));
        midi.close();
        if (!midi) {
            std::fprintf(stderr, "demokit: cannot write the groove\n");
            return 1;
        }
        std::printf("demo kits: %s, %s\ngroove: %s\n", (out / "DemoKit.qrv").c_str(),
                    (out / "DemoResonators.qrv").c_str(), (out / "DemoGroove.mid").c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demokit: %s\n", e.what());
        return 1;
    }
    return 0;
}
