// The demo kit maker: its WAVs, its kits through our bundle (every pad
// sounds, the closed hat chokes the open one, round-robin variants take
// turns, resonator pads ring at their pitch, the resonator kit is a program
// of its own) and a groove that strikes every pad.
#include "engine/midi/MidiEventList.h"
#include "plugin/instrument_test_support.h"
#include "gui/toolkit/x11/xvfb.h"
#include "tools/kivhost_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>

using namespace kivtest;

namespace {

constexpr int kSamplePads = 12;
constexpr int kPads = 16;  // 13-16 resonators
// Sample pads with two round-robin variants (the others have one).
const std::set<int> kRoundRobinPads{2, 3, 4, 5, 8, 9, 10};

class DemoKit : public ::testing::Test {
protected:
    void SetUp() override
    {
        demo = world.scratch.root / "demo";
        const std::string command = "'" DEMOKIT_EXE "' '" + demo.string() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        world.WriteConfig((demo / "Samples").string());
    }
    // Renders notes (host note, tick) at velocity 100 through the bundle,
    // with the drum kit or another program.
    Wav Render(const std::vector<std::pair<int, uint32_t>>& notes, const std::string& program = "DemoKit.qrv",
               double tail = 1.5)
    {
        smf::TempFolder folder;
        return ReadWav(RenderTo(folder, notes, program, tail));
    }
    // The same into a WAV of 32-bit floats in folder, with more kivhost
    // arguments and environment; its path.
    std::string RenderTo(smf::TempFolder& folder, const std::vector<std::pair<int, uint32_t>>& notes,
                         const std::string& program, double tail, const std::string& extra = "",
                         const std::string& env = "")
    {
        std::string events;
        uint32_t now = 0;
        for (auto [note, tick] : notes) {
            events += smf::Ev(tick - now, {0x90, note, 100}) + smf::Ev(10, {0x80, note, 0});
            now = tick + 10;
        }
        const std::string midi = folder.Write(
            "notes.mid", smf::Header(0, 1, 480) + smf::Track(events + smf::EndOfTrack()));
        const std::string wav = (folder.path() / ("notes" + std::to_string(++renders) + ".wav")).string();
        std::string out;
        EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + midi + "' --out '" + wav +
                                 "' --rate 48000 --tail " + std::to_string(tail) + " --program " + program +
                                 " " + extra,
                             &out, env),
                  0)
            << out;
        return wav;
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
    int renders = 0;
};

