// The editor beside a playing instrument: while an audio thread renders
// without pause, the editor's writes (a knob, an envelope field, the filter
// type, an effect parameter) and samples dropped on a pad reach the engine
// through the hand-off the audio thread applies at the start of a block.
// No block comes out silent for them, every other pad sounds on exactly as
// it would without them, and the audio thread never allocates.
#include "plugin/SynthVST.h"

#include "engine/model/Zone.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerZone.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/SampleDrop.h"
#include "plugin/editor/plugin_kit.h"
#include "gui/toolkit/COptionMenu.h"
#include "plugin/instrument_test_support.h"
#include "plugin/sampler_instrument.h"
#include "plugin/threaded/audio_allocations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace {

using namespace kivtest;

constexpr int kFrames = 64;

// A control the editor's actions read their value from, as a knob or a
// value field of the window gives it.
class Knob : public KIVGUI::CControl
{
public:
    explicit Knob(long tag) : CControl(KIVGUI::CRect(0, 0, 10, 10), nullptr, tag) {}
    void draw(KIVGUI::CDrawContext*) override {}
    KIVGUI::CView* newCopy() const override { return new Knob(*this); }
};

// The audio thread of a host: 64-frame blocks, paced in real time when
// asked, host note `note` struck at block 0 and every `every` blocks after.
// Every block it renders is checked; the test reads the counts once it has
// stopped it.
class AudioThread
{
public:
    AudioThread(synthVST& plugin, int note, int every, bool paced)
        : plugin_(plugin), note_(note), every_(every), paced_(paced)
    {
    }
    ~AudioThread() { Stop(); }

    void Start()
    {
        thread_ = std::thread([this] { Run(); });
    }
    // Stops after `more` further blocks.
    void Stop(long more = 0)
    {
        if (!thread_.joinable())
            return;
        const long target = blocks.load() + more;
        WaitFor(target);
        stop_.store(true);
        thread_.join();
    }
    // UI thread: returns once `target` blocks have been rendered in all.
    void WaitFor(long target) const
    {
        while (blocks.load() < target)
            std::this_thread::yield();
    }
    // UI thread: returns once a block begun after this call has ended, so
    // that what was handed over before it has been applied.
    void WaitForNextBlocks() const { WaitFor(blocks.load() + 2); }
    // UI thread: returns while a process call is under way (the moment a
    // write that stopped the audio thread would silence the next block), or
    // once a block has passed without this thread seeing one (one core).
    void WaitUntilInside() const
    {
        const long start = blocks.load();
        while (!plugin_.IsInProcess() && blocks.load() <= start)
            std::this_thread::yield();
    }

    std::atomic<long> blocks{0};
    std::atomic<long> silentBlocks{0};
    std::vector<float> left, right;  // the audio thread's until it stopped

private:
    void Run()
    {
        EventBlock strike;
        strike.Add(0x90, uint8_t(note_), 100);
        VstEvents* events = strike.Events();
        EventBlock none;
        VstEvents* noEvents = none.Events();
        StereoOut out(kFrames);
        left.reserve(1 << 22);
        right.reserve(1 << 22);
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * kFrames / 44100);
        auto deadline = std::chrono::steady_clock::now();
        for (long b = 0; !stop_.load(); ++b) {
            CountAudioAllocations(true);
            plugin_.processEvents(b % every_ == 0 ? events : noEvents);
            plugin_.processReplacing(nullptr, out.Pointers(), kFrames);
            CountAudioAllocations(false);
            if (out.Silent())
                silentBlocks.fetch_add(1);
            if (left.size() + kFrames <= left.capacity()) {
                left.insert(left.end(), out.left.begin(), out.left.end());
                right.insert(right.end(), out.right.begin(), out.right.end());
            }
            blocks.fetch_add(1);
            if (paced_) {
                deadline += period;
                std::this_thread::sleep_until(deadline);
            }
        }
    }

    synthVST& plugin_;
    const int note_;
    const int every_;
    const bool paced_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The editor moves the cutoff knob, the filter decay field, the filter
