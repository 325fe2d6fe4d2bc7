// Hosting effect plug-ins: loading bundles, the calls a plug-in sees, the
// host callback's answers, processing with separate buffers, refusals,
// state and fxp program files. The subjects are our own test effects.
#include "plugin_test_support.h"

#include "engine/core/EngineErrors.h"
#include "plugin/VSTWrapper.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using velmora::VSTWrapper;
using namespace kivtest;
using Lines = std::vector<std::string>;

namespace {

// The build supplies these paths as macros, one for each test module. kStereo swaps two channels,
// kMonoChunk has one input and one output and keeps a chunk, kMonoIn has one input and two
// outputs, kWide has three outputs and kManyIn three inputs. The others vary the entry point:
// named main, returning no effect, or absent.
const std::string kStereo = KIV_TESTFX_STEREO_PATH;
const std::string kMonoChunk = KIV_TESTFX_MONO_CHUNK_PATH;
const std::string kMonoIn = KIV_TESTFX_MONO_IN_PATH;
const std::string kWide = KIV_TESTFX_WIDE_PATH;
const std::string kManyIn = KIV_TESTFX_MANY_IN_PATH;
const std::string kMainEntry = KIV_TESTFX_MAIN_ENTRY_PATH;
const std::string kNull = KIV_TESTFX_NULL_PATH;
const std::string kNoEntry = KIV_TESTFX_NO_ENTRY_PATH;

// The entry point already learns the rate of the wrapper being made.
const Lines kOpened = {"entry 2400 rate 44100",
                       "open",
                       "host Velmora / Velmora Halvo / 1000 / rate 44100 / block 0 / automate 0",
                       "setSampleRate 44100",
                       "setBlockSize 4096",
                       "mainsChanged 1"};

// Asks the effect itself, past the wrapper, through a vendor-specific call whose index packs the
// four letters. The parameter type takes arrays of exactly five chars, four letters and the
// terminator, so a literal of another length doesn't compile. The wrapper must have loaded, since
// the effect pointer is used unchecked.
VstIntPtr Query(VSTWrapper& w, const char (&what)[5])
{
    AEffect* e = w.GetAEffect();
    return e->dispatcher(e, effVendorSpecific, MakeVstFourCC(what[0], what[1], what[2], what[3]),
                         0, nullptr, 0.0f);
}

// Copies with memcpy because a byte buffer may not be read through a float pointer. The count
// rounds down: 20 bytes give five values, and 9 bytes would give two with the last byte dropped.
std::vector<float> Floats(const std::vector<unsigned char>& bytes)
{
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// The inverse of Floats: four bytes a value in the machine's own byte order, the layout that
// GetState and SetState use for parameters.
std::vector<unsigned char> Bytes(const std::vector<float>& values)
{
    std::vector<unsigned char> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

class Hosting : public ::testing::Test {
protected:
    // New for each test. It holds the files a test writes and reads the log of calls the effects
    // received. TakeLog also empties that log, so each call returns just what happened since the
    // one before.
    ScratchFolder scratch;
};

TEST_F(Hosting, OpensClosesAndUnloadsInOrder)
{
    // A module still mapped at this point would make the unload check at the end meaningless, so
    // the test stops here instead of going on.
    ASSERT_FALSE(IsLibraryLoaded(kStereo));
    // The count is shared by the whole process, so the checks compare against this starting value
    // and not against zero.
    const int before = VSTWrapper::GetNumInstances();
    {
        VSTWrapper wrapper(kStereo, 44100, 2);
        ASSERT_TRUE(wrapper.IsLoaded());
        // The lists must match exactly, which also fixes the order: the effect knows its rate and
        // block size before it is switched on.
        EXPECT_EQ(scratch.TakeLog(), kOpened);
        EXPECT_EQ(VSTWrapper::GetNumInstances(), before + 1);
        // resvd1 ties an effect to its wrapper. The static host callback is handed just the
        // AEffect, so a changed or cleared field would leave it no way back to the object.
        EXPECT_EQ(wrapper.GetAEffect()->resvd1, reinterpret_cast<VstIntPtr>(&wrapper));
        EXPECT_TRUE(IsLibraryLoaded(kStereo));
    }
    // The inner block has ended, so this is what the destructor sent. The log was emptied after
    // opening, and the exact match rules out any call besides the close.
    EXPECT_EQ(scratch.TakeLog(), Lines{"close"});
    EXPECT_EQ(VSTWrapper::GetNumInstances(), before);
    EXPECT_FALSE(IsLibraryLoaded(kStereo));
}

TEST_F(Hosting, BundleLayoutsAndEntryPoints)
{
    // Each row is one path, whether it must load, and whether a failure must print the message.
    // Failures come in two kinds: a path that can't be loaded as a library is reported, while an
    // empty path, a missing entry point or an entry that returns no effect fails silently.
    struct Case {
        const char* what;
        std::string path;
        bool loads;
        bool message;  // "Error loading library": missing, or there and not loading
    };
    // Only the folders are made, with no shared object inside, for the case of a bundle without an
    // executable.
    std::filesystem::create_directories(scratch.root / "Empty.vst" / "Contents" / "x86_64-linux");
    const Case cases[] = {
        {"plain shared object", kStereo, true, false},
        {"bundle folder", scratch.Bundle("Chorus", kStereo), true, false},
        {"bundle folder, other name", scratch.Bundle("Delay", kMonoChunk, "whatever.so"), true,
         false},
        {"linked file named .vst", scratch.LinkedFile("Reverb", kStereo), true, false},
        {"entry named main", kMainEntry, true, false},
        {"missing file", (scratch.root / "Missing.vst").string(), false, true},
        {"empty path", "", false, false},
        {"link to nothing", scratch.LinkedFile("Dangling", (scratch.root / "Gone.so").string()),
         false, true},
        {"bundle without executable", (scratch.root / "Empty.vst").string(), false, true},
        {"not a shared object", scratch.Write("Text.vst", "not a library"), false, true},
        {"no entry point", kNoEntry, false, false},
        {"entry gives no effect", kNull, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The load error goes to standard output. The capture spans the wrapper's whole life, so
        // text printed by its destructor would count as well.
        testing::internal::CaptureStdout();
        bool loaded;
        {
            VSTWrapper wrapper(c.path, 44100, 2);
            loaded = wrapper.IsLoaded();
            // GetAEffect is dereferenced here, which needs a loaded effect.
            if (loaded) {
                EXPECT_EQ(wrapper.GetPath(), c.path);
                EXPECT_EQ(wrapper.GetNumParameters(), wrapper.GetAEffect()->numParams);
            }
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, c.loads);
        // Compares the whole output: the message ends in the path exactly as it was passed in, and
        // a successful load or a silent refusal prints nothing at all.
        EXPECT_EQ(out, c.message ? "Error loading library: " + c.path + "\n" : "");
        scratch.TakeLog();
    }
    // No wrapper is left, so no module may remain mapped. kNoEntry and kNull matter most: they are
    // shared objects that fail only once their entry point is looked up or called, and must still
    // be unloaded.
    for (const std::string& module : {kStereo, kMonoChunk, kNoEntry, kNull, kMainEntry})
        EXPECT_FALSE(IsLibraryLoaded(module)) << module;
}

TEST_F(Hosting, RefusedPluginsAreClosedAgain)
{
    struct Case {
        const char* what;
        std::string path;
        int channels;
        bool loads;
    };
    // Inputs may not exceed the host's channels: three are refused on two channels and accepted on
    // three. Three outputs are refused even when three channels are there to take them.
    const Case cases[] = {
        {"three outputs", kWide, 2, false},
        {"three outputs on three channels", kWide, 3, false},
        {"three inputs on two channels", kManyIn, 2, false},
        {"three inputs on three channels", kManyIn, 3, true},
        {"two inputs on one channel", kStereo, 1, false},
        {"one input on one channel", kMonoChunk, 1, true},
    };
    const int before = VSTWrapper::GetNumInstances();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            VSTWrapper wrapper(c.path, 44100, c.channels);
            EXPECT_EQ(wrapper.IsLoaded(), c.loads);
            // A refused wrapper is not counted even while the object itself is still alive.
            EXPECT_EQ(VSTWrapper::GetNumInstances(), before + (c.loads ? 1 : 0));
            const Lines log = scratch.TakeLog();
            if (!c.loads) {
                // A refused effect goes through the first five opening steps and is then closed;
                // "mainsChanged 1" is missing, so it is never switched on. The close has to come
                // during construction, because the wrapper still exists here.
                EXPECT_EQ(log, (Lines{kOpened[0], kOpened[1], kOpened[2], kOpened[3], kOpened[4],
                                      "close"}));
                EXPECT_EQ(wrapper.GetName(), "");
                EXPECT_EQ(wrapper.GetNumParameters(), 0u);
            }
        }
        EXPECT_EQ(VSTWrapper::GetNumInstances(), before);
        EXPECT_FALSE(IsLibraryLoaded(c.path));
        // Drops the "close" that a loaded wrapper logs on destruction, which would otherwise lead
        // the next case's log.
        scratch.TakeLog();
    }
}

TEST_F(Hosting, StereoEffectGetsSeparateInputAndOutputBuffers)
{
    VSTWrapper wrapper(kStereo, 44100, 2);
    ASSERT_TRUE(wrapper.IsLoaded());
    // The effect swaps its channels: in place it would give right twice.
    for (unsigned frames : {1u, 64u, 4096u, 4097u, 10000u}) {
        SCOPED_TRACE(frames);
        // The frame counts lie on both sides of the 4096 block size announced at opening. 4096
        // frames may go in one call, 4097 need at least two and 10000 at least three, so an error
        // at a seam shows up as a wrong frame.
        std::vector<float> left(frames), right(frames);
        // Each frame its own value, exact in float and within the output
        // an effect may give (+36 dBFS).
        auto ramp = [](unsigned i) { return float(i) / 1024.0f; };
        for (unsigned i = 0; i < frames; ++i) {
            // Left is never negative and right is at most -0.5, so the two can't be confused.
            // Frame 1024 goes in as 1.0 and -1.5 and must come back as -1.5 and 1.0.
            left[i] = ramp(i);
            right[i] = -ramp(i) - 0.5f;
        }
        float* buffers[2] = {left.data(), right.data()};
        wrapper.Process(frames, 2, buffers);
        for (unsigned i = 0; i < frames; ++i) {
            ASSERT_EQ(left[i], -ramp(i) - 0.5f) << "frame " << i;
            ASSERT_EQ(right[i], ramp(i)) << "frame " << i;
        }
    }
    EXPECT_EQ(Query(wrapper, "same"), 0);  // never the same arrays
    EXPECT_EQ(Query(wrapper, "ovrn"), 0);  // never more than it was told
    // The longest single call the effect has seen, which must also keep to the wrapper's own slice
    // limit.
    EXPECT_LE(Query(wrapper, "maxf"), VstIntPtr(VSTWrapper::kMaxSlice));

    // Doubles reach the effect's double processing.
    std::vector<double> dl{1.0, 2.0}, dr{3.0, 4.0};
    double* doubles[2] = {dl.data(), dr.data()};
    wrapper.Process(2u, 2u, doubles);
    EXPECT_EQ(dl, (std::vector<double>{3.0, 4.0}));
    EXPECT_EQ(dr, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Query(wrapper, "dbls"), 1);

    // A smaller block size bounds every call from then on.
    wrapper.SetBlockSize(100);
    std::vector<float> l(1000, 1.0f), r(1000, 2.0f);
    float* buffers[2] = {l.data(), r.data()};
    // The effect's call counter already includes the runs above, so only the difference counts:
    // 1000 frames at no more than 100 a call make exactly 10 calls.
    const VstIntPtr blocks = Query(wrapper, "blks");
    wrapper.Process(1000, 2, buffers);
    EXPECT_EQ(Query(wrapper, "blks") - blocks, 10);
    EXPECT_EQ(Query(wrapper, "ovrn"), 0);
    EXPECT_EQ(l[999], 2.0f);
    wrapper.SetBlockSize(0);  // not a block size: ignored
    wrapper.Process(1000, 2, buffers);
    // The effect measures each call against the last size it was told. Had the 0 been passed on,
    // every call would now be too long.
    EXPECT_EQ(Query(wrapper, "ovrn"), 0);
}

TEST_F(Hosting, NothingIsProcessedWithoutRoomOrAudio)
{
    VSTWrapper wrapper(kStereo, 44100, 2);
    std::vector<float> left{1, 2, 3}, right{4, 5, 6};
    float* buffers[2] = {left.data(), right.data()};
    wrapper.Process(3, 1, buffers);  // two outputs, one channel
    wrapper.Process(0, 2, buffers);
    wrapper.Process(3, 2, static_cast<float**>(nullptr));
    // One missing channel drops the whole call; the channel that does exist must not be processed
    // alone.
    float* holes[2] = {left.data(), nullptr};
    wrapper.Process(3, 2, holes);
    EXPECT_EQ(left, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(right, (std::vector<float>{4, 5, 6}));
    // The unchanged samples alone would not prove much: the effect swaps its channels, so two
    // processed calls would put them back. The call count rules that out.
    EXPECT_EQ(Query(wrapper, "blks"), 0);

    VSTWrapper unloaded((scratch.root / "none.vst").string(), 44100, 2);
    testing::internal::CaptureStdout();
    // With no effect behind it, Process returns and leaves the caller's buffers as they are.
    unloaded.Process(3, 2, buffers);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(left, (std::vector<float>{1, 2, 3}));
}

TEST_F(Hosting, MonoEffectsFillTheOtherChannelFromTheFirst)
{
    {
        // One in, one out, gain 0.5 from its chunk: right becomes left.
        VSTWrapper wrapper(kMonoChunk, 44100, 2);
        ASSERT_TRUE(wrapper.IsLoaded());
        // The nines mark the right channel: the effect has no input for them, and they must be
        // overwritten. Left is halved, 2, 4, 6 to 1, 2, 3, and right gets a copy of that result,
        // not of the input.
        std::vector<float> left{2, 4, 6}, right{9, 9, 9};
        float* buffers[2] = {left.data(), right.data()};
        wrapper.Process(3, 2, buffers);
        EXPECT_EQ(left, (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(right, (std::vector<float>{1, 2, 3}));

        // No double processing offered: doubles go through float scratch.
        std::vector<double> dl{2, 4, 6}, dr{9, 9, 9};
        double* doubles[2] = {dl.data(), dr.data()};
        wrapper.Process(3, 2, doubles);
        EXPECT_EQ(dl, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(dr, (std::vector<double>{1, 2, 3}));
        // The effect's double function was never called, although the caller passed doubles.
        EXPECT_EQ(Query(wrapper, "dbls"), 0);
    }
    {
        // One in, two out: both outputs from the left input.
        VSTWrapper wrapper(kMonoIn, 44100, 2);
        ASSERT_TRUE(wrapper.IsLoaded());
        // The effect passes its input on at full level, so both channels end as 1, 2. A 7 or 8
        // left over would mean the right channel was read or not written.
        std::vector<float> left{1, 2}, right{7, 8};
        float* buffers[2] = {left.data(), right.data()};
        wrapper.Process(2, 2, buffers);
        EXPECT_EQ(left, (std::vector<float>{1, 2}));
        EXPECT_EQ(right, (std::vector<float>{1, 2}));
    }
}

// A plug-in may announce double processing only after it was opened (in its
// resume, say): the wrapper made no double scratch for it, so doubles keep
// going through the float scratch instead of reaching it with no buffers.
TEST_F(Hosting, DoubleProcessingAnnouncedLateUsesTheFloatScratch)
{
    VSTWrapper wrapper(kMonoChunk, 44100, 2);
    ASSERT_TRUE(wrapper.IsLoaded());
    // Sets the flag after construction, as a plug-in announcing it late would. The wrapper has to
    // go by what it found at opening, not by the flag's present value.
    wrapper.GetAEffect()->flags |= effFlagsCanDoubleReplacing;
    std::vector<double> dl{2, 4, 6}, dr{9, 9, 9};
    double* doubles[2] = {dl.data(), dr.data()};
    wrapper.Process(3, 2, doubles);
    EXPECT_EQ(dl, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(dr, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Query(wrapper, "dbls"), 0);
}

TEST_F(Hosting, HostCallbackAnswers)
{
    char text[64];
    // A plug-in calls the host from inside its entry point, before any AEffect exists, so version,
    // vendor and product must be answered for a null effect.
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 2400);
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetVendorString, 0, 0, text, 0), 1);
    EXPECT_STREQ(text, "Velmora");
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetProductString, 0, 0, text, 0), 1);
    EXPECT_STREQ(text, "Velmora Halvo");
    // With no buffer to write to, the answer is 0 and nothing is written.
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetVendorString, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetProductString, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetVendorVersion, 0, 0, nullptr, 0), 1000);
    // A null effect gets a rate only while a wrapper is being made, as the 44100 in kOpened's
    // first entry shows. None is under construction here, so the answer is 0.
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(VSTWrapper::masterCallback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0), 0);
    // Zeroed, so its resvd1 names no wrapper. The callback has to give up at that and not follow
    // the pointer.
    AEffect stranger{};
    EXPECT_EQ(VSTWrapper::masterCallback(&stranger, audioMasterGetSampleRate, 0, 0, nullptr, 0), 0);

    VSTWrapper wrapper(kStereo, 44100, 2);
    AEffect* e = wrapper.GetAEffect();
    EXPECT_EQ(VSTWrapper::masterCallback(e, audioMasterGetSampleRate, 0, 0, nullptr, 0), 44100);
    for (VstInt32 opcode : std::initializer_list<VstInt32>{audioMasterAutomate, audioMasterIdle, audioMasterGetBlockSize,
                            audioMasterCanDo, audioMasterWantMidi, 200}) {
        SCOPED_TRACE(opcode);
        // Known requests that the host does not serve and an arbitrary number alike get 0. This is
        // why kOpened reads "block 0" and "automate 0", even though the wrapper has a block size.
        EXPECT_EQ(VSTWrapper::masterCallback(e, opcode, 0, 0, nullptr, 0), 0);
    }
    auto* time = reinterpret_cast<VstTimeInfo*>(
        VSTWrapper::masterCallback(e, audioMasterGetTime, 0, 0, nullptr, 0));
    ASSERT_NE(time, nullptr);
    // The tempo before any SetTimeInfo call. The flag matters as much as the number, since a
    // plug-in should read the tempo only when it is marked valid.
    EXPECT_EQ(time->tempo, 60.0);
    EXPECT_TRUE(time->flags & kVstTempoValid);

    // The tempo reaches the plug-in while it processes.
    wrapper.SetTimeInfo(133.0);
    std::vector<float> l(8), r(8);
    float* buffers[2] = {l.data(), r.data()};
    wrapper.Process(8, 2, buffers);
    // The query returns an integer, so the effect reports the tempo in thousandths: 133.0 becomes
    // 133000.
    EXPECT_EQ(Query(wrapper, "tmpo"), 133000);

    // A rate change cycles the plug-in, and the host reports the new rate
    // from then on, in answer to the question and in the time record.
    scratch.TakeLog();
    wrapper.SetSampleRate(48000.0f);
    // The effect is stopped and switched off before the rate changes, then gets its block size
    // again before it is switched back on. Sending the rate to a running effect would break this
    // order.
    EXPECT_EQ(scratch.TakeLog(), (Lines{"stopProcess", "mainsChanged 0", "setSampleRate 48000",
                                        "setBlockSize 4096", "mainsChanged 1", "startProcess"}));
    EXPECT_EQ(VSTWrapper::masterCallback(e, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);
    time = reinterpret_cast<VstTimeInfo*>(
        VSTWrapper::masterCallback(e, audioMasterGetTime, 0, 0, nullptr, 0));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->sampleRate, 48000.0);

    // What is no sample rate reaches neither the plug-in nor the answers.
    for (float bad : {0.0f, -44100.0f, std::nanf(""), INFINITY}) {
        SCOPED_TRACE(bad);
        wrapper.SetSampleRate(bad);
        // The empty log also shows that a bad rate doesn't stop and restart the plug-in.
        EXPECT_TRUE(scratch.TakeLog().empty());
        EXPECT_EQ(VSTWrapper::masterCallback(e, audioMasterGetSampleRate, 0, 0, nullptr, 0), 48000);
    }
}

