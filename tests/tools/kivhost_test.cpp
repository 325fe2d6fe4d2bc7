// kivhost end to end: a MIDI file rendered through a real plug-in bundle by
// the kivhost program, each note starting on the sample its time gives; the
// WAV forms it writes; and an instrument we did not write.
#include "plugin/sampler_instrument.h"
#include "tools/kivhost_support.h"
#include "tools/kivhost/OfflineHost.h"
#include "tools/kivhost/WavWriter.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

using namespace kivtest;

namespace {

// Our bundle with one sample instrument (fixed-seed noise at full level from
// its first frame, on every key), which a note-on starts on its own sample.
class Kivhost : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.UseContentFolder();
        WriteSamplerInstrument(world, "Noise.qrv");
    }
    std::string Path(const std::string& name) const { return (world.scratch.root / name).string(); }

    InstrumentWorld world;
};

TEST_F(Kivhost, EachNoteStartsOnItsOwnSampleWhateverTheBlockSize)
{
    // Ticks chosen to fall inside blocks and to round either way.
    struct Case {
        uint32_t tick;
        int rate, block;
    } cases[] = {{0, 44100, 256}, {1, 44100, 256}, {577, 44100, 256}, {577, 48000, 1000},
                 {961, 44100, 64}, {1500, 96000, 512}, {333, 44100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << " rate " << c.rate << " block " << c.block);
        smf::TempFolder folder;
        const std::string midi = folder.Write("one.mid", NotesAt({c.tick}, 0));
        const std::string wav = Path("one.wav");
        std::string out;
        ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + midi + "' --out '" + wav +
                                 "' --float --tail 0.2 --rate " + std::to_string(c.rate) +
                                 " --block " + std::to_string(c.block),
                             &out),
                  0)
            << out;
        const Wav w = ReadWav(wav);
        ASSERT_EQ(w.format, 3);
        ASSERT_EQ(w.rate, c.rate);
        EXPECT_EQ(FirstAbove(w.left, 0.0f), FrameOfTick(c.tick, c.rate));
        EXPECT_EQ(FirstAbove(w.right, 0.0f), FrameOfTick(c.tick, c.rate));
        EXPECT_NE(out.find("real-time factor"), std::string::npos) << out;
        // The rendering thread's account: its parts are times and its work
        // fits in its elapsed time.
        const size_t account = out.find("render thread:");
        ASSERT_NE(account, std::string::npos) << out;
        double elapsed = -1, onCore = -1, waiting = -1, blocked = -1;
        ASSERT_EQ(std::sscanf(out.c_str() + account,
                              "render thread: %lf s elapsed, %lf s on a core, %lf s waiting for a core, %lf s blocked",
                              &elapsed, &onCore, &waiting, &blocked),
                  4)
            << out;
        EXPECT_GE(onCore, 0.0);
        EXPECT_GE(waiting, 0.0);
        EXPECT_GE(blocked, 0.0);
        EXPECT_LE(onCore, elapsed + 0.002);
    }
}

TEST_F(Kivhost, LaterNotesAddSoundFromTheirOwnSampleOn)
{
    // Rendering the same notes with one more each time: the renders agree
    // up to the added note's sample and differ from it on.
    const std::vector<uint32_t> ticks = {100, 1234, 2000, 2999};
    std::vector<Wav> renders;
    smf::TempFolder folder;
    for (size_t n = 1; n <= ticks.size(); ++n) {
        const std::string midi = folder.Write("n.mid", NotesAt({ticks.begin(), ticks.begin() + long(n)}, 0));
        const std::string wav = Path(std::to_string(n).append(".wav"));
        std::string out;
        ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + midi + "' --out '" + wav +
                                 "' --float --tail 3 --block 300",
                             &out),
                  0)
            << out;
        renders.push_back(ReadWav(wav));
    }
    for (size_t n = 1; n < renders.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<float>& a = renders[n - 1].left;
        const std::vector<float>& b = renders[n].left;
        const long expected = FrameOfTick(ticks[n], 44100);
        ASSERT_GT(long(b.size()), expected);
        long firstDifference = -1;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i]) {
                firstDifference = long(i);
                break;
            }
        EXPECT_EQ(firstDifference, expected);
    }
}