// type menu and an effect parameter hundreds of times while a note sounds:
// every block has sound, the audio thread never allocates, and the values
// written last are the zone's.
TEST(EditorThreaded, EditorWritesNeverSilenceABlockAndReachTheZones)
{
    InstrumentWorld world;
    world.UseContentFolder();
    WriteSamplerInstrument(world, "A.qrv");
    std::unique_ptr<synthVST> plugin(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_TRUE(plugin->IsReady());
    plugin->SetDFD(false);
    kiveditor::GUIEditor* editor = plugin->GetOrCreateEditor();
    ASSERT_NE(editor, nullptr);
    const std::list<corvane::Zone*> selected = plugin->SelectedZones();
    ASSERT_EQ(selected.size(), 1u) << "pad 1's zone";
    corvane::Zone* zone = selected.front();
    const long before = AudioAllocations();

    Knob cutoff(kiveditor::kCutoff);
    Knob filterDecay(5);
    auto* menu = new KIVGUI::COptionMenu(KIVGUI::CRect(0, 0, 10, 10), nullptr, kiveditor::kFilterType);
    for (int n = 0; n < 11; ++n)
        menu->addEntry(("type " + std::to_string(n)).c_str());
    plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);

    AudioThread audio(*plugin, 0, 256, true);  // host note 0 strikes pad 1
    audio.Start();
    audio.WaitFor(4);
    float lastCutoff = 0.0f;
    float lastDecay = 0.0f;
    long lastType = 0;
    for (int i = 0; i < 400; ++i) {
        // Each write lands while a block is being rendered.
        audio.WaitUntilInside();
        cutoff.setValue(0.2f + 0.6f * float(i % 41) / 40.0f);
        editor->paramValueChanged(kiveditor::kCutoff, &cutoff, false);
        lastCutoff = editor->records()[kiveditor::kCutoff].engineValue;
        if (i % 2 == 0) {
            filterDecay.setValue(0.5f + float(i % 7) * 0.5f);
            editor->paramValueChanged(5, &filterDecay, false);
            lastDecay = editor->records()[5].engineValue;
        }
        if (i % 8 == 0) {
            lastType = long(i / 8 % 10);
            menu->setCurrent(lastType);
            editor->paramValueChanged(kiveditor::kFilterType, menu, false);
        }
        if (i % 4 == 0) {
            kiv::EngineWrite effect;
            effect.scope = kiv::Scope::kEffect;
            effect.effectSlot = 2;
            effect.engineParamId = 0;
            effect.controlValue = float(i % 10) / 10.0f;
            EXPECT_TRUE(plugin->HandOverEngineWrite(effect));
        }
        audio.WaitForNextBlocks();
    }
    audio.Stop(4);
    menu->forget();

    EXPECT_EQ(audio.silentBlocks.load(), 0) << "of " << audio.blocks.load() << " blocks";
    EXPECT_EQ(AudioAllocations(), before);
    EXPECT_FLOAT_EQ(float(zone->GetParamValue(27)), lastCutoff);
    EXPECT_FLOAT_EQ(float(zone->GetParamValue(32)), lastDecay);
    EXPECT_EQ(zone->GetParamValue(26), double(lastType));
    plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    plugin.reset();
}

// The audio thread held inside a process call before it takes what the UI
// thread hands over: a change of pad after a host value was set, and a
// sample dropped on a pad, return all the same; once the audio thread goes
// on, that very block gives the value to the pad selected before and swaps
// the zones. Nothing here waits on time: a UI thread that waited for the
// audio thread would never return.
TEST(EditorThreaded, APadChangeAndADropNeverWaitForTheAudioThread)
{
    PluginKit kit({{"P1.wav", 24, 24, 1}, {"P2.wav", 25, 25, 2}});
    corvane::Zone* pad1 = kit.ZonesAt(24).at(0);
    corvane::Zone* pad2 = kit.ZonesAt(25).at(0);
    const double pad1Volume = pad1->GetParamValue(87);
    const double pad2Volume = pad2->GetParamValue(87);
    const std::string wav = kit.Wav("Drop.wav", 31);
    kiveditor::DropTarget target = kit.Target();
    kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    kit.plugin->SelectZones(2, {pad2});
    kit.Render(1);

    std::latch inside{1};
    std::latch release{1};
    TestHost::Get().onTime = [&] {
        inside.count_down();
        release.wait();
    };
    std::thread audio([&] {
        StereoOut out(kFrames);
        kit.plugin->processReplacing(nullptr, out.Pointers(), kFrames);
    });
    inside.wait();
    kit.plugin->setParameter(kiveditor::kVolume, 0.2f);
    kit.plugin->SelectZones(1, {pad1});
    EXPECT_TRUE(kiveditor::DropSampleOnPad(target, 1, wav));
    EXPECT_EQ(pad2->GetParamValue(87), pad2Volume);
    EXPECT_EQ(kit.ZonesAt(24), std::vector<corvane::Zone*>{pad1});
    release.count_down();
    audio.join();
    TestHost::Get().onTime = nullptr;

    EXPECT_NEAR(pad2->GetParamValue(87), 40.0, 1e-4) << "the value set before the change";
    EXPECT_EQ(pad1->GetParamValue(87), pad1Volume);
    const std::vector<corvane::Zone*> dropped = kit.ZonesAt(24);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->GetName(), "Drop");
    EXPECT_EQ(kit.plugin->SelectedZones(), std::list<corvane::Zone*>{dropped[0]});
    kit.plugin->dispatcher(effEditIdle, 0, 0, nullptr, 0.0f);
    kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
}