TEST_F(Hosting, ResumeSuspendAndBlockSizeCalls)
{
    VSTWrapper wrapper(kStereo, 44100, 2);
    scratch.TakeLog();
    wrapper.Suspend();
    wrapper.Resume();
    wrapper.SetBlockSize(512);
    // Suspend and Resume mirror each other: processing stops before the effect is switched off and
    // starts after it is switched on. Unlike a rate change, a new block size is sent on its own,
    // without that cycle.
    EXPECT_EQ(scratch.TakeLog(), (Lines{"stopProcess", "mainsChanged 0", "mainsChanged 1",
                                        "startProcess", "setBlockSize 512"}));
    EXPECT_EQ(wrapper.GetInitialDelay(), 22);  // 2 inputs, 2 outputs
}

TEST_F(Hosting, NamesAndLabelsAreBounded)
{
    VSTWrapper wrapper(kStereo, 44100, 2);
    // Names are cut to 63 characters here, and parameter names and labels to 31 below, whatever
    // length the effect supplies.
    EXPECT_EQ(wrapper.GetName(),
              std::string("Kiv test effect with a name that runs well past sixty-three characters")
                  .substr(0, 63));
    EXPECT_EQ(wrapper.GetNumParameters(), 5u);
    EXPECT_EQ(wrapper.GetParamName(0), "Gain L");
    EXPECT_EQ(wrapper.GetParamName(2), "Unknown");  // an empty name
    EXPECT_EQ(wrapper.GetParamName(3), std::string("A parameter name much longer than thirty-one").substr(0, 31));
    // Five parameters make 0 to 4 the valid indices, so 5 is the first one outside. Names fall
    // back to "Unknown" there, labels to an empty string.
    EXPECT_EQ(wrapper.GetParamName(5), "Unknown");
    EXPECT_EQ(wrapper.GetFloatParamLabel(0), "x");
    EXPECT_EQ(wrapper.GetFloatParamLabel(1), "");
    EXPECT_EQ(wrapper.GetFloatParamLabel(3), std::string("a label longer than thirty-one chars").substr(0, 31));
    EXPECT_EQ(wrapper.GetFloatParamLabel(5), "");

    testing::internal::CaptureStdout();
    VSTWrapper unloaded((scratch.root / "none.vst").string(), 44100, 2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(unloaded.GetName(), "");
    EXPECT_EQ(unloaded.GetParamName(0), "Unknown");
    EXPECT_EQ(unloaded.GetFloatParamLabel(0), "");
    EXPECT_EQ(unloaded.GetParameter(0), 0.0f);
    EXPECT_EQ(unloaded.GetInitialDelay(), 0);
    std::vector<unsigned char> state;
    EXPECT_EQ(unloaded.GetState(state), 0u);
    // Without an effect, restoring state counts as done, whereas loading a program file below is
    // reported as a failure. Callers can't take a true from SetState as proof that something was
    // applied.
    EXPECT_TRUE(unloaded.SetState(4, state.data()));
    // The file is well formed and carries the stereo effect's id, so the refusal comes from the
    // missing effect and not from the file.
    std::string preset = scratch.Write("p.fxp", Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f}));
    EXPECT_FALSE(unloaded.LoadPreset(preset));
}