TEST_F(Kivhost, SelectsAProgramAndSavesAndRestoresTheStateChunk)
{
    WriteResonatorInstrument(world, "Ring.qrv");
    std::string out;
    EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program 1", &out), 0) << out;
    EXPECT_NE(out.find("program: 1"), std::string::npos) << out;
    EXPECT_NE(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program 2", &out), 0);
    EXPECT_NE(out.find("out of range"), std::string::npos) << out;

    // By name: whichever number the file system gave it.
    for (const char* name : {"Ring.qrv", "Noise.qrv"}) {
        ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program " + std::string(name), &out), 0) << out;
        const size_t at = out.find("program: ");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string number = out.substr(at + 9, out.find('\n', at) - at - 9);
        ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program " + number + " --save-state '" +
                                 Path("named.bin") + "'",
                             &out),
                  0);
        std::ifstream in(Path("named.bin"), std::ios::binary);
        const std::string chunk((std::istreambuf_iterator<char>(in)), {});
        // The state names the instrument file that program loads.
        EXPECT_NE(chunk.find(name), std::string::npos) << name << " is program " << number;
    }
    EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program Missing.qrv", &out), 1);
    EXPECT_NE(out.find("no program named Missing.qrv"), std::string::npos) << out;

    // The state chunk restores the program chosen when it was saved.
    const std::string state = Path("state.bin");
    const int saved = RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --program 1 --save-state '" + state + "'", &out);
    ASSERT_EQ(saved, 0) << out;
    ASSERT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --load-state '" + state + "'", &out), 0) << out;
    EXPECT_NE(out.find("program: 1"), std::string::npos) << out;
}

TEST_F(Kivhost, RefusesWhatItCannotUse)
{
    std::string out;
    EXPECT_EQ(RunKivhost("", &out), 2);
    EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --rate x", &out), 2);
    EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --out x.wav", &out), 2);  // no MIDI file
    EXPECT_EQ(RunKivhost("'" + Path("nothing.vst") + "'", &out), 1);
    EXPECT_NE(out.find("cannot load"), std::string::npos) << out;
    EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --rate 100", &out), 1);
    const std::string bad = Path("bad.mid");
    std::ofstream(bad) << "not a MIDI file";
    EXPECT_EQ(RunKivhost("'" KIV_INSTRUMENT_BUNDLE "' --midi '" + bad + "'", &out), 1);
    EXPECT_NE(out.find("Error"), std::string::npos) << out;
}

TEST(KivhostWav, TwentyFourBitSamplesRoundAndClip)
{
    smf::TempFolder folder;
    const std::string path = (folder.path() / "t.wav").string();
    std::string error;
    const std::vector<float> left = {0.0f, 0.5f, -0.5f, 1.0f, 2.0f, -3.0f, 1.0f / 8388607.0f};
    ASSERT_TRUE(kivhost::WriteWav(path, {left, left}, 48000, kivhost::WavFormat::Pcm24, error)) << error;
    const Wav w = ReadWav(path);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.bits, 24);
    EXPECT_EQ(w.rate, 48000);
    const std::vector<float> expected = {0.0f, float(4194304 / 8388607.0), float(-4194304 / 8388607.0),
                                         1.0f, 1.0f, -1.0f, float(1 / 8388607.0)};
    ASSERT_EQ(w.left.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(w.left[i], expected[i]) << i;
    EXPECT_FALSE(kivhost::WriteWav(path, {left, {0.0f}}, 48000, kivhost::WavFormat::Pcm24, error));
    EXPECT_FALSE(kivhost::WriteWav((folder.path() / "no" / "t.wav").string(), {left, left}, 48000,
                                   kivhost::WavFormat::Float32, error));
}

