// peerkit: makes an instrument file over the peer drum kit's 16 WAVs, for
// the speed comparison with other drum samplers (bench/peer/run).
//   peerkit SAMPLES OUT.qrv [--filter]
// SAMPLES holds kick.wav, snare.wav, hat.wav, ohat.wav and tom0.wav ..
// tom11.wav. The instrument has one sample zone per sound (no velocity
// layers, the whole velocity range), on the note its pad plays. The kit's
// MIDI files strike notes 36-51; host note k strikes pad k + 1, which plays
// note k + 24, so the zones sit on notes 60-75. The zones stream their WAVs
// from disk by their full paths. Without --filter every zone's filter is
// bypassed; with it every voice runs a resonant 4-pole low-pass.
#include "engine/dsp/Filter.h"
#include "engine/model/QRVFile.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/sampler/WaveFileReader.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The kit's MIDI map: host note and sound.
constexpr std::pair<int, const char*> kMap[] = {
    {36, "kick"}, {38, "snare"}, {42, "hat"},   {46, "ohat"},  {37, "tom0"},  {39, "tom1"},
    {40, "tom2"}, {41, "tom3"},  {43, "tom4"},  {44, "tom5"},  {45, "tom6"},  {47, "tom7"},
    {48, "tom8"}, {49, "tom9"},  {50, "tom10"}, {51, "tom11"},
};

// Host note k strikes pad k + 1; pad n plays note 23 + n.
constexpr int PlayedNote(int hostNote) { return hostNote + 24; }

} // namespace

int main(int argc, char** argv)
{
    const bool filter = argc == 4 && std::strcmp(argv[3], "--filter") == 0;
    if (argc != 3 && !filter) {
        std::fprintf(stderr, "usage: peerkit SAMPLES OUT.qrv [--filter]\n");
        return 2;
    }
    try {
        const fs::path samples = fs::absolute(argv[1]);
        const fs::path out = fs::absolute(argv[2]);

        auto inst = std::make_unique<corvane::Instrument>();
        inst->name = filter ? "Peer Kit (filters)" : "Peer Kit";
        auto* art = new corvane::Articulation;
        auto* layer = new corvane::Layer;
        auto* region = new corvane::Region;
        layer->regions.push_back(region);
        art->layers.push_back(layer);
        inst->articulations.push_back(art);

        for (const auto& [hostNote, sound] : kMap) {
            const std::string file = (samples / (std::string(sound) + ".wav")).string();
            corvane::WaveFileReader reader(file.c_str());
            const long long frames = reader.GetNumSamples();
            const int rate = int(reader.GetSampleRate());
            const int channels = reader.GetNumChannels();
            if (frames <= 0 || rate <= 0 || (channels != 1 && channels != 2)) {
                std::fprintf(stderr, "peerkit: %s: no usable audio\n", file.c_str());
                return 1;
            }
            const int key = PlayedNote(hostNote);
            auto* zone = new corvane::SamplerZone();
            zone->keyLow = zone->keyHigh = key;
            zone->velocityLow = 0;
            zone->velocityHigh = 127;
            if (filter) {
                zone->filterType = corvane::Filter::kLoPass4Pole;
                zone->filterFrequency = 6000.0f;
                zone->filterResonance = 6.0f;
            }
            auto* data = new corvane::SampleData(true);
            data->name = file;
            data->filePath = file;
            data->frameCount = frames;
            data->fileFrameCount = frames;
            data->SetSampleRate(rate);
            data->fileSampleRate = rate;
            data->channels = channels;
            data->bitsPerSample = reader.GetBitsPerSample();
            zone->sample.SetSampleData(data);
            zone->sample.rootKey = key;
            zone->sample.start = 0;
            zone->sample.end = frames - 1;
            region->AddZone(zone);
        }
        corvane::InstrumentEntry entry(nullptr);
        entry.location = velmora::InstrumentLocation(0);
        entry.SetInstrument(inst.release());
        const std::string qrv = out.string();
        corvane::QRVFileWriter writer(&entry, qrv.c_str(), nullptr, nullptr, 0);
        writer.WriteToFile();
        std::printf("peer kit: %s\n", qrv.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peerkit: %s\n", e.what());
        return 1;
    }
    return 0;
}