TEST_F(Hosting, ParameterState)
{
    VSTWrapper wrapper(kStereo, 44100, 2);
    std::vector<unsigned char> state;
    // This effect's state is its bare parameter values: five floats of four bytes each.
    EXPECT_EQ(wrapper.GetState(state), 20u);
    EXPECT_EQ(Floats(state), (std::vector<float>(5, 0.5f)));
    wrapper.SetParameter(1, 0.25f);
    EXPECT_EQ(wrapper.GetParameter(1), 0.25f);
    wrapper.GetState(state);
    EXPECT_EQ(Floats(state)[1], 0.25f);

    const auto sixteen = Bytes({0.1f, 0.2f, 0.3f, 0.4f});
    // The size must match the parameter count exactly. Four values for five parameters are refused
    // as a whole, so parameter 0 stays at 0.5 and doesn't become 0.1.
    EXPECT_FALSE(wrapper.SetState(16, sixteen.data()));
    EXPECT_EQ(wrapper.GetParameter(0), 0.5f);
    const auto twenty = Bytes({0.1f, 0.2f, 0.3f, 0.4f, 0.9f});
    EXPECT_TRUE(wrapper.SetState(20, twenty.data()));
    wrapper.GetState(state);
    EXPECT_EQ(state, twenty);
    EXPECT_TRUE(wrapper.SetState(0, nullptr));  // nothing to apply
    EXPECT_FALSE(wrapper.SetState(20, nullptr));
    wrapper.GetState(state);
    EXPECT_EQ(state, twenty);

    // A stored value that is no number leaves its parameter as it was.
    const auto damaged = Bytes({std::nanf(""), 0.7f, INFINITY, -INFINITY, 0.8f});
    // The result is still true, because the size fits. Values are judged one by one: entries 0, 2
    // and 3 keep 0.1, 0.3 and 0.4 from the state set before, while 1 and 4 take 0.7 and 0.8.
    EXPECT_TRUE(wrapper.SetState(20, damaged.data()));
    wrapper.GetState(state);
    EXPECT_EQ(Floats(state), (std::vector<float>{0.1f, 0.7f, 0.3f, 0.4f, 0.8f}));
}

