// The instrument under two threads: the audio thread renders and takes host
// MIDI without pause while the UI thread switches programs, reloads the
// instrument, changes the sample rate and strikes pads. Nothing crashes,
// ThreadSanitizer sees no race, the in-process flag is always cleared when a
// call returns, and the audio thread never allocates.
//
// This program replaces the global operator new; it counts the calls made
// on the audio thread while its counting scope is open.
#include "plugin/SynthVST.h"

#include "engine/sampler/SamplerZone.h"
#include "gui/editor/SampleDrop.h"
#include "plugin/instrument_test_support.h"
#include "plugin/sampler_instrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

thread_local bool tCounting = false;
std::atomic<long> gAudioAllocations{0};

} // namespace

#include "counting_new.h"
#include "audio_allocations.h"

void kivtest::OnAllocation() noexcept
{
    if (tCounting)
        gAudioAllocations.fetch_add(1, std::memory_order_relaxed);
}

// The counting scope for the other test files of this program.
void kivtest::CountAudioAllocations(bool on) { tCounting = on; }
long kivtest::AudioAllocations() { return gAudioAllocations.load(); }

using namespace kivtest;

namespace {

TEST(InstrumentThreaded, AudioRendersWhileTheUiThreadRebuilds)
{
    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "A.qrv");  // pads sound: voices start and stream
    world.Instrument("B.qrv", 2);
    std::unique_ptr<synthVST> plugin(
        static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_EQ(plugin->GetProgramList().size(), 2u);
    ASSERT_TRUE(plugin->IsReady());
    plugin->SetDFD(false);  // from memory: a hit sounds in its own block

    std::atomic<bool> stop{false};
    std::atomic<long> sounding{0};
    std::atomic<long> renders{0};
    std::atomic<long> flagLeftSet{0};
    std::thread audio([&] {
        EventBlock block;
        block.Add(0x90, 0, 100).Add(0xB0, 7, 90).Add(0xC0, 1, 0).Add(0x80, 1, 0, -3);
        VstEvents* events = block.Events();
        StereoOut out(200);
        float** outputs = out.Pointers();
        while (!stop.load()) {
            tCounting = true;
            plugin->processEvents(events);
            plugin->processReplacing(nullptr, outputs, 200);
            tCounting = false;
            if (!out.Silent())
                sounding.fetch_add(1);
            if (plugin->IsInProcess())
                flagLeftSet.fetch_add(1);
            renders.fetch_add(1);
        }
    });
    // Each step waits for real renders, so the audio thread has run
    // between any two rebuilds however the threads are scheduled.
    auto renderSome = [&](long count) {
        const long target = renders.load() + count;
        while (renders.load() < target)
            std::this_thread::yield();
    };

    const corvane::MidiMessage strike = corvane::MakeMidiMessage(0x90, 0, 100);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        plugin->setProgram(i % 2);
        EXPECT_TRUE(plugin->IsReady());
        plugin->GetPadTriggerByID(1 + i % 64)->Trigger(strike);
        renderSome(2);
        if (i % 3 == 0) {
            plugin->LoadInstrument();
            EXPECT_TRUE(plugin->IsReady());
        }
        if (i % 4 == 1)
            plugin->setSampleRate(i % 8 == 1 ? 48000.0f : 44100.0f);
        plugin->setParameter(i % 16, 0.5f);
        plugin->ApplyDisplayUpdates();
        renderSome(2);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(sounding.load(), 0);
    EXPECT_EQ(flagLeftSet.load(), 0);
    EXPECT_FALSE(plugin->IsInProcess());
    EXPECT_EQ(gAudioAllocations.load(), 0);
    plugin.reset();
}

// Samples dropped on pad 1 while the audio thread strikes it every block,
// played from memory and streamed: the pad's zones are replaced under the
// engine hand-off while voices start on them, a drop that fails changes
// nothing, and the audio thread never allocates.
TEST(InstrumentThreaded, SamplesDroppedOnAPadWhileTheAudioThreadStrikesIt)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        InstrumentWorld world;
        world.UseContentFolder();
        WriteSamplerInstrument(world, "A.qrv");
        std::vector<std::string> wavs;
        for (uint32_t seed : {31u, 32u}) {
            SampleFile f = LongSample();
            f.seed = seed;
            wavs.push_back((world.samples / ("Drop " + std::to_string(seed) + ".wav")).string());
            std::ofstream(wavs.back(), std::ios::binary) << SampleFileBytes(f);
        }
        wavs.push_back((world.samples / "Missing.wav").string());
        std::unique_ptr<synthVST> plugin(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
        ASSERT_TRUE(plugin->IsReady());
        plugin->SetDFD(streamed);
        const std::list<corvane::Synth*> live = plugin->GetSynths();
        const kiveditor::SynthList synths(live.begin(), live.end());
        kiveditor::ZoneLists lists;
        kiveditor::NoteToNameMap names;
        kiveditor::CurrentParts current;
        int selected = -1;
        kiveditor::DropTarget target{plugin->EditorHost(), synths, lists, names, current, selected};

        std::atomic<bool> stop{false};
        std::atomic<long> sounding{0};
        std::atomic<long> renders{0};
        gAudioAllocations.store(0);
        std::thread audio([&] {
            EventBlock block;
            block.Add(0x90, 0, 100);
            VstEvents* events = block.Events();
            StereoOut out(200);
            float** outputs = out.Pointers();
            while (!stop.load()) {
                tCounting = true;
                plugin->processEvents(events);
                plugin->processReplacing(nullptr, outputs, 200);
                tCounting = false;
                if (!out.Silent())
                    sounding.fetch_add(1);
                renders.fetch_add(1);
            }
        });
        auto renderSome = [&](long count) {
            const long target = renders.load() + count;
            while (renders.load() < target)
                std::this_thread::yield();
        };
        renderSome(2);
        for (int i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            const std::string& wav = wavs[std::size_t(i % 3)];
            EXPECT_EQ(kiveditor::DropSampleOnPad(target, 1, wav), i % 3 != 2);
            renderSome(2);
        }
        const long before = sounding.load();
        renderSome(4);
        stop.store(true);
        audio.join();
        EXPECT_GT(sounding.load(), before) << "pad 1 sounds after the drops";
        EXPECT_EQ(gAudioAllocations.load(), 0);
        // The last file that loaded is the one pad 1 plays.
        ASSERT_EQ(lists.zones.size(), 1u);
        std::string file;
        ASSERT_TRUE(static_cast<corvane::SamplerZone*>(lists.zones.front())->GetFileName(file));
        EXPECT_EQ(file, wavs[1]);
        plugin.reset();
    }
}