// Renders host note 1 (pad 2) at block 0 and every 256 blocks for `blocks`
// blocks, with nothing else happening: what the drops must leave intact.
std::pair<std::vector<float>, std::vector<float>> RenderPad2Alone(bool streamed, long blocks)
{
    PluginKit kit({{"P1.wav", 24, 24, 1}, {"P2.wav", 25, 25, 2}}, streamed);
    if (streamed)
        kit.plugin->GetSamplerSynth()->SetOfflineRender(true);
    EventBlock strike;
    strike.Add(0x90, 1, 100);
    EventBlock none;
    StereoOut out(kFrames);
    std::vector<float> left, right;
    for (long b = 0; b < blocks; ++b) {
        kit.plugin->processEvents(b % 256 == 0 ? strike.Events() : none.Events());
        kit.plugin->processReplacing(nullptr, out.Pointers(), kFrames);
        left.insert(left.end(), out.left.begin(), out.left.end());
        right.insert(right.end(), out.right.begin(), out.right.end());
    }
    return {left, right};
}

// Fifty samples dropped on pad 1 while pad 2's note sounds on, from memory
// and streamed: each swap stops only pad 1's voices, so pad 2 plays exactly
// as it does alone; pad 1 ends with the last file, its old zones are gone
// (freed after the audio thread let go of them: the leak checker and the
// thread checker see the rest), and the audio thread never allocates.
TEST(EditorThreaded, SamplesDroppedOnPad1LeavePad2SoundingAsItDoesAlone)
{
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        PluginKit kit({{"P1.wav", 24, 24, 1}, {"P2.wav", 25, 25, 2}}, streamed);
        if (streamed)
            kit.plugin->GetSamplerSynth()->SetOfflineRender(true);
        const std::string wavs[2] = {kit.Wav("Drop A.wav", 31), kit.Wav("Drop B.wav", 32)};
        corvane::Zone* pad2 = kit.ZonesAt(25).at(0);
        kiveditor::DropTarget target = kit.Target();
        kit.plugin->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
        const long before = AudioAllocations();

        AudioThread audio(*kit.plugin, 1, 256, true);
        audio.Start();
        audio.WaitFor(2);
        for (int i = 0; i < 50; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(kiveditor::DropSampleOnPad(target, 1, wavs[i % 2]));
            audio.WaitForNextBlocks();
        }
        audio.Stop(4);
        EXPECT_EQ(AudioAllocations(), before);
        kit.plugin->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);

        const std::vector<corvane::Zone*> pad1 = kit.ZonesAt(24);
        ASSERT_EQ(pad1.size(), 1u);
        std::string file;
        ASSERT_TRUE(static_cast<corvane::SamplerZone*>(pad1[0])->GetFileName(file));
        EXPECT_EQ(file, wavs[1]);
        EXPECT_EQ(kit.ZonesAt(25), std::vector<corvane::Zone*>{pad2});

        const long blocks = audio.blocks.load();
        ASSERT_LT(std::size_t(blocks) * kFrames, audio.left.capacity()) << "every block kept";
        const auto [left, right] = RenderPad2Alone(streamed, blocks);
        ASSERT_EQ(audio.left.size(), left.size());
        EXPECT_EQ(audio.silentBlocks.load(), 0);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (audio.left[i] != left[i] || audio.right[i] != right[i])
                ++differ;
        EXPECT_EQ(differ, 0u) << "frames where pad 2 played otherwise than alone";
    }
}

} // namespace