TEST_F(Hosting, ChunkStateAndItsFallback)
{
    VSTWrapper wrapper(kMonoChunk, 44100, 2);
    ASSERT_TRUE(wrapper.IsLoaded());
    std::vector<unsigned char> state;
    // Four bytes for the gain as a float, then the five letters.
    ASSERT_EQ(wrapper.GetState(state), 9u);  // gain and "start"
    EXPECT_EQ(std::string(state.begin() + 4, state.end()), "start");

    std::vector<unsigned char> chunk = Bytes({2.0f});
    chunk.insert(chunk.end(), {'n', 'e', 'w'});
    scratch.TakeLog();
    EXPECT_TRUE(wrapper.SetState(unsigned(chunk.size()), chunk.data()));
    // SetState asks the plug-in for a chunk before handing one over. When it gets none, as further
    // down, it reads the bytes as parameters instead. The 1 selects the current program rather
    // than the whole bank, and 7 is the size: four bytes of gain and "new".
    EXPECT_EQ(scratch.TakeLog(), (Lines{"getChunk 1", "setChunk 1 7"}));
    wrapper.GetState(state);
    EXPECT_EQ(state, chunk);
    std::vector<float> l{1.5f}, r{0.0f};
    float* buffers[2] = {l.data(), r.data()};
    wrapper.Process(1, 2, buffers);
    // The restored gain is at work: 1.5 times 2.0.
    EXPECT_EQ(l[0], 3.0f);

    // The plug-in gives no chunk: its parameters stand in.
    wrapper.SetParameter(1, 1.0f);
    // Two parameters of four bytes each. The first reads 1.0 because this effect's parameter is
    // half its gain, which the chunk had set to 2.0.
    EXPECT_EQ(wrapper.GetState(state), 8u);
    EXPECT_EQ(Floats(state), (std::vector<float>{1.0f, 1.0f}));
    const auto params = Bytes({0.25f, 1.0f});
    EXPECT_TRUE(wrapper.SetState(8, params.data()));
    EXPECT_EQ(wrapper.GetParameter(0), 0.25f);
    // On the fallback path the size rule for parameters holds again: 4 bytes don't fill two
    // values.
    EXPECT_FALSE(wrapper.SetState(4, params.data()));
}