// Makes the real synths, but holds the UI thread inside the first one it
// makes once armed, until released: a program change stopped half way.
class HoldingFactory : public SynthFactory {
public:
    corvane::Synth* Create(Kind kind, corvane::InstrumentManager* manager,
                           const SynthConfig& config) override
    {
        if (armed.exchange(false)) {
            held.count_down();
            release.wait();
        }
        return SynthFactory::Create(kind, manager, config);
    }
    std::atomic<bool> armed{false};
    std::latch held{1};
    std::latch release{1};
};

// The UI thread held in the middle of a program change (old synths gone,
// new ones not made): every process call on the audio thread still returns,
// with silence, and so do the host's parameter calls; once the change ends
// the new program plays. Nothing here waits on time: a process call that
// waited for the UI thread would never return.
TEST(InstrumentThreaded, AudioReturnsEveryBlockWhileTheUiThreadIsHeldInAProgramChange)
{
    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "A.qrv");
    WriteSamplerInstrument(world, "B.qrv");
    auto factory = std::make_shared<HoldingFactory>();
    synthVST::SetSynthFactory(factory);
    std::unique_ptr<synthVST> plugin(
        static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_TRUE(plugin->IsReady());
    plugin->SetDFD(false);  // from memory: a hit sounds in its own block

    factory->armed = true;
    std::thread ui([&] { plugin->setProgram(1); });
    factory->held.wait();
    EXPECT_FALSE(plugin->IsReady());
    EventBlock hit;
    hit.Add(0x90, 0, 100);
    VstEvents* events = hit.Events();  // the host's list, made before the audio thread runs
    StereoOut out(256);
    for (int block = 0; block < 32; ++block) {
        tCounting = true;
        plugin->processEvents(events);
        plugin->processReplacing(nullptr, out.Pointers(), 256);
        plugin->setParameter(block % 16, 0.5f);
        tCounting = false;
        EXPECT_TRUE(out.Silent()) << block;
    }
    factory->release.count_down();
    ui.join();
    ASSERT_TRUE(plugin->IsReady());
    EXPECT_EQ(plugin->getProgramNumber(), 1);
    tCounting = true;
    plugin->processEvents(events);
    plugin->processReplacing(nullptr, out.Pointers(), 256);
    tCounting = false;
    EXPECT_FALSE(out.Silent());
    EXPECT_EQ(gAudioAllocations.load(), 0);
    plugin.reset();
    synthVST::SetSynthFactory(nullptr);
}

