// demokit: makes the demo drum kit by synthesis (nothing recorded) and a
// demo groove that plays it.
//   demokit OUTDIR
// writes OUTDIR/Samples/DemoKit/<sound>_v<layer>.wav (24-bit stereo),
// OUTDIR/DemoKit.qrv (one sample zone per sound and velocity layer, on the
// note the sound's pad plays) and OUTDIR/DemoGroove.mid (about 30 s at 120
// beats a minute, striking every pad).
//
// Pads: pad n plays note 23 + n and is struck by host note n - 1, so the
// kit's zones sit on notes 24.. and the groove plays notes 0...
#include "engine/io/QRVFile.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "tools/kivhost/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
using Voice = std::function<std::vector<double>(double strength, Noise& noise)>;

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
    Voice make;
};

std::vector<Sound> Kit()
{
    return {
        {"Kick", 1, 0.0, 0, [](double s, Noise& n) {
             auto o = Frames(0.6);
             AddSweep(o, 120 + 80 * s, 48, 0.035, 0.25 + 0.1 * s, 0.9);
             AddNoise(o, n, 3000, true, 0.004, 0.3 * s);
             return o; }},
        {"Snare", 2, 0.05, 0, [](double s, Noise& n) {
             auto o = Frames(0.45);
             AddSweep(o, 240, 185, 0.02, 0.07, 0.5);
             AddNoise(o, n, 1500 + 2500 * s, true, 0.09 + 0.05 * s, 0.7);
             return o; }},
        {"Rim", 3, 0.1, 0, [](double s, Noise& n) {
             auto o = Frames(0.12);
             AddSweep(o, 1700, 1650, 0.01, 0.012, 0.6);
             AddSweep(o, 820, 800, 0.01, 0.02, 0.4);
             AddNoise(o, n, 2000, true, 0.005, 0.4 * s);
             return o; }},
        {"Clap", 4, -0.1, 0, [](double s, Noise& n) {
             auto o = Frames(0.4);
             for (int k = 0; k < 3; ++k)
                 AddNoise(o, n, 1200, true, 0.006, 0.6, 0.011 * k);
             AddNoise(o, n, 1000 + 1000 * s, true, 0.08, 0.5, 0.033);
             return o; }},
        {"HatClosed", 5, 0.3, kHatGroup, [](double s, Noise& n) {
             auto o = Frames(0.15);
             AddNoise(o, n, 7000, true, 0.025 + 0.015 * s, 0.8);
             AddMetal(o, 410, 0.03, 0.15);
             return o; }},
        {"HatPedal", 6, 0.3, kHatGroup, [](double, Noise& n) {
             auto o = Frames(0.2);
             AddNoise(o, n, 5000, true, 0.045, 0.6);
             AddMetal(o, 390, 0.04, 0.1);
             return o; }},
        {"HatOpen", 7, 0.3, kHatGroup, [](double s, Noise& n) {
             auto o = Frames(1.2);
             AddNoise(o, n, 6500, true, 0.3 + 0.2 * s, 0.6);
             AddMetal(o, 410, 0.35, 0.15);
             return o; }},
        {"TomLow", 8, -0.35, 0, [](double s, Noise& n) {
             auto o = Frames(0.9);
             AddSweep(o, 115 + 20 * s, 88, 0.08, 0.3, 0.8);
             AddNoise(o, n, 400, false, 0.02, 0.3 * s);
             return o; }},
        {"TomMid", 9, -0.1, 0, [](double s, Noise& n) {
             auto o = Frames(0.8);
             AddSweep(o, 160 + 25 * s, 125, 0.07, 0.26, 0.8);
             AddNoise(o, n, 500, false, 0.02, 0.3 * s);
             return o; }},
        {"TomHigh", 10, 0.15, 0, [](double s, Noise& n) {
             auto o = Frames(0.7);
             AddSweep(o, 220 + 30 * s, 175, 0.06, 0.22, 0.8);
             AddNoise(o, n, 600, false, 0.02, 0.3 * s);
             return o; }},
        {"Crash", 11, -0.4, 0, [](double s, Noise& n) {
             auto o = Frames(3.0);
             AddNoise(o, n, 4000, true, 0.9 + 0.6 * s, 0.5);
             AddMetal(o, 510, 0.8, 0.25);
             return o; }},
        {"Ride", 12, 0.45, 0, [](double s, Noise& n) {
             auto o = Frames(2.5);
             AddMetal(o, 620, 1.0, 0.35);
             AddSweep(o, 2900, 2900, 1.0, 0.6, 0.15 + 0.1 * s);
             AddNoise(o, n, 6000, true, 0.4, 0.2);
             return o; }},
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
        uint32_t delta = tick - now;
        now = tick;
        std::string v(1, char(delta & 0x7F));
        while (delta >>= 7)
            v.insert(v.begin(), char(0x80 | (delta & 0x7F)));
        track += v;
        track.append(bytes.begin(), bytes.end());
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    return std::string("MThd") + be32(6) + std::string("\x00\x00\x00\x01\x01\xE0", 6) + "MTrk" +
           be32(uint32_t(track.size())) + track;
}

// 15 bars of 4/4 at 120 beats a minute (30 s), 480 ticks a beat; each pad
// struck by note pad - 1 on channel 1.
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
    }
    hit(15 * bar, 11, 127);
    hit(15 * bar, 1, 127);
    std::stable_sort(ev.begin(), ev.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return MidiBytes(ev);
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
        fs::create_directories(samples);

        auto inst = std::make_unique<corvane::Instrument>();
        inst->name = "Demo Kit";
        auto* art = new corvane::Articulation;
        auto* layer = new corvane::Layer;
        auto* region = new corvane::Region;
        layer->regions.push_back(region);
        art->layers.push_back(layer);
        inst->articulations.push_back(art);

        uint32_t seed = 1;
        for (const Sound& sound : Kit()) {
            for (int v = 0; v < kLayers; ++v) {
                const double strength = double(v + 1) / kLayers;
                Noise noise(seed++);
                std::vector<double> mono = sound.make(strength, noise);
                Shape(mono);
                double peak = 0.0;
                for (double x : mono)
                    peak = std::max(peak, std::fabs(x));
                const double gain = (0.3 + 0.6 * strength) / (peak > 0.0 ? peak : 1.0);
                const double left = gain * std::cos((sound.pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
                const double right = gain * std::sin((sound.pan + 1.0) * kPi / 4.0) * std::sqrt(2.0);
                std::vector<std::vector<float>> stereo(2, std::vector<float>(mono.size()));
                for (size_t i = 0; i < mono.size(); ++i) {
                    stereo[0][i] = float(std::clamp(mono[i] * left, -0.98, 0.98));
                    stereo[1][i] = float(std::clamp(mono[i] * right, -0.98, 0.98));
                }
                const std::string file =
                    (samples / (sound.name + "_v" + std::to_string(v + 1) + ".wav")).string();
                std::string error;
                if (!kivhost::WriteWav(file, stereo, kRate, kivhost::WavFormat::Pcm24, error)) {
                    std::fprintf(stderr, "demokit: %s\n", error.c_str());
                    return 1;
                }
                auto* zone = new corvane::SamplerZone();
                zone->keyLow = zone->keyHigh = 23 + sound.pad;
                zone->velocityLow = v * 128 / kLayers;
                zone->velocityHigh = (v + 1) * 128 / kLayers - 1;
                zone->exclusiveGroup = sound.group;
                auto* data = new corvane::SampleData(true);
                const int frames = int(mono.size());
                data->name = file;
                data->filePath = file;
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
                region->AddZone(zone);
            }
        }
        corvane::InstrumentEntry entry(nullptr);
        entry.location = velmora::InstrumentLocation(0);
        entry.SetInstrument(inst.release());
        const std::string qrv = (out / "DemoKit.qrv").string();
        corvane::QRVFileWriter writer(&entry, qrv.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();

        const std::string groove = Groove();
        std::ofstream midi(out / "DemoGroove.mid", std::ios::binary | std::ios::trunc);
        midi.write(groove.data(), std::streamsize(groove.size()));
        midi.close();
        if (!midi) {
            std::fprintf(stderr, "demokit: cannot write the groove\n");
            return 1;
        }
        std::printf("demo kit: %s\ngroove: %s\n", qrv.c_str(), (out / "DemoGroove.mid").c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demokit: %s\n", e.what());
        return 1;
    }
    return 0;
}