TEST_F(Hosting, ProgramFiles)
{
    // The length is given explicitly because the bytes begin with zeros, at which a plain C string
    // would end.
    const std::string chunkBytes = std::string("\x00\x00\x40\x40", 4) + "fxp";  // gain 3.0
    const std::string badChunk = "xyz";
    struct Case {
        const char* what;
        std::string module;
        std::string file;
        bool result;
        const char* error;  // an exception's text instead of a result
        std::vector<float> params;  // the parameters afterwards
    };
    const std::vector<float> untouched(5, 0.5f);
    // A file of the wrong kind or for another plug-in gives false; one whose contents end before
    // its header or count says they should throws. Neither changes a parameter. The file cut to 62
    // bytes holds one whole value after the 56 bytes of header and name and half of the second,
    // and even the whole one is not applied.
    const Case cases[] = {
        {"parameters", kStereo, Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}),
         true, nullptr, {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"more parameters than the plug-in has", kStereo,
         Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f, 0.8f}), true,
         nullptr, {0.1f, 0.2f, 0.3f, 0.4f, 0.6f}},
        {"fewer parameters", kStereo, Fxp("CcnK", "FxCk", Tag("KtFx"), {0.9f}), true, nullptr,
         {0.9f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"values that are no numbers are not passed on", kStereo,
         Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f, std::nanf(""), 0.3f, INFINITY, -INFINITY}), true,
         nullptr, {0.1f, 0.5f, 0.3f, 0.5f, 0.5f}},
        {"another plug-in's id", kStereo, Fxp("CcnK", "FxCk", Tag("Othr"), {0.1f}), false,
         nullptr, untouched},
        {"wrong first magic", kStereo, Fxp("CcnX", "FxCk", Tag("KtFx"), {0.1f}), false, nullptr,
         untouched},
        {"a bank, not a program", kStereo, Fxp("CcnK", "FxBk", Tag("KtFx"), {0.1f}), false,
         nullptr, untouched},
        {"chunk for a parameter plug-in", kStereo,
         Fxp("CcnK", "FPCh", Tag("KtFx"), {}, &chunkBytes), false, nullptr, untouched},
        {"count beyond the file", kStereo, Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f}, nullptr, 100),
         false, "Error in file format", untouched},
        {"count of 2^31", kStereo,
         Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f}, nullptr, 0x80000000u), false,
         "Error in file format", untouched},
        {"header cut short", kStereo, Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f}).substr(0, 40),
         false, "Error reading file", untouched},
        {"parameters cut short", kStereo,
         Fxp("CcnK", "FxCk", Tag("KtFx"), {0.1f, 0.2f}).substr(0, 62), false,
         "Error in file format", untouched},
        {"empty file", kStereo, "", false, "Error reading file", untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new wrapper for each case, so all parameters start at 0.5 and nothing carries over
        // from the file before.
        VSTWrapper wrapper(c.module, 44100, 2);
        const std::string path = scratch.Write("preset.fxp", c.file);
        if (c.error) {
            try {
                wrapper.LoadPreset(path);
                ADD_FAILURE() << "no exception";
            } catch (const corvane::FileIOException& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            EXPECT_EQ(wrapper.LoadPreset(path), c.result);
        }
        // Runs after exceptions too, which is what shows that a failed load was not applied in
        // part.
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(wrapper.GetParameter(i), c.params[i]) << "parameter " << i;
    }

    VSTWrapper chunky(kMonoChunk, 44100, 2);
    // A file that can't be opened gives false; exceptions are kept for files that open but are
    // damaged.
    EXPECT_FALSE(chunky.LoadPreset((scratch.root / "absent.fxp").string()));
    EXPECT_FALSE(chunky.LoadPreset(""));
    const std::string beyond = Fxp("CcnK", "FPCh", Tag("KtCh"), {}, &badChunk, 1000);
    EXPECT_THROW(chunky.LoadPreset(scratch.Write("b.fxp", beyond)), corvane::FileIOException);
    // As a signed 32-bit number this size is -16. It is refused with false, while the size of 1000
    // above, positive but beyond the three bytes present, throws.
    const std::string negative = Fxp("CcnK", "FPCh", Tag("KtCh"), {}, &badChunk, 0xFFFFFFF0u);
    EXPECT_FALSE(chunky.LoadPreset(scratch.Write("n.fxp", negative)));
    std::vector<unsigned char> state;
    chunky.GetState(state);
    // Neither damaged file reached the plug-in: its chunk is still the one it started with.
    EXPECT_EQ(std::string(state.begin() + 4, state.end()), "start");

    const std::string good = Fxp("CcnK", "FPCh", Tag("KtCh"), {}, &chunkBytes);
    EXPECT_TRUE(chunky.LoadPreset(scratch.Write("g.fxp", good)));
    chunky.GetState(state);
    EXPECT_EQ(std::string(state.begin(), state.end()), chunkBytes);
    EXPECT_EQ(chunky.GetParameter(0), 1.5f);  // the chunk's gain of 3.0
}