// The 24-bit codes themselves, read from the file's bytes: rounding half
// away from zero at the exact ties (0.5 * 8388607 ends in one half) and just
// beside them, both signs, the smallest values, clipping, and silence for
// what is not a number; in files of one, two and three channels, whose
// frames interleave the channels in order.
TEST(KivhostWav, TwentyFourBitCodesRoundHalfAwayFromZeroAndClip)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float sample;
        int32_t code;
    } cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {0.5f, 4194304},                           // 4194303.5
        {-0.5f, -4194304},                         // -4194303.5
        {std::nextafter(0.5f, 0.0f), 4194303},     // 4194303.25
        {std::nextafter(0.5f, 1.0f), 4194304},     // 4194303.99999994
        {-std::nextafter(0.5f, 0.0f), -4194303},
        {std::ldexp(1.0f, -24), 0},                // 0.49999994
        {-std::ldexp(1.0f, -24), 0},
        {std::ldexp(1.0f, -23), 1},                // 0.99999988
        {std::ldexp(1.5f, -23), 1},                // 1.49999982
        {-std::ldexp(1.5f, -23), -1},
        {std::ldexp(1.0f, -22), 2},
        {std::numeric_limits<float>::denorm_min(), 0},
        {-std::numeric_limits<float>::denorm_min(), 0},
        {1.0f, 8388607},
        {-1.0f, -8388607},
        {std::nextafter(1.0f, 0.0f), 8388607},     // 8388606.5000000596
        {1.0000001f, 8388607},
        {-7.5f, -8388607},
        {std::numeric_limits<float>::max(), 8388607},
        {inf, 0},
        {-inf, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.25f, 2097152},                          // 2097151.75
        {-0.75f, -6291455},                        // -6291455.25
    };
    // Runs of only finite samples take a shorter way than runs with a
    // sample that is not a number: both, each in every channel position.
    std::vector<std::vector<std::pair<float, int32_t>>> sets(2);
    for (const auto& c : cases) {
        sets[0].push_back({c.sample, c.code});
        if (std::isfinite(c.sample))
            sets[1].push_back({c.sample, c.code});
    }
    smf::TempFolder folder;
    for (const auto& set : sets)
        for (size_t width : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << width << " channels, " << set.size() << " cases");
            // Channel c holds the cases turned by c places.
            std::vector<std::vector<float>> channels(width);
            const size_t n = set.size();
            for (size_t c = 0; c < width; ++c)
                for (size_t i = 0; i < n; ++i)
                    channels[c].push_back(set[(i + c) % n].first);
            const std::string path = (folder.path() / "codes.wav").string();
            std::string error;
            ASSERT_TRUE(kivhost::WriteWav(path, channels, 44100, kivhost::WavFormat::Pcm24, error)) << error;
            std::ifstream in(path, std::ios::binary);
            const std::string b((std::istreambuf_iterator<char>(in)), {});
            ASSERT_EQ(b.size(), 44 + n * width * 3);
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < width; ++c) {
                    const size_t at = 44 + (i * width + c) * 3;
                    const int32_t code = int32_t(Le(b, at, 3) << 8) >> 8;
                    EXPECT_EQ(code, set[(i + c) % n].second) << "sample " << set[(i + c) % n].first;
                }
        }
}

// The file kivhost writes while it renders, block by block through a small
// buffer with the sizes filled in at the end, is byte for byte the file
// written from the whole render at once: blocks of every size (none, one
// frame, many buffers' worth), both forms.
TEST(KivhostWav, WrittenInBlocksIsTheFileWrittenWhole)
{
    smf::TempFolder folder;
    std::vector<float> left(70000), right(70000);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = float(std::sin(double(i) * 0.01) * 1.2);
        right[i] = float(i % 977) / 977.0f - 0.5f;
    }
    const size_t blocks[] = {0, 1, 255, 0, 30000, 39744};
    for (kivhost::WavFormat format : {kivhost::WavFormat::Pcm24, kivhost::WavFormat::Float32}) {
        SCOPED_TRACE(format == kivhost::WavFormat::Pcm24 ? "24-bit" : "float");
        const std::string whole = (folder.path() / "whole.wav").string();
        const std::string streamed = (folder.path() / "streamed.wav").string();
        std::string error;
        ASSERT_TRUE(kivhost::WriteWav(whole, {left, right}, 44100, format, error)) << error;
        kivhost::WavStream stream;
        ASSERT_TRUE(stream.Open(streamed, 2, 44100, format)) << stream.Error();
        size_t at = 0;
        for (size_t n : blocks) {
            const float* channels[2] = {left.data() + at, right.data() + at};
            ASSERT_TRUE(stream.Append(channels, n)) << stream.Error();
            at += n;
        }
        ASSERT_EQ(at, left.size());
        ASSERT_TRUE(stream.Finish()) << stream.Error();
        std::ifstream a(whole, std::ios::binary), b(streamed, std::ios::binary);
        const std::string x((std::istreambuf_iterator<char>(a)), {});
        const std::string y((std::istreambuf_iterator<char>(b)), {});
        ASSERT_EQ(x.size(), 44 + left.size() * 2 * (format == kivhost::WavFormat::Pcm24 ? 3 : 4));
        EXPECT_TRUE(x == y);
        EXPECT_EQ(ReadWav(streamed).left.size(), left.size());
    }
}

TEST(KivhostWav, AStreamThatCannotBeWrittenFailsAtEveryStep)
{
    smf::TempFolder folder;
    const float one = 0.5f;
    const float* channels[2] = {&one, &one};
    kivhost::WavStream stream;
    EXPECT_FALSE(stream.Open((folder.path() / "no" / "t.wav").string(), 2, 44100, kivhost::WavFormat::Pcm24));
    EXPECT_NE(stream.Error().find("cannot write"), std::string::npos) << stream.Error();
    EXPECT_FALSE(stream.Append(channels, 1));
    EXPECT_FALSE(stream.Finish());
    kivhost::WavStream bad;
    EXPECT_FALSE(bad.Open((folder.path() / "t.wav").string(), 0, 44100, kivhost::WavFormat::Pcm24));
    EXPECT_FALSE(bad.Open((folder.path() / "t.wav").string(), 2, 0, kivhost::WavFormat::Pcm24));
}

