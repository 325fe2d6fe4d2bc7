// Hosted effects that fail: one that throws from any call is out of the
// chain for good, never called again (not even closed), and the audio
// passes it by; one whose output is not finite or beyond +36 dBFS has that
// block passed by dry and is reset, and one that keeps doing it is taken
// out. The subject is
// the test effect built to fail where $KIV_TESTFX_FAULT says.
#include "plugin_test_support.h"

#include "engine/effects/Effect.h"
#include "plugin/VSTWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using velmora::VSTWrapper;
using namespace kivtest;
using Lines = std::vector<std::string>;

namespace {

const std::string kFaulty = KIV_TESTFX_FAULTY_PATH;

class FailingEffect : public ::testing::Test {
protected:
    ~FailingEffect() override { unsetenv("KIV_TESTFX_FAULT"); }
    static void Fail(const char* how) { setenv("KIV_TESTFX_FAULT", how, 1); }
    ScratchFolder scratch;
};

// Two channels of a ramp, processed in place; the buffers as they came out.
struct Block {
    explicit Block(unsigned frames) : left(frames), right(frames)
    {
        for (unsigned i = 0; i < frames; ++i) {
            left[i] = float(i) / float(frames);
            right[i] = -0.5f;
        }
    }
    void Through(VSTWrapper& effect)
    {
        float* buffers[2] = {left.data(), right.data()};
        effect.Process(unsigned(left.size()), 2, buffers);
    }
    bool Finite() const
    {
        auto finite = [](float v) { return std::isfinite(v); };
        return std::all_of(left.begin(), left.end(), finite) &&
               std::all_of(right.begin(), right.end(), finite);
    }
    std::vector<float> left, right;
};

bool Contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

VstIntPtr Blocks(VSTWrapper& w)
{
    AEffect* e = w.GetAEffect();
    return e->dispatcher(e, effVendorSpecific, MakeVstFourCC('b', 'l', 'k', 's'), 0, nullptr, 0.0f);
}

struct ThrowCase {
    const char* where;  // the call that throws
    std::function<void(VSTWrapper&)> call;
};

TEST_F(FailingEffect, AnEffectThatThrowsFromAnyCallIsNeverCalledAgainNorClosed)
{
    const ThrowCase cases[] = {
        {"process", [](VSTWrapper& w) { Block(256).Through(w); }},
        {"setSampleRate", [](VSTWrapper& w) { w.SetSampleRate(96000.0f); }},
        {"mainsChanged", [](VSTWrapper& w) { w.Suspend(); }},
        {"setBlockSize", [](VSTWrapper& w) { w.SetBlockSize(128); }},
        {"setParameter", [](VSTWrapper& w) { w.SetParameter(0, 0.25f); }},
        {"getParameter", [](VSTWrapper& w) {
             std::vector<unsigned char> state;
             EXPECT_EQ(w.GetState(state), 0u);
         }},
        {"getEffectName", [](VSTWrapper& w) { EXPECT_EQ(w.GetName(), ""); }},
    };
    const int before = VSTWrapper::GetNumInstances();
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(c.where);
        {
            auto effect = std::make_unique<VSTWrapper>(kFaulty, 44100, 2);
            ASSERT_TRUE(effect->IsLoaded());
            EXPECT_FALSE(effect->HasFailed());
            scratch.TakeLog();
            Fail(c.where);
            c.call(*effect);  // nothing leaves the call
            EXPECT_TRUE(effect->HasFailed());
            EXPECT_TRUE(effect->IsTakenOut());
            unsetenv("KIV_TESTFX_FAULT");
            const Lines log = scratch.TakeLog();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), std::string("throw ") + c.where);