TEST_F(Hosting, RepeatedLoadingReleasesEverything)
{
    const int before = VSTWrapper::GetNumInstances();
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<VSTWrapper>> chain;
        for (const std::string& module : {kStereo, kMonoChunk, kMonoIn, kMainEntry})
            chain.push_back(std::make_unique<VSTWrapper>(module, 44100, 2));
        chain.push_back(std::make_unique<VSTWrapper>(kWide, 44100, 2));  // refused
        // Four and not five: the refused wrapper sits in the chain but isn't counted.
        EXPECT_EQ(VSTWrapper::GetNumInstances(), before + 4);
        std::vector<float> l(300, 0.25f), r(300, 0.5f);
        float* buffers[2] = {l.data(), r.data()};
        // The refused wrapper is included on purpose, since Process must do nothing there. The
        // chain is destroyed at the end of each round, so all modules load and unload twenty
        // times.
        for (auto& w : chain)
            w->Process(300, 2, buffers);
    }
    EXPECT_EQ(VSTWrapper::GetNumInstances(), before);
    // Once more for all modules, the refused one included: a single reference leaked in any round
    // would keep its module mapped.
    for (const std::string& module : {kStereo, kMonoChunk, kMonoIn, kMainEntry, kWide})
        EXPECT_FALSE(IsLibraryLoaded(module)) << module;
}

} // namespace
