// MIDI in, audio out: WAV files written here, an instrument built in memory
// and saved with the instrument-file writer, read back through the
// registry, notes sent through the MIDI parser and the engine's rendered
// output checked against the samples. The same performance is played from
// memory and streamed from disk (through the reader thread, and offline),
// and all three agree sample for sample.
#include "engine/model/QRVFile.h"
#include "engine/midi/MidiParser.h"

#include "engine/sampler/sampler_fixtures.h"
#include "engine/sampler/stream_fixtures.h"
#include "engine/chunk_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace corvane;
using namespace kivtest;

enum class Mode { kMemory, kThreaded, kOffline };

const SampleFile kKick = [] {
    SampleFile f;
    f.channels = 1;
    f.bits = 24;
    f.frames = 60001;  // beyond the start preload: the stream carries the rest
    f.seed = 11;
    return f;
}();
const SampleFile kPad = [] {
    SampleFile f;
    f.channels = 2;
    f.bits = 24;
    f.frames = 50003;
    f.seed = 12;
    return f;
}();
const SampleFile kHat = [] {
    SampleFile f;
    f.channels = 2;
    f.bits = 16;
    f.frames = 7001;
    f.seed = 13;
    return f;
}();

SamplerZone* Zone(const std::string& relativePath, const SampleFile& f, int key)
{
    SamplerZone* z = MakeSampleZone(relativePath, f, key, key);
    z->sample.rootKey = key;  // played at the file's own pitch
    SampleData* d = z->sample.GetSampleData();
    d->absolutePath = false;
    d->SetFilePath(relativePath);
    return z;
}

// Writes the samples and the instrument file into dir; returns the file.
std::string WriteKit(const TempDir& dir)
{
    std::filesystem::create_directories(dir.path / "Kit");
    dir.Write("Kit/kick.wav", SampleFileBytes(kKick));
    dir.Write("Kit/pad.wav", SampleFileBytes(kPad));
    dir.Write("Kit/hat.wav", SampleFileBytes(kHat));

    auto inst = MakePlayInstrument({});
    inst->name = "E2E Kit";
    Region* region = inst->articulations.front()->layers.front()->regions.front();
    region->AddZone(Zone("Kit/kick.wav", kKick, 36));
    SamplerZone* pad = Zone("Kit/pad.wav", kPad, 48);
    // Rises over 50 ms and falls to half over 200 ms: its gain changes at
    // every control tick for a while.
    EnvelopeParams& swell = pad->envelopes[SamplerZone::kAmpEnv];
    swell.attackTime = TimeValue(0.05);
    swell.decayTime = TimeValue(0.2);
    swell.sustainLevel = k100Percent / 2;
    swell.shape = 0;
    pad->sample.loopFlag = 1;
    pad->sample.loopStart = 20000;
    pad->sample.loopEnd = 45000;
    region->AddZone(pad);
    // A second zone on the kick's file, started later in it, an octave up.
    SamplerZone* kick2 = Zone("Kit/kick.wav", kKick, 38);
    kick2->sample.start = 1000;
    kick2->sample.rootKey = 26;
    // The hat and the second kick choke each other.
    kick2->exclusiveGroup = 1;
    region->AddZone(kick2);
    SamplerZone* hat = Zone("Kit/hat.wav", kHat, 42);
    hat->exclusiveGroup = 1;
    region->AddZone(hat);

    InstrumentEntry entry;
    entry.location = velmora::InstrumentLocation(0);
    entry.SetInstrument(inst.release());
    const std::string file = dir.File("kit.qrv");
    QRVFileWriter writer(&entry, file.c_str(), nullptr, nullptr, 0);
    writer.WriteToFile();
    delete entry.GetInstrument();
    entry.SetInstrument(nullptr);
    return file;
}

struct Performance {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<double> left64;  // the engine's double output, when asked for
    std::vector<double> right64;
    uint64_t underruns = 0;
};

// Stream records are full or have reached the end of their file: the
// reader has nothing more to do before the next block.
bool StreamsReady(SamplerSynth& synth)
{
    for (Voice* v : synth.activeVoices) {
        DFDFileView* view = static_cast<SamplerVoice*>(v)->GetFileView();
        FILEINFO* s = view ? view->GetStream() : nullptr;
        if (!s || !s->active.load() || !view->GetFile())
            continue;
        const DFDFile* f = view->GetFile();
        const bool atEnd = s->endFrame.load() >= uint64_t(f->GetFrames()) ||
                           s->position.load() >= f->GetDataEnd();
        const unsigned page = f->GetEngine()->Settings().DFD_PAGE_SIZE.load();
        if (!atEnd && s->CanWrite(page + unsigned(f->GetBlockAlign())))
            return false;
    }
    return true;
}