            // Never called again: audio passes unchanged, state and
            // parameters answer nothing, and no call reaches it.
            Block block(300);
            const Block dry = block;
            block.Through(*effect);
            EXPECT_EQ(block.left, dry.left);
            EXPECT_EQ(block.right, dry.right);
            effect->SetParameter(0, 1.0f);
            EXPECT_EQ(effect->GetParameter(0), 0.0f);
            std::vector<unsigned char> state{1, 2, 3};
            EXPECT_EQ(effect->GetState(state), 0u);
            EXPECT_FALSE(effect->SetState(4, state.data()));
            effect->SetSampleRate(48000.0f);
            effect->Resume();
            EXPECT_EQ(effect->GetName(), "");
        }
        // Its end does not close it either.
        EXPECT_EQ(scratch.TakeLog(), Lines{});
        EXPECT_EQ(VSTWrapper::GetNumInstances(), before);
    }
}

TEST_F(FailingEffect, AnEffectThatThrowsWhileOpeningIsNotLoaded)
{
    Fail("open");
    VSTWrapper effect(kFaulty, 44100, 2);
    EXPECT_FALSE(effect.IsLoaded());
    EXPECT_TRUE(effect.HasFailed());
    const Lines log = scratch.TakeLog();
    EXPECT_TRUE(Contains(log, "throw open"));
    EXPECT_FALSE(Contains(log, "close"));
}

// Output beyond +36 dBFS ("huge": -1e5, finite) is treated as output that
// is not finite.
TEST_F(FailingEffect, ANonFiniteOrHugeBlockPassesDryAndTheEffectIsReset)
{
    VSTWrapper effect(kFaulty, 44100, 2);
    ASSERT_TRUE(effect.IsLoaded());
    scratch.TakeLog();
    for (const char* fault : {"nan-first", "inf", "huge"}) {
        SCOPED_TRACE(fault);
        Fail(fault);
        Block block(512);
        const Block dry = block;
        block.Through(effect);
        // Bypassed for that block: what came in goes out.
        EXPECT_EQ(block.left, dry.left);
        EXPECT_EQ(block.right, dry.right);
        const Lines reset = {"stopProcess", "mainsChanged 0", "mainsChanged 1", "startProcess"};
        EXPECT_EQ(scratch.TakeLog(), reset);
        unsetenv("KIV_TESTFX_FAULT");
        // And playing again from the next block: the channels swapped.
        Block next(512);
        const Block in = next;
        next.Through(effect);
        EXPECT_EQ(next.left, in.right);
        EXPECT_EQ(next.right, in.left);
        EXPECT_FALSE(effect.IsTakenOut());
    }
}

TEST_F(FailingEffect, AnEffectThatKeepsGivingNonFiniteOrHugeOutputIsTakenOut)
{
    for (const char* fault : {"nan", "huge"}) {
        SCOPED_TRACE(fault);
        auto effect = std::make_unique<VSTWrapper>(kFaulty, 44100, 2);
        Fail(fault);
        for (int i = 0; i < VSTWrapper::kMaxNonFiniteBlocks + 3; ++i) {
            Block block(4096 + 1000);  // two slices
            const Block dry = block;
            block.Through(*effect);
            EXPECT_TRUE(block.Finite());
            EXPECT_EQ(block.left, dry.left);
            EXPECT_EQ(block.right, dry.right);
            EXPECT_EQ(effect->IsTakenOut(), i + 1 >= VSTWrapper::kMaxNonFiniteBlocks) << i;
        }
        // Given no audio once out: only the blocks before it reached it
        // (the first slice of each).
        EXPECT_EQ(Blocks(*effect), VSTWrapper::kMaxNonFiniteBlocks);
        EXPECT_FALSE(effect->HasFailed());  // still answers, and is closed at its end
        unsetenv("KIV_TESTFX_FAULT");
        scratch.TakeLog();
        effect.reset();
        EXPECT_TRUE(Contains(scratch.TakeLog(), "close"));
    }
}