// The host saves the instrument's state while its automation plays from
// the audio thread: the zones are written to the chunk and changed by the
// automation in turn, never at once (ThreadSanitizer sees any overlap).
TEST(InstrumentThreaded, StateIsSavedWhileAutomationPlays)
{
    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "A.qrv");
    std::unique_ptr<synthVST> plugin(
        static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_TRUE(plugin->IsReady());
    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    std::thread audio([&] {
        StereoOut out(128);
        float** outputs = out.Pointers();
        for (long block = 0; !stop.load(); ++block) {
            tCounting = true;
            plugin->setParameter(int(block % 16), float(block % 7) / 6.0f);
            plugin->processReplacing(nullptr, outputs, 128);
            tCounting = false;
            renders.fetch_add(1);
        }
    });
    auto renderSome = [&](long count) {
        const long target = renders.load() + count;
        while (renders.load() < target)
            std::this_thread::yield();
    };
    for (int i = 0; i < 20; ++i) {
        void* data = nullptr;
        EXPECT_GT(plugin->getChunk(&data, false), 0) << i;
        renderSome(2);
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(gAudioAllocations.load(), 0);
    plugin.reset();
}

// The preview's audio is replaced and freed while the audio thread renders
// it without pause: each release waits until the call under way has left
// processReplacing (ThreadSanitizer and AddressSanitizer see any read of
// freed audio), and mixing it in never allocates.
TEST(PreviewThreaded, AudioIsReleasedOnlyAfterTheAudioThreadLeft)
{
    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "A.qrv");
    std::unique_ptr<synthVST> plugin(
        static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_TRUE(plugin->IsReady());
    // A second of noise at the host rate: it does not end during the test.
    const std::string wav = (world.samples / "Noise.wav").string();
    std::atomic<bool> stop{false};
    std::atomic<long> renders{0};
    std::atomic<long> heard{0};
    std::thread audio([&] {
        StereoOut out(128);
        float** outputs = out.Pointers();
        while (!stop.load()) {
            tCounting = true;
            plugin->processReplacing(nullptr, outputs, 128);
            tCounting = false;
            if (!out.Silent())
                heard.fetch_add(1);
            renders.fetch_add(1);
        }
    });
    auto renderSome = [&](long count) {
        const long target = renders.load() + count;
        while (renders.load() < target)
            std::this_thread::yield();
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Played again without a stop: the old audio goes while rendering.
        ASSERT_EQ(plugin->PlayPreview(wav), 1);
        EXPECT_TRUE(plugin->IsPreviewing());
        renderSome(2);
        if (i % 2 == 0) {
            EXPECT_EQ(plugin->StopPreview(), 1);
            EXPECT_FALSE(plugin->IsPreviewing());
            renderSome(1);
        }
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(heard.load(), 0);
    EXPECT_EQ(gAudioAllocations.load(), 0);
    plugin.reset();
}

} // namespace