// A render handed block by block to a sink is the render collected whole;
// a sink that refuses a block stops the render there and says so.
TEST_F(Kivhost, ASinkTakesTheRenderBlockByBlockAndCanStopIt)
{
    std::vector<corvane::TimedMidiEvent> events;
    for (double t : {0.01, 0.2, 0.35}) {
        events.push_back({t, 0x90, 60, 127});
        events.push_back({t + 0.05, 0x80, 60, 0});
    }
    kivhost::OfflineHost whole;
    std::string error;
    ASSERT_TRUE(whole.Load(KIV_INSTRUMENT_BUNDLE, 44100, 100, error)) << error;
    const kivhost::RenderResult expected = whole.Render(events, 0.5);
    ASSERT_EQ(expected.channels.size(), 2u);
    ASSERT_GT(FirstAbove(expected.channels[0], 0.0f), 0);

    kivhost::OfflineHost streamed;
    ASSERT_TRUE(streamed.Load(KIV_INSTRUMENT_BUNDLE, 44100, 100, error)) << error;
    std::vector<float> left, right;
    std::vector<int> sizes;
    const kivhost::RenderResult result =
        streamed.Render(events, 0.5, [&](const float* const* channels, int frames) {
            left.insert(left.end(), channels[0], channels[0] + frames);
            right.insert(right.end(), channels[1], channels[1] + frames);
            sizes.push_back(frames);
            return true;
        });
    EXPECT_FALSE(result.sinkFailed);
    EXPECT_TRUE(result.channels[0].empty());
    EXPECT_EQ(left, expected.channels[0]);
    EXPECT_EQ(right, expected.channels[1]);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front(), 100);
    EXPECT_EQ(result.audioSeconds, expected.audioSeconds);

    kivhost::OfflineHost stopped;
    ASSERT_TRUE(stopped.Load(KIV_INSTRUMENT_BUNDLE, 44100, 100, error)) << error;
    int calls = 0;
    const kivhost::RenderResult cut = stopped.Render(events, 0.5, [&](const float* const*, int) {
        return ++calls < 3;
    });
    EXPECT_TRUE(cut.sinkFailed);
    EXPECT_EQ(calls, 3);
}

// ZynAddSubFX is not ours: its note must start inside the block that holds
// its sample, not at the block's start. Its own allocations are not ours to
// check, so the leak checker is off for it.
TEST(KivhostForeign, ZynAddSubFXPlaysANoteAtItsTime)
{
    const char* zyn = "/usr/lib/vst/ZynAddSubFX.so";
    if (!std::ifstream(zyn))
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    smf::TempFolder folder;
    const std::string midi = folder.Write("zyn.mid", NotesAt({480}, 60));  // 0.5 s
    const std::string wav = (folder.path() / "zyn.wav").string();
    std::string out;
    ASSERT_EQ(RunKivhost(std::string("'") + zyn + "' --midi '" + midi + "' --out '" + wav +
                             "' --block 1024 --tail 0.5",
                         &out, "ASAN_OPTIONS=detect_leaks=0"),
              0)
        << out;
    const Wav w = ReadWav(wav);
    ASSERT_EQ(w.format, 1);
    const long frame = FrameOfTick(480, 44100);  // 22050, inside the block at 21504
    const long onset = FirstAbove(w.left, 1e-4f);
    EXPECT_GE(onset, frame) << out;
    EXPECT_LT(onset, frame + 256) << out;
}

TEST(KivhostForeign, ZynAddSubFXStateChunkSavesAndRestores)
{
    const char* zyn = "/usr/lib/vst/ZynAddSubFX.so";
    if (!std::ifstream(zyn))
        GTEST_SKIP() << "zynaddsubfx-vst is not installed";
    smf::TempFolder folder;
    const std::string state = (folder.path() / "zyn.state").string();
    std::string out;
    ASSERT_EQ(RunKivhost(std::string("'") + zyn + "' --save-state '" + state + "'", &out,
                         "ASAN_OPTIONS=detect_leaks=0"),
              0)
        << out;
    std::ifstream saved(state, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_GT(bytes.size(), 100u);
    const std::string again = (folder.path() / "again.state").string();
    ASSERT_EQ(RunKivhost(std::string("'") + zyn + "' --load-state '" + state + "' --save-state '" +
                             again + "'",
                         &out, "ASAN_OPTIONS=detect_leaks=0"),
              0)
        << out;
    std::ifstream second(again, std::ios::binary);
    EXPECT_FALSE(std::string((std::istreambuf_iterator<char>(second)), {}).empty());
}

} // namespace
