// The demo kit maker: its WAVs, its instrument through our bundle (every pad
// sounds, the closed hat chokes the open one) and a groove that strikes every
// pad.
#include "engine/midi/MidiEventList.h"
#include "plugin/instrument_test_support.h"
#include "tools/kivhost_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace kivtest;

namespace {

constexpr int kPads = 12;

class DemoKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = world.scratch.root / "demo";
        const std::string command = "'" DEMOKIT_EXE "' '" + demo.string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        world.WriteConfig((demo / "Samples").string());
    }
    // Renders notes (host note, tick) at velocity 100 through the bundle.
    Wav Render(const std::vector<std::pair<int, uint32_t>>& notes)
    {
        std::string events;
        uint32_t now = 0;
        for (auto [note, tick] : notes) {
            events += smf::Ev(tick - now, {0x90, note, 100}) + smf::Ev(10, {0x80, note, 0});
            now = tick + 10;
        }
        smf::TempFolder folder;
        const std::string midi = folder.Write(
            "notes.mid", smf::Header(0, 1, 480) + smf::Track(events + smf::EndOfTrack()));
        const std::string wav = (folder.path() / "notes.wav").string();
        std::string out;
        EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + midi + "' --out '" + wav +
                                 "' --rate 48000 --tail 1.5",
                             &out),
                  0)
            << out;
        return ReadWav(wav);
    }
    static double Peak(const Wav& w, double from, double to)
    {
        double peak = 0.0;
        for (size_t i = size_t(from * 48000); i < size_t(to * 48000) && i < w.left.size(); ++i)
            peak = std::max({peak, double(std::fabs(w.left[i])), double(std::fabs(w.right[i]))});
        return peak;
    }

    InstrumentWorld world;
    fs::path demo;
};

TEST_F(DemoKit, WritesTwentyFourBitStereoLayersForEveryPad)
{
    int files = 0;
    for (const auto& entry : fs::directory_iterator(demo / "Samples" / "DemoKit")) {
        const Wav w = ReadWav(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(w.format, 1);
        EXPECT_EQ(w.bits, 24);
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, 48000);
        ASSERT_FALSE(w.left.empty());
        EXPECT_GT(Peak(w, 0, 10), 0.1);
        EXPECT_LT(Peak(w, 0, 10), 1.0);
        // Faded to silence: no click when it ends.
        EXPECT_LT(std::fabs(w.left.back()), 1e-3);
        ++files;
    }
    EXPECT_EQ(files, kPads * 3);
    EXPECT_TRUE(fs::exists(demo / "DemoKit.qrv"));
}

TEST_F(DemoKit, EveryPadSoundsThroughTheBundle)
{
    std::vector<std::pair<int, uint32_t>> notes;
    for (int pad = 1; pad <= kPads; ++pad)
        notes.push_back({pad - 1, uint32_t(pad) * 960});  // one a second
    const Wav w = Render(notes);
    ASSERT_FALSE(w.left.empty());
    EXPECT_EQ(Peak(w, 0.0, 0.999), 0.0);  // nothing before the first strike
    for (int pad = 1; pad <= kPads; ++pad) {
        SCOPED_TRACE(pad);
        // Louder just after its strike than the ring of the pads before it.
        EXPECT_GT(Peak(w, pad, pad + 0.1), 0.05);
        EXPECT_GT(Peak(w, pad, pad + 0.1), 1.5 * Peak(w, pad - 0.05, pad - 0.001));
    }
}

TEST_F(DemoKit, TheClosedHatChokesTheOpenHat)
{
    const Wav open = Render({{6, 0}});
    const Wav choked = Render({{6, 0}, {4, 240}});  // closed hat a quarter second later
    ASSERT_FALSE(open.left.empty());
    ASSERT_FALSE(choked.left.empty());
    EXPECT_GT(Peak(open, 0.6, 0.9), 0.02);
    EXPECT_LT(Peak(choked, 0.6, 0.9), Peak(open, 0.6, 0.9) / 10.0);
}

TEST_F(DemoKit, TheGrooveStrikesEveryPadForAboutThirtySeconds)
{
    const auto events = corvane::ListMidiFileEvents((demo / "DemoGroove.mid").c_str());
    std::set<int> notes;
    std::set<int> velocities;
    double lastStrike = 0.0;
    for (const auto& e : events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
            notes.insert(e.data1);
            velocities.insert(e.data2 * 3 / 128);
            lastStrike = e.seconds;
        }
    std::set<int> pads;
    for (int pad = 1; pad <= kPads; ++pad)
        pads.insert(pad - 1);
    EXPECT_EQ(notes, pads);
    EXPECT_EQ(velocities, (std::set<int>{0, 1, 2}));  // every velocity layer
    EXPECT_NEAR(lastStrike, 30.0, 1.0);
}

} // namespace
