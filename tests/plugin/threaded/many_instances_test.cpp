// Several instruments in one process, as a host runs them: the bundle's .so
// loaded once per instance (one copy of its code, so anything process-wide
// in it is shared by all of them), instances made and closed on several
// threads at once, instances at 44.1, 48 and 96 kHz each rendering on its
// own thread from its own content folder, each exactly as it renders alone,
// while a UI thread saves (getChunk) and restores (setChunk) their state.
// Run under AddressSanitizer and ThreadSanitizer, and pinned to one core.
#include "plugin/instrument_test_support.h"
#include "plugin/kit_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <barrier>
#include <latch>
#include <thread>
#include <vector>

using namespace kivtest;

namespace {

// The host: every instance is rendered offline (a bounce), so a streamed
// sample is read before the block that plays it and a render is the same
// every time.
VstIntPtr OfflineHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    constexpr VstInt32 kGetCurrentProcessLevel = 23;
    constexpr VstIntPtr kOffline = 4;
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case kGetCurrentProcessLevel:
        return kOffline;
    case audioMasterWantMidi:
        return 1;
    default:
        return 0;
    }
}

// The bundle's .so, opened once per instance like a host that loads a
// plug-in for each track.
class Bundle {
public:
    Bundle()
    {
        handle_ = dlopen(KIV_INSTRUMENT_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (handle_)
            entry_ = reinterpret_cast<VstPluginEntryProc>(dlsym(handle_, "VSTPluginMain"));
    }
    ~Bundle()
    {
        if (handle_)
            dlclose(handle_);
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    bool Loaded() const { return entry_ != nullptr; }
    AEffect* Open() const { return entry_ ? entry_(&OfflineHost) : nullptr; }

private:
    void* handle_ = nullptr;
    VstPluginEntryProc entry_ = nullptr;
};

VstIntPtr Dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

constexpr int kBlock = 256;
constexpr int kBlocks = 40;

// UI thread: an instance reading the configuration as it stands now, at
// rate, resumed.
AEffect* OpenAt(const Bundle& bundle, float rate)
{
    AEffect* e = bundle.Open();
    if (!e)
        return nullptr;
    Dispatch(e, effOpen);
    Dispatch(e, effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(e, effSetBlockSize, 0, kBlock);
    Dispatch(e, effMainsChanged, 0, 1);
    return e;
}

void Close(AEffect* e)
{
    Dispatch(e, effMainsChanged, 0, 0);
    Dispatch(e, effClose);
}

// Audio thread: host note 0 (pad 1) at the start, then kBlocks blocks.
std::vector<float> Play(AEffect* e)
{
    EventBlock hit;
    hit.Add(0x90, 0, 110);
    Dispatch(e, effProcessEvents, 0, 0, hit.Events());
    std::vector<float> all;
    all.reserve(size_t(kBlock) * kBlocks * 2);
    StereoOut out(kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        e->processReplacing(e, nullptr, out.Pointers(), kBlock);
        all.insert(all.end(), out.left.begin(), out.left.end());
        all.insert(all.end(), out.right.begin(), out.right.end());
    }
    return all;
}

bool Sounds(const std::vector<float>& v)
{
    for (float x : v)
        if (x != 0.0f)
            return true;
    return false;
}

class ManyInstances : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bundles[0].Loaded()) << dlerror(); }

    // The configuration every instance made from now on reads.
    void Point(const KitFolder& kit) { world.WriteConfig(kit.samples.string()); }

    InstrumentWorld world;
    std::array<Bundle, 3> bundles;
};

TEST_F(ManyInstances, MadeAndClosedOnSeveralThreadsAtOnce)
{
    KitFolder kit(world.scratch.root / "kit", 11);
    Point(kit);
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::barrier start(kThreads);
    std::atomic<int> made{0};
    std::atomic<int> sounded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();  // every thread makes its instance at once
                AEffect* e = OpenAt(bundles[size_t(t) % bundles.size()], 44100.0f);
                if (!e)
                    continue;
                ++made;
                if (Sounds(Play(e)))
                    ++sounded;
                start.arrive_and_wait();  // and closes it at once
                Close(e);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(made.load(), kThreads * kRounds);
    EXPECT_EQ(sounded.load(), kThreads * kRounds);
}

