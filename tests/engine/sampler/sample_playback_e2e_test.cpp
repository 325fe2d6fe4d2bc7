// MIDI in, audio out: WAV files written here, an instrument built in memory
// and saved with the instrument-file writer, read back through the
// registry, notes sent through the MIDI parser and the engine's rendered
// output checked against the samples. The same performance is played from
// memory and streamed from disk (through the reader thread, and offline),
// and all three agree sample for sample.
#include "engine/io/QRVFile.h"
#include "engine/midi/MidiParser.h"

#include "engine/sampler/sampler_fixtures.h"
#include "engine/sampler/stream_fixtures.h"

#include <gtest/gtest.h>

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
    pad->sample.loopFlag = 1;
    pad->sample.loopStart = 20000;
    pad->sample.loopEnd = 45000;
    region->AddZone(pad);
    // A second zone on the kick's file, started later in it, an octave up.
    SamplerZone* kick2 = Zone("Kit/kick.wav", kKick, 38);
    kick2->sample.start = 1000;
    kick2->sample.rootKey = 26;
    region->AddZone(kick2);
    region->AddZone(Zone("Kit/hat.wav", kHat, 42));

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
        const unsigned page = DFDFile::DFD_PAGE_SIZE.load();
        if (!atEnd && s->CanWrite(page + unsigned(f->GetBlockAlign())))
            return false;
    }
    return true;
}

Performance Play(Mode mode)
{
    StreamSettingsGuard guard;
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
    InstrumentManager manager(&engine);
    QRVInstrumentLoader loader(&manager, file.c_str(), engine.effectsMixer);
    SamplerSynth* synth = engine.CreateSamplerSynth(&manager, dir.path.string() + "/", 44100, 16,
                                                    16, 0, mode != Mode::kMemory, 65536);
    EXPECT_EQ(synth->IsStreaming(), mode != Mode::kMemory);
    if (mode == Mode::kOffline)
        engine.SetOfflineProc(true);
    MidiParser parser;
    parser.synths.push_back(synth);
    parser.ProcessMessage(MakeMidiMessage(0xC0, 0, 0), 0);  // program 0 on channel 0
    EXPECT_EQ(synth->channels[0].instrument != nullptr, true);

    // (frame, status, key, velocity)
    struct Event {
        int frame;
        uint8_t status;
        uint8_t key;
        uint8_t velocity;
    };
    const Event events[] = {
        {0, 0x90, 36, 127},    {3000, 0x90, 48, 100}, {5000, 0x90, 42, 90},
        {9000, 0x90, 38, 110}, {20000, 0x80, 36, 0},  {70000, 0x80, 48, 0},
        {71000, 0x90, 42, 127},
    };
    Performance out;
    const int total = 90000;
    const int block = 512;
    size_t next = 0;
    for (int at = 0; at < total; at += block) {
        const int n = std::min(block, total - at);
        while (next < std::size(events) && events[next].frame < at + n) {
            const Event& e = events[next++];
            parser.ProcessMessage(MakeMidiMessage(e.status, e.key, e.velocity), e.frame - at);
        }
        if (mode == Mode::kThreaded)
            wake.WaitUntil([&] { return StreamsReady(*synth); });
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

INSTANTIATE_TEST_SUITE_P(Modes, SamplePlaybackStreamed,
                         ::testing::Values(Mode::kThreaded, Mode::kOffline),
                         [](const auto& info) {
                             return info.param == Mode::kThreaded ? "Threaded" : "Offline";
                         });

} // namespace