// Loud but within the bound (+35.6 dBFS) is the effect's output, passed on.
TEST_F(FailingEffect, LoudOutputWithinTheBoundPasses)
{
    VSTWrapper effect(kFaulty, 44100, 2);
    scratch.TakeLog();
    Fail("loud");
    for (int i = 0; i < VSTWrapper::kMaxNonFiniteBlocks + 1; ++i) {
        Block block(256);
        block.Through(effect);
        EXPECT_EQ(block.left[128], 60.0f) << i;
    }
    unsetenv("KIV_TESTFX_FAULT");
    EXPECT_FALSE(Contains(scratch.TakeLog(), "mainsChanged 0"));
    EXPECT_FALSE(effect.IsTakenOut());
}

// The bound itself: output of magnitude 64 (+36 dBFS) or less is the
// effect's; the least more, and anything louder, is not.
TEST_F(FailingEffect, OutputUpToTheBoundPassesAndBeyondItIsStopped)
{
    struct Case {
        float level;
        bool passes;
    };
    const float justOver = std::nextafter(64.0f, 100.0f);
    const Case cases[] = {
        {64.0f, true}, {-64.0f, true}, {63.5f, true}, {justOver, false},
        {-justOver, false}, {100.0f, false}, {-100.0f, false}, {6400.0f, false},
    };
    for (const Case& c : cases) {
        char fault[64];
        std::snprintf(fault, sizeof fault, "level %.9g", double(c.level));
        SCOPED_TRACE(fault);
        VSTWrapper effect(kFaulty, 44100, 2);
        ASSERT_TRUE(effect.IsLoaded());
        scratch.TakeLog();
        Fail(fault);
        Block block(256);
        const Block dry = block;
        block.Through(effect);
        unsetenv("KIV_TESTFX_FAULT");
        if (c.passes) {
            EXPECT_EQ(block.left[128], c.level);
            EXPECT_EQ(block.left[0], dry.right[0]) << "the effect's output: the channels swapped";
            EXPECT_FALSE(Contains(scratch.TakeLog(), "mainsChanged 0")) << "not reset";
        } else {
            EXPECT_EQ(block.left, dry.left) << "passed by dry";
            EXPECT_EQ(block.right, dry.right);
            EXPECT_TRUE(Contains(scratch.TakeLog(), "mainsChanged 0")) << "reset";
        }
        EXPECT_FALSE(effect.IsTakenOut());
    }
}

TEST_F(FailingEffect, FiniteBlocksBetweenStartTheCountAfresh)
{
    VSTWrapper effect(kFaulty, 44100, 2);
    for (int round = 0; round < 3 * VSTWrapper::kMaxNonFiniteBlocks; ++round) {
        Fail("inf");
        Block(256).Through(effect);
        unsetenv("KIV_TESTFX_FAULT");
        Block(256).Through(effect);
    }
    EXPECT_FALSE(effect.IsTakenOut());
}

// The chain's member keeps the failed plug-in's last known state, so a
// saved instrument does not lose the effect's settings.
TEST_F(FailingEffect, TheMemberOfAFailedEffectKeepsItsLastState)
{
    velmora::InstallVSTEffectHosting();
    corvane::Effect member(corvane::VelmoraEffects::Delay, kFaulty, 44100, 2, "");
    ASSERT_TRUE(member.IsLoaded());
    member.SetParameter(1, 0.75f);
    std::vector<unsigned char> state;
    ASSERT_EQ(member.GetState(state), 5u * 4u);
    // Written once, so the member has it as its last known state.
    std::stringstream chunk(std::ios::in | std::ios::out | std::ios::binary);
    member.Serialize(&chunk, true);

    Fail("getParameter");
    member.SetParameter(2, 0.1f);
    std::vector<unsigned char> after;
    EXPECT_EQ(member.GetState(after), 5u * 4u);  // the plug-in throws here, once
    EXPECT_EQ(after, state);
    std::vector<unsigned char> again;
    EXPECT_EQ(member.GetState(again), 5u * 4u);
    EXPECT_EQ(again, state);
    velmora::SetHostedEffectFactory({});
}

} // namespace