TEST_F(ManyInstances, EachRendersAtItsOwnRateFromItsOwnFolderAsItDoesAlone)
{
    constexpr std::array<float, 3> kRates = {44100.0f, 48000.0f, 96000.0f};
    std::vector<std::unique_ptr<KitFolder>> kits;
    for (size_t i = 0; i < kRates.size(); ++i)
        kits.push_back(std::make_unique<KitFolder>(world.scratch.root / ("kit" + std::to_string(i)),
                                             uint32_t(100 + i)));

    // Alone: one instance in the process at a time.
    std::vector<std::vector<float>> alone;
    for (size_t i = 0; i < kRates.size(); ++i) {
        Point(*kits[i]);
        AEffect* e = OpenAt(bundles[i], kRates[i]);
        ASSERT_NE(e, nullptr);
        alone.push_back(Play(e));
        Close(e);
        ASSERT_TRUE(Sounds(alone.back())) << "instance " << i << " is silent alone";
    }
    for (size_t i = 1; i < alone.size(); ++i)
        ASSERT_NE(alone[i], alone[0]) << "the kits must sound different";

    // Together: made one after another (each reads its own configuration),
    // then each plays on a thread of its own, all at once, while a UI thread
    // saves every instance's state over and over.
    std::vector<AEffect*> effects;
    for (size_t i = 0; i < kRates.size(); ++i) {
        Point(*kits[i]);
        effects.push_back(OpenAt(bundles[i], kRates[i]));
        ASSERT_NE(effects.back(), nullptr);
    }
    std::latch ready(std::ptrdiff_t(kRates.size()) + 1);
    std::atomic<int> playing{int(kRates.size())};
    std::vector<std::vector<float>> together(kRates.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kRates.size(); ++i)
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            together[i] = Play(effects[i]);
            --playing;
        });
    std::thread ui([&] {
        ready.arrive_and_wait();
        // At least one save of each while they play; more while any plays.
        long saves = 0;
        do {
            for (AEffect* e : effects) {
                void* chunk = nullptr;
                if (Dispatch(e, effGetChunk, 0, 0, &chunk) > 0 && chunk)
                    ++saves;
            }
        } while (playing.load() > 0);
        EXPECT_GE(saves, long(effects.size()));
    });
    for (std::thread& t : threads)
        t.join();
    ui.join();
    for (size_t i = 0; i < kRates.size(); ++i) {
        SCOPED_TRACE(kRates[i]);
        EXPECT_TRUE(together[i] == alone[i]) << "instance " << i << " renders differently";
    }
    for (AEffect* e : effects)
        Close(e);
}

TEST_F(ManyInstances, StateIsSavedAndRestoredWhileEveryInstancePlays)
{
    std::vector<std::unique_ptr<KitFolder>> kits;
    std::vector<AEffect*> effects;
    for (int i = 0; i < 3; ++i) {
        kits.push_back(std::make_unique<KitFolder>(world.scratch.root / ("kit" + std::to_string(i)),
                                             uint32_t(200 + i)));
        Point(*kits.back());
        effects.push_back(OpenAt(bundles[size_t(i)], i == 2 ? 96000.0f : 48000.0f));
        ASSERT_NE(effects.back(), nullptr);
    }
    std::latch ready(std::ptrdiff_t(effects.size()) + 1);
    std::atomic<int> playing{int(effects.size())};
    std::vector<int> sounding(effects.size(), 0);
    std::vector<std::thread> audio;
    for (size_t i = 0; i < effects.size(); ++i)
        audio.emplace_back([&, i] {
            ready.arrive_and_wait();
            // The UI thread restores states for as long as any of these plays.
            for (int round = 0; round < 4; ++round)
                if (Sounds(Play(effects[i])))
                    ++sounding[i];
            --playing;
        });
    std::thread ui([&] {
        ready.arrive_and_wait();
        long restores = 0;
        do {
            for (AEffect* e : effects) {
                void* chunk = nullptr;
                const VstIntPtr size = Dispatch(e, effGetChunk, 0, 0, &chunk);
                if (size <= 0 || !chunk)
                    continue;
                // The host keeps its own copy: the plug-in's buffer lives
                // only until its next getChunk.
                std::vector<char> copy(static_cast<char*>(chunk), static_cast<char*>(chunk) + size);
                Dispatch(e, effSetChunk, 0, VstIntPtr(copy.size()), copy.data());
                ++restores;
            }
        } while (playing.load() > 0);
        EXPECT_GE(restores, long(effects.size()));
    });
    for (std::thread& t : audio)
        t.join();
    ui.join();
    for (size_t i = 0; i < effects.size(); ++i) {
        EXPECT_GT(sounding[i], 0) << "instance " << i;
        // Restored whole: it still plays its own kit.
        EXPECT_TRUE(Sounds(Play(effects[i]))) << "instance " << i;
        Close(effects[i]);
    }
}

} // namespace