TEST_F(DemoKit, WritesTwentyFourBitStereoLayersForEveryPad)
{
    int files = 0;
    for (const char* folder : {"DemoKit", "DemoResonators"}) {
        for (const auto& entry : fs::directory_iterator(demo / "Samples" / folder)) {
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
    }
    // Three velocity layers of each sample pad, twice for the round-robin
    // pads; three exciters for the resonators.
    EXPECT_EQ(files, (kSamplePads + int(kRoundRobinPads.size())) * 3 + 3);
    EXPECT_TRUE(fs::exists(demo / "DemoKit.qrv"));
    EXPECT_TRUE(fs::exists(demo / "DemoResonators.qrv"));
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

TEST_F(DemoKit, RoundRobinVariantsTakeTurnsOnRepeatedStrikes)
{
    for (int pad : {1, 2, 3, 4, 5, 8, 9, 10}) {  // the kick has one variant
        SCOPED_TRACE(pad);
        const Wav w = Render({{pad - 1, 960}, {pad - 1, 1920}, {pad - 1, 2880}, {pad - 1, 3840}});
        ASSERT_GE(w.left.size(), size_t(5 * 48000));
        // How far strike b's first 150 ms is from strike a's, relative to its size.
        auto distance = [&](int a, int b) {
            double diff = 0.0, size = 0.0;
            for (size_t i = 0; i < 7200; ++i) {
                const double x = w.left[size_t(a) * 48000 + i], y = w.left[size_t(b) * 48000 + i];
                diff += (x - y) * (x - y);
                size += x * x;
            }
            return std::sqrt(diff / size);
        };
        EXPECT_LT(distance(1, 3), 1e-3);
        EXPECT_LT(distance(2, 4), 1e-3);
        if (kRoundRobinPads.count(pad))
            EXPECT_GT(distance(1, 2), 0.1);
        else
            EXPECT_LT(distance(1, 2), 1e-3);
    }
}

// The editor asks which zone each pad plays when it opens (pad names, zone
// lists); asking must not move a round-robin group or anything else a note
// plays. Every pad of both kits, struck four times from the start, renders
// the same bytes whether the editor was opened first or not.
TEST_F(DemoKit, OpeningTheEditorChangesNothingAnyPadPlays)
{
    static kivx11::Xvfb server;
    if (!server.ok())
        GTEST_SKIP() << server.error();
    for (const auto& [program, pads] : {std::pair<std::string, int>{"DemoKit.qrv", kPads}, {"DemoResonators.qrv", 8}}) {
        SCOPED_TRACE(program);
        std::vector<std::pair<int, uint32_t>> notes;
        uint32_t tick = 480;
        for (int pad = 1; pad <= pads; ++pad)
            for (int strike = 0; strike < 4; ++strike, tick += 480)
                notes.push_back({pad - 1, tick});
        smf::TempFolder folder;
        const std::string plain = RenderTo(folder, notes, program, 1.0, "--float");
        // Cairo and fontconfig keep caches for the life of the process,
        // which the leak checker would count against kivhost.
        const std::string opened = RenderTo(folder, notes, program, 1.0, "--float --editor 0",
                                            "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" DISPLAY=" +
                                                server.display());
        std::ifstream a(plain, std::ios::binary), b(opened, std::ios::binary);
        const std::string without((std::istreambuf_iterator<char>(a)), {});
        const std::string with((std::istreambuf_iterator<char>(b)), {});
        ASSERT_GT(without.size(), size_t(44 + 8 * 48000 * pads * 2));  // every strike rendered
        ASSERT_EQ(without.size(), with.size());
        size_t first = 0;
        while (first < with.size() && with[first] == without[first])
            ++first;
        // The first differing frame tells the pad: strikes are half a second apart.
        EXPECT_EQ(first, with.size()) << "differs from second " << double(first - 44) / 8.0 / 48000.0;
    }
}

// The strongest period within a quarter of expectedHz's, as a frequency.
double PitchNear(const Wav& w, double from, double to, double expectedHz)
{
    const size_t a = size_t(from * 48000), b = size_t(to * 48000);
    const int lo = int(48000 / (expectedHz * 1.25)), hi = int(48000 / (expectedHz * 0.75));
    double best = -1e300;
    int bestLag = lo;
    for (int lag = lo; lag <= hi; ++lag) {
        double c = 0.0, e = 0.0;
        for (size_t i = a; i + size_t(lag) < b && i + size_t(lag) < w.left.size(); ++i) {
            c += double(w.left[i]) * w.left[i + size_t(lag)];
            e += double(w.left[i + size_t(lag)]) * w.left[i + size_t(lag)];
        }
        const double score = e > 0.0 ? c / std::sqrt(e) : -1e300;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return 48000.0 / bestLag;
}

struct ResonatorCase {
    const char* program;
    int pad;
    double hz;  // the resonator that rings loudest
};

void PrintTo(const ResonatorCase& c, std::ostream* out) { *out << c.program << " pad " << c.pad; }

class DemoResonatorPads : public DemoKit, public ::testing::WithParamInterface<ResonatorCase> {};

TEST_P(DemoResonatorPads, RingAtTheirPitchAndDieAway)
{
    const ResonatorCase c = GetParam();
    const Wav w = Render({{c.pad - 1, 960}}, c.program, 3.0);
    ASSERT_GE(w.left.size(), size_t(3.5 * 48000));
    for (size_t i = 0; i < w.left.size(); ++i)
        ASSERT_TRUE(std::isfinite(w.left[i]) && std::isfinite(w.right[i])) << i;
    // Nothing before the strike but, in its block, the least step of the
    // resonators' fixed-point arithmetic.
    EXPECT_LT(Peak(w, 0.0, 0.999), 2.0 / 8388608.0);
    const double strike = Peak(w, 1.0, 1.1);
    EXPECT_GT(strike, 0.05);
    EXPECT_LT(strike, 1.0);
    EXPECT_NEAR(PitchNear(w, 1.05, 1.35, c.hz), c.hz, c.hz * 0.02);
    // Rung out well before the render's end: the voice ends by itself.
    EXPECT_LT(Peak(w, 3.2, 3.5), strike * 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Pads, DemoResonatorPads,
    ::testing::Values(ResonatorCase{"DemoKit.qrv", 15, 330.0},          // marimba
                      ResonatorCase{"DemoKit.qrv", 13, 98.0},           // resonator tom
                      ResonatorCase{"DemoResonators.qrv", 1, 82.0},     // low tom
                      ResonatorCase{"DemoResonators.qrv", 3, 147.0},    // high tom
                      ResonatorCase{"DemoResonators.qrv", 5, 587.3},    // bell
                      ResonatorCase{"DemoResonators.qrv", 6, 261.6},    // marimba C
                      ResonatorCase{"DemoResonators.qrv", 8, 392.0}));  // marimba G

TEST_F(DemoKit, TheResonatorKitIsAProgramOfItsOwnAndEveryPadSounds)
{
    std::vector<std::pair<int, uint32_t>> notes;
    for (int pad = 1; pad <= 8; ++pad)
        notes.push_back({pad - 1, uint32_t(pad) * 1920});  // one every 2 s
    const Wav w = Render(notes, "DemoResonators.qrv");
    ASSERT_GE(w.left.size(), size_t(17 * 48000));
    for (int pad = 1; pad <= 8; ++pad) {
        SCOPED_TRACE(pad);
        EXPECT_GT(Peak(w, 2 * pad, 2 * pad + 0.1), 0.05);
        EXPECT_LT(Peak(w, 2 * pad - 0.2, 2 * pad - 0.001), 0.01);  // the one before has died away
    }
    // Notes above the kit's eight pads play nothing.
    const Wav above = Render({{8, 960}, {20, 1920}}, "DemoResonators.qrv");
    EXPECT_EQ(Peak(above, 0.0, 10.0), 0.0);
}

TEST_F(DemoKit, BothKitsPlayThroughTheReverbAndEqualizerSlotsOnly)
{
    // An effect that swaps left and right, in one slot at a time, under
    // each kit's low tom (panned left).
    struct Slot {
        const char* name;
        bool on;
    };
    for (const char* program : {"DemoKit.qrv", "DemoResonators.qrv"}) {
        for (Slot slot : {Slot{"Chorus", false}, Slot{"Delay", false}, Slot{"Reverb", true},
                          Slot{"Equalizer", true}}) {
            SCOPED_TRACE(std::string(program) + " " + slot.name);
            const fs::path folder = world.product / "Effects" / "x64";
            fs::remove_all(folder);
            fs::create_directories(folder);
            fs::create_symlink(TESTFX_STEREO, folder / (std::string(slot.name) + ".vst"));
            const int pad = std::string(program) == "DemoKit.qrv" ? 8 : 1;
            const Wav w = Render({{pad - 1, 960}}, program);
            ASSERT_GE(w.left.size(), size_t(1.5 * 48000));
            double left = 0.0, right = 0.0;
            for (size_t i = 48000; i < 48000 + 9600; ++i) {
                left += double(w.left[i]) * w.left[i];
                right += double(w.right[i]) * w.right[i];
            }
            ASSERT_GT(left + right, 0.0);
            // Left and right change places only where the slot is on.
            if (slot.on)
                EXPECT_GT(right, 1.2 * left);
            else
                EXPECT_GT(left, 1.2 * right);
        }
    }
}

TEST_F(DemoKit, TheGrooveStrikesEveryPadForAboutThirtySeconds)
{
    const auto events = corvane::ListMidiFileEvents((demo / "DemoGroove.mid").c_str());
    std::set<int> notes;
    std::map<int, std::set<int>> layersByPad;
    std::map<int, int> strikes;
    double lastStrike = 0.0, openHat = -10.0;
    int chokes = 0;
    for (const auto& e : events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
            notes.insert(e.data1);
            layersByPad[e.data1 + 1].insert(e.data2 * 3 / 128);
            ++strikes[e.data1 + 1];
            lastStrike = e.seconds;
            if (e.data1 == 6)
                openHat = e.seconds;
            else if (e.data1 == 4 && e.seconds - openHat < 0.5)
                ++chokes;  // a closed hat while the open one rings
        }
    std::set<int> pads;
    for (int pad = 1; pad <= kPads; ++pad)
        pads.insert(pad - 1);
    EXPECT_EQ(notes, pads);
    std::set<int> velocities;
    for (const auto& [pad, layers] : layersByPad)
        velocities.insert(layers.begin(), layers.end());
    EXPECT_EQ(velocities, (std::set<int>{0, 1, 2}));  // every velocity layer
    EXPECT_EQ(layersByPad[1].size(), 3u);              // the kick in all three
    EXPECT_GE(chokes, 4);
    for (int pad : kRoundRobinPads)
        EXPECT_GE(strikes[pad], 2) << pad;  // both variants heard
    EXPECT_NEAR(lastStrike, 30.0, 1.0);
}

} // namespace
