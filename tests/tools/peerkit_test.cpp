// The peer kit maker: its instrument over the kit's 16 WAVs, played through
// our bundle by the kit's MIDI notes, sounds each note's own WAV, with the
// filter bypassed or, asked for, on.
#include "plugin/instrument_test_support.h"
#include "tools/kivhost/WavWriter.h"
#include "tools/kivhost_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace kivtest;

namespace {

// The kit's MIDI map, as the peer kit's midimap.xml has it.
const std::vector<std::pair<int, std::string>> kMap = {
    {36, "kick"}, {38, "snare"}, {42, "hat"},   {46, "ohat"},  {37, "tom0"},  {39, "tom1"},
    {40, "tom2"}, {41, "tom3"},  {43, "tom4"},  {44, "tom5"},  {45, "tom6"},  {47, "tom7"},
    {48, "tom8"}, {49, "tom9"},  {50, "tom10"}, {51, "tom11"},
};

constexpr int kRate = 44100;
constexpr uint32_t kTicksApart = 240;  // 0.25 s at 120 beats a minute

// Each sound a steady level of its own (0.02 x its place in the map + 1),
// 0.1 s long, so a render shows which WAV a note played.
double Level(size_t place) { return 0.02 * double(place + 1); }

class PeerKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path samples = world.scratch.root / "kit" / "samples";
        fs::create_directories(samples);
        for (size_t i = 0; i < kMap.size(); ++i) {
            const std::vector<float> steady(size_t(kRate / 10), float(Level(i)));
            std::string error;
            ASSERT_TRUE(kivhost::WriteWav((samples / (kMap[i].second + ".wav")).string(), {steady, steady},
                                          kRate, kivhost::WavFormat::Pcm24, error))
                << error;
        }
        folder = world.scratch.root / "peer";
        fs::create_directories(folder / "Samples");
        world.WriteConfig((folder / "Samples").string());
        sampleFolder = samples.string();
    }
    // Makes the instrument (with the given peerkit flags) and renders every
    // note of the map, kTicksApart apart, on channel 10 as the kit's files do.
    Wav Render(const std::string& flags)
    {
        const std::string make = "'" PEERKIT_EXE "' '" + sampleFolder + "' '" + (folder / "Peer.qrv").string() +
                                 "' " + flags + " > /dev/null";
        EXPECT_EQ(std::system(make.c_str()), 0);
        std::string events;
        uint32_t now = 0;
        for (size_t i = 0; i < kMap.size(); ++i) {
            const uint32_t tick = uint32_t(i) * kTicksApart;
            events += smf::Ev(tick - now, {0x99, kMap[i].first, 127}) + smf::Ev(60, {0x89, kMap[i].first, 0});
            now = tick + 60;
        }
        smf::TempFolder temp;
        const std::string midi =
            temp.Write("map.mid", smf::Header(0, 1, 480) + smf::Track(events + smf::EndOfTrack()));
        const std::string wav = (temp.path() / "map.wav").string();
        std::string out;
        EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + midi + "' --out '" + wav +
                                 "' --float --tail 0.3",
                             &out),
                  0)
            << out;
        return ReadWav(wav);
    }
    // The left level 0.05 s into note i.
    static double LevelOf(const Wav& w, size_t i)
    {
        const size_t at = size_t((double(i) * 0.25 + 0.05) * kRate);
        return at < w.left.size() ? double(w.left[at]) : -1.0;
    }

    InstrumentWorld world;
    fs::path folder;
    std::string sampleFolder;
};

TEST_F(PeerKit, EveryNoteOfTheMapPlaysItsOwnWav)
{
    const Wav w = Render("");
    ASSERT_EQ(w.rate, kRate);
    const double first = LevelOf(w, 0);
    ASSERT_GT(first, 0.0);
    // The same gain for every zone: each level in proportion to its WAV's.
    for (size_t i = 0; i < kMap.size(); ++i) {
        SCOPED_TRACE(kMap[i].second);
        EXPECT_NEAR(LevelOf(w, i) / first, Level(i) / Level(0), 1e-3);
        // Its 0.1 s are over before the next note.
        EXPECT_NEAR(w.left[size_t((double(i) * 0.25 + 0.2) * kRate)], 0.0, 1e-6);
    }
}

TEST_F(PeerKit, TheFilterFlagPutsEveryVoiceThroughTheFilter)
{
    const Wav plain = Render("");
    const Wav filtered = Render("--filter");
    ASSERT_EQ(plain.left.size(), filtered.left.size());
    // A steady level passes a low-pass once it has settled; its start does
    // not come out as it went in.
    for (size_t i = 0; i < kMap.size(); ++i) {
        SCOPED_TRACE(kMap[i].second);
        const size_t onset = size_t(FirstAbove(std::vector<float>(plain.left.begin() + long(double(i) * 0.25 * kRate),
                                                                  plain.left.end()),
                                               0.0f)) +
                             size_t(double(i) * 0.25 * kRate);
        double difference = 0.0;
        for (size_t k = onset; k < onset + 64; ++k)
            difference = std::max(difference, std::fabs(double(plain.left[k]) - double(filtered.left[k])));
        EXPECT_GT(difference, 1e-3);
        EXPECT_NEAR(LevelOf(filtered, i), LevelOf(plain, i), 0.05 * LevelOf(plain, i));
    }
    const std::string bad = "'" PEERKIT_EXE "' '" + sampleFolder + "' '" + (folder / "x.qrv").string() +
                            "' --filters > /dev/null 2>&1";
    EXPECT_NE(std::system(bad.c_str()), 0);
    const std::string missing = "'" PEERKIT_EXE "' '" + (folder / "none").string() + "' '" +
                                (folder / "x.qrv").string() + "' > /dev/null 2>&1";
    EXPECT_NE(std::system(missing.c_str()), 0);
}

} // namespace