// (frame, status, key, velocity)
struct Event {
    int frame;
    uint8_t status;
    uint8_t key;
    uint8_t velocity;
};

const std::vector<Event> kGroove = {
    {0, 0x90, 36, 127},    {3000, 0x90, 48, 100}, {5000, 0x90, 42, 90},
    {9000, 0x90, 38, 110}, {20000, 0x80, 36, 0},  {70000, 0x80, 48, 0},
    {71000, 0x90, 42, 127},
};

// Plays events over total frames, given to the engine in host blocks of
// block frames, each event at its offset in the block that holds it; with
// doubles set, through the engine's double output too.
Performance Play(Mode mode, int block = 512, const std::vector<Event>& events = kGroove,
                 int total = 90000, bool doubles = false)
{
    TempDir dir;
    const std::string file = WriteKit(dir);
    PassWakeup wake;  // outlives the engine's reader
    SynthEngine engine(44100, 0.010);
    DFDEngine* streamer = nullptr;
    if (mode != Mode::kMemory) {
        DFDEngine::Setup setup;
        setup.startThread = mode == Mode::kThreaded;
        setup.wakeup = &wake;
        auto made = std::make_unique<DFDEngine>(16, 65536, setup);
        streamer = made.get();
        engine.SetStreamingEngine(std::move(made));
    }
    InstrumentManager manager(engine.effectsMixer);
    QRVInstrumentLoader loader(&manager, file.c_str(), engine.effectsMixer);
    SamplerSynth* synth = CreateSamplerSynth(engine, &manager, dir.path.string() + "/", 44100, 16,
                                                    16, 0, mode != Mode::kMemory, 65536);
    EXPECT_EQ(synth->IsStreaming(), mode != Mode::kMemory);
    if (mode == Mode::kOffline)
        engine.SetOfflineProc(true);
    MidiParser parser;
    parser.synths.push_back(synth);
    parser.ProcessMessage(MakeMidiMessage(0xC0, 0, 0), 0);  // program 0 on channel 0
    EXPECT_EQ(synth->channels[0].instrument != nullptr, true);

    Performance out;
    size_t next = 0;
    for (int at = 0; at < total; at += block) {
        const int n = std::min(block, total - at);
        while (next < events.size() && events[next].frame < at + n) {
            const Event& e = events[next++];
            parser.ProcessMessage(MakeMidiMessage(e.status, e.key, e.velocity), e.frame - at);
        }
        if (mode == Mode::kThreaded)
            wake.WaitUntil([&] { return StreamsReady(*synth); });
        if (doubles) {
            std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
            double* outs[2] = {l.data(), r.data()};
            engine.Render(outs, n, 2);
            out.left64.insert(out.left64.end(), l.begin(), l.end());
            out.right64.insert(out.right64.end(), r.begin(), r.end());
            continue;
        }
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        float* outs[2] = {l.data(), r.data()};
        engine.Render(outs, n, 2);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
    if (streamer)
        out.underruns = streamer->Underruns();
    engine.DestroySynth(synth);
    return out;
}

TEST(SamplePlayback, MemoryModePlaysTheSamplesAtTheirNotes)
{
    const Performance p = Play(Mode::kMemory);
    // Until the pad starts only the kick sounds: the file frame for frame.
    const std::vector<float> kick = SampleFloats(kKick);
    std::vector<double> expected(kick.begin(), kick.begin() + 3000);
    ExpectScaled(std::vector<float>(p.left.begin(), p.left.begin() + 3000), expected);
    ExpectScaled(std::vector<float>(p.right.begin(), p.right.begin() + 3000), expected);
    // The pad (looped) is still sounding long after its file's length.
    double energy = 0.0;
    for (size_t i = 60000; i < 70000; ++i)
        energy += double(p.left[i]) * p.left[i];
    EXPECT_GT(energy, 1.0);
}

class SamplePlaybackStreamed : public ::testing::TestWithParam<Mode> {};

TEST_P(SamplePlaybackStreamed, EqualsMemoryModeSampleForSample)
{
    const Performance memory = Play(Mode::kMemory);
    const Performance streamed = Play(GetParam());
    EXPECT_EQ(streamed.underruns, 0u);
    ExpectSameBuffers(memory.left, streamed.left);
    ExpectSameBuffers(memory.right, streamed.right);
}

// The host's block size is not heard: a note starts on its own frame with
// the same gain, envelope and release whether the control tick before it
// falls in the same host block or in an earlier one. The notes sit at
// offsets within their control block (441 frames here) from the first
// frame to the last; the same keys come back so that voices are reused
// with gains left from their last note, one note ends in the block it
// starts in, and notes of one exclusive group choke each other (the
// choked note sounds up to the choking note's frame).
TEST(SamplePlayback, TheHostBlockSizeIsNotHeard)
{
    const std::vector<Event> events = {
        {0, 0x90, 42, 100},     {441 * 3 + 440, 0x90, 48, 90}, {441 * 5 + 240, 0x90, 42, 127},
        {441 * 7, 0x90, 36, 64}, {441 * 9 + 1, 0x90, 48, 127},  {441 * 12 + 300, 0x90, 38, 100},
        {441 * 12 + 400, 0x80, 38, 0}, {441 * 20 + 17, 0x90, 42, 50}, {441 * 21 + 5, 0x80, 48, 0},
        {441 * 22 + 439, 0x90, 48, 110}, {441 * 25 + 123, 0x90, 38, 120},
        {441 * 26 + 350, 0x90, 42, 80}, {441 * 30 + 220, 0x90, 36, 127}, {441 * 31, 0x80, 48, 0},
        {441 * 33 + 100, 0x90, 42, 127}, {441 * 35 + 7, 0x90, 38, 90},
    };
    const int total = 441 * 40;
    const Performance reference = Play(Mode::kMemory, 64, events, total);
    double energy = 0.0;
    for (float x : reference.left)
        energy += double(x) * x;
    ASSERT_GT(energy, 1.0);
    for (int block : {1, 256, 333, 441, 1024, 4096}) {
        SCOPED_TRACE(block);
        const Performance p = Play(Mode::kMemory, block, events, total);
        ExpectSameBuffers(reference.left, p.left);
        ExpectSameBuffers(reference.right, p.right);
    }
}

// The render routines built for processors with AVX2 play the groove bit
// for bit as the plain ones: from memory and streamed, mono and stereo,
// looped, at the file's rate, an octave up and bent off any whole ratio,
// choked, in host blocks that cut control blocks anywhere.
TEST(SamplePlayback, TheWideRoutinesPlayBitForBitAsThePlainOnes)
{
    if (!SamplerVoice::WideRoutinesAvailable())
        GTEST_SKIP() << "this processor has no AVX2";
    struct Restore {
        ~Restore() { SamplerVoice::UseWideRoutines(true); }
    } restore;
    std::vector<Event> events = kGroove;
    // Bent up a little, further, and back to the middle (LSB, MSB).
    events.push_back({21000, 0xE0, 0x11, 0x47});
    events.push_back({40000, 0xE0, 0x00, 0x2A});
    events.push_back({66000, 0xE0, 0x00, 0x40});
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    for (Mode mode : {Mode::kMemory, Mode::kOffline}) {
        for (int block : {333, 512}) {
            SCOPED_TRACE(testing::Message() << (mode == Mode::kMemory ? "memory" : "streamed")
                                            << ", block " << block);
            SamplerVoice::UseWideRoutines(false);
            ASSERT_FALSE(SamplerVoice::UsesWideRoutines());
            const Performance plain = Play(mode, block, events, 90000, true);
            SamplerVoice::UseWideRoutines(true);
            ASSERT_TRUE(SamplerVoice::UsesWideRoutines());
            const Performance wide = Play(mode, block, events, 90000, true);
            double energy = 0.0;
            for (double x : plain.left64)
                energy += x * x;
            ASSERT_GT(energy, 1.0);
            ASSERT_EQ(plain.left64.size(), wide.left64.size());
            ASSERT_EQ(plain.right64.size(), wide.right64.size());
            for (size_t i = 0; i < plain.left64.size(); ++i) {
                ASSERT_EQ(plain.left64[i], wide.left64[i]) << "left, frame " << i;
                ASSERT_EQ(plain.right64[i], wide.right64[i]) << "right, frame " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SamplePlaybackStreamed,
                         ::testing::Values(Mode::kThreaded, Mode::kOffline),
                         [](const auto& info) {
                             return info.param == Mode::kThreaded ? "Threaded" : "Offline";
                         });

} // namespace
