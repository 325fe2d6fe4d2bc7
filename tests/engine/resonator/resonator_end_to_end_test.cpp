// End to end: a resonator instrument built in memory with layer and
// transient WAV files written here, saved as an instrument file, loaded
// back through the registry, struck through the MIDI parser. The output
// rings at the resonator's pitch, decays after the note-off, and the voice
// frees itself.
#include "engine/resonator/resonator_fixtures.h"

#include "engine/model/QRVFile.h"
#include "engine/midi/MidiMessage.h"
#include "engine/midi/MidiParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace corvane;
using namespace kivtest;

// A short decaying click: the excitation.
std::string ClickBytes(int frames, int rate)
{
    std::string pcm;
    for (int i = 0; i < frames; ++i) {
        const double v = (i % 2 ? -1.0 : 1.0) * std::exp(-i / 20.0) * 20000.0;
        const int16_t s = int16_t(v);
        pcm += char(s & 0xFF);
        pcm += char((s >> 8) & 0xFF);
    }
    return WavBuilder().Chunk("fmt ", FmtBody(1, rate, 16)).Chunk("data", pcm).Bytes();
}

struct EndToEndCase {
    int rate;
    int key;
};

class ResonatorEndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(ResonatorEndToEnd, SavedLoadedAndStruckItRingsDecaysAndEnds)
{
    const EndToEndCase c = GetParam();
    TempDir dir;
    dir.Write("click.wav", ClickBytes(200, 44100));
    dir.Write("trans.wav", ClickBytes(64, 44100));

    // Built in memory and saved.
    const std::string file = dir.File("ring.qrv");
    {
        auto inst = MakePlayInstrument({[] {
            TavelinZone* z = MakeResonatorZone("", "", 2);
            z->SetSampleData(0, NamedData("click.wav", 200));
            z->SetPFiltParam(3, 177, 0);
            z->SetPFiltParam(0, 113, 0.02);  // release
            z->SetPFiltParam(0, 204, 30);    // transient level
            AddTransientNamed(*z, 0, "trans.wav");
            return z;
        }()});
        InstrumentEntry entry;
        entry.name = "ring";
        entry.location = velmora::InstrumentLocation(3u);
        entry.instrument = inst.get();
        ++inst->refCount;
        QRVFileWriter writer(&entry, file.c_str(), nullptr, nullptr, 1);
        writer.WriteToFile();
        --inst->refCount;
        entry.instrument = nullptr;
    }

    // Loaded through the registry by a resonator synth of the engine.
    SynthEngine engine(c.rate, 0.010);
    InstrumentManager manager(engine.effectsMixer);
    QRVInstrumentLoader loader(&manager, file.c_str(), nullptr);
    ASSERT_EQ(manager.entries.size(), 1u);
    TavelinSynth* synth = CreateTavelinSynth(engine, &manager, dir.path.string() + "/", c.rate, 8, 16);
    MidiParser parser;
    parser.synths.push_back(synth);
    parser.ProcessMessage(MakeMidiMessage(0xC0, 3, 0), 0);
    ASSERT_NE(synth->channels[0].instrument, nullptr);
    const auto zones = SamplerRig::PlayZonesOf(synth->channels[0].instrument);
    ASSERT_EQ(zones.size(), 1u);
    auto* zone = dynamic_cast<TavelinZone*>(zones[0]);
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(zone->GetSampleData(0), nullptr);
    EXPECT_TRUE(zone->GetSampleData(0)->IsDataLoaded());
    EXPECT_TRUE(zone->params[0]->transients.at(0)->sampleData->IsDataLoaded());

    parser.ProcessMessage(MakeMidiMessage(0x90, uint8_t(c.key), 100), 0);
    ASSERT_EQ(synth->activeVoices.size(), 1u);
    std::vector<float> left, right;
    auto render = [&](int frames) {
        while (frames > 0) {
            const int n = std::min(frames, 500);
            const size_t at = left.size();
            left.resize(at + size_t(n));
            right.resize(at + size_t(n));
            float* outs[2] = {left.data() + at, right.data() + at};
            engine.Render(outs, n, 2);
            frames -= n;
        }
    };
    render(c.rate / 2);

    // The resonator's pitch from the zone's formulas: the key less the zone
    // pitch's octave, then two octaves below (the default tuning offset),
    // plus the velocity term's 128 / 32768 octave.
    const double octaves = (c.key - 69) / 12.0 - 2.0 + 128.0 / 32768.0;
    const double expected = 440.0 * std::exp2(octaves);
    const double measured = AutocorrelationFrequency(left, size_t(c.rate / 10), size_t(c.rate / 2), c.rate);
    EXPECT_NEAR(measured, expected, expected * 0.01);
    const double ringing = Rms(left, size_t(c.rate / 10), size_t(c.rate / 5));
    EXPECT_GT(ringing, 1e-4);

    parser.ProcessMessage(MakeMidiMessage(0x80, uint8_t(c.key), 0), 0);
    render(c.rate / 2);
    const size_t offAt = size_t(c.rate / 2);
    EXPECT_LT(Rms(left, offAt + size_t(c.rate / 4), offAt + size_t(c.rate / 2)), ringing * 0.01);
    EXPECT_TRUE(synth->activeVoices.empty());
    EXPECT_EQ(synth->freeVoices.size(), 8u);

    engine.DestroySynth(synth);
}

INSTANTIATE_TEST_SUITE_P(Notes, ResonatorEndToEnd,
                         ::testing::Values(EndToEndCase{44100, 93}, EndToEndCase{44100, 81},
                                           EndToEndCase{96000, 93}));

} // namespace
