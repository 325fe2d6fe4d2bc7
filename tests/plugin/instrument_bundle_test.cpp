// The instrument bundle as a host sees it: copied into a bundle folder,
// loaded with dlopen, entered through VSTPluginMain with a host callback and
// driven through its AEffect record only.
#include "plugin/instrument_test_support.h"
#include "plugin/sampler_instrument.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <set>

using namespace kivtest;

namespace {

// Each test gets a fresh scratch world, its own copy of the shared object loaded from there, and
// an effect that it opens when needed. The usual path is to write the configuration and instrument
// files, call Open, send opcodes through Dispatch and render through processReplacing. The files
// must be in place before Open, because the tests read the program count straight from the record
// it returns. Teardown sends effClose while the library is still loaded. The symbol tests open no
// effect and read the output of nm instead.
class LoadedBundle {
public:
    explicit LoadedBundle(const fs::path& folder)
    {
        const fs::path dir = folder / "KivInstrument.vst" / "Contents" / "x86_64-linux";
        // The whole chain of folders has to exist first, since copy_file creates no parent folders
        // and throws when one is missing.
        fs::create_directories(dir);
        path = dir / "KivInstrument.so";
        fs::copy_file(KIV_INSTRUMENT_SO, path);
        // Kept mapped after dlclose, as most hosts keep plug-ins: the
        // engine's lasting tables then stay reachable for the leak checker.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // RTLD_NOW resolves every function at load, so an unresolved one leaves the handle null
        // here instead of failing in the middle of a test. Both pointers then stay null for SetUp
        // to report.
        if (handle)
            entry = reinterpret_cast<VstPluginEntryProc>(dlsym(handle, "VSTPluginMain"));
    }
    ~LoadedBundle()
    {
        if (handle)
            dlclose(handle);
    }
    fs::path path;
    void* handle = nullptr;
    VstPluginEntryProc entry = nullptr;
};

class InstrumentBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The check is here and not in a constructor because ASSERT macros return from the
        // function they are in, which a constructor does not allow. dlerror is called only when
        // the assertion fails.
        ASSERT_NE(bundle.handle, nullptr) << dlerror();
        ASSERT_NE(bundle.entry, nullptr);
    }
    // Runs even when SetUp failed, so Close has to cope with an effect that was never opened.
    void TearDown() override { Close(); }

    AEffect* Open()
    {
        // Expects no effect to be open, because an earlier pointer would be overwritten without
        // its effClose. The result can be null, so tests assert on it before using Dispatch.
        effect = bundle.entry(&TestHost::Callback);
        return effect;
    }
    void Close()
    {
        if (effect)
            Dispatch(effClose);
        // The record belongs to the instrument and is gone after effClose; clearing the pointer
        // makes a second Close do nothing.
        effect = nullptr;
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    std::string ProgramName(int index)
    {
        // Zero filling means that a call that writes nothing reads as an empty name.
        char text[64] = {};
        Dispatch(effGetProgramNameIndexed, index, 0, text);
        return text;
    }

    // The order matters: bundle copies into a folder under world's scratch root, so world must be
    // constructed before it and destroyed after it.
    InstrumentWorld world;
    LoadedBundle bundle{world.scratch.root / "plugins"};
    AEffect* effect = nullptr;
};

TEST_F(InstrumentBundle, ExportsOnlyItsEntryPoint)
{
    // The -D option reads the dynamic symbol table, which is what a host can look up, and
    // --defined-only leaves out the imports. The quotes keep a path with spaces in one piece.
    const std::string command = "nm -D --defined-only '" + bundle.path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        // The name is what follows the last space: "0000000000001139 T VSTPluginMain" gives
        // "VSTPluginMain".
        const size_t space = text.rfind(' ');
        symbols.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    // A failing nm ends with a nonzero status, so it is reported as such and not as a wrong set of
    // symbols.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(symbols, std::set<std::string>{"VSTPluginMain"});
}

TEST_F(InstrumentBundle, HoldsTheRecordFileSelectorThoughNothingCallsIt)
{
    // The bundle's own (not exported) symbols, names demangled.
    const std::string command = "nm -C --defined-only '" + bundle.path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // A set, because one constructor or destructor can appear as several symbols with the same
    // demangled name. Demangled names may hold spaces, so the lines are searched and not split.
    std::set<std::string> found;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        for (const char* name : {"KIVGUI::CFileSelector::CFileSelector(void*)",
                                 "KIVGUI::CFileSelector::run(VstFileSelect*)",
                                 "KIVGUI::CFileSelector::~CFileSelector()"})
            if (text.find(name) != std::string::npos)
                found.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(found.size(), 3u);
}

TEST_F(InstrumentBundle, NoCallbackOrNoHostVersionGivesNoPlugin)
{
    // The entry is called directly and not through Open, which leaves effect null and TearDown
    // with nothing to close.
    EXPECT_EQ(bundle.entry(nullptr), nullptr);
    TestHost::Get().version = 0;
    EXPECT_EQ(bundle.entry(&TestHost::Callback), nullptr);
}

TEST_F(InstrumentBundle, DescribesItselfAsAStereoSynth)
{
    world.UseContentFolder();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, MakeVstFourCC('t', 'K', 'i', 'v'));
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, 16);
    // Replacing processing, programs as chunks, a synth, an editor window.
    EXPECT_EQ(effect->flags,
              effFlagsHasEditor | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth);
    EXPECT_EQ(Dispatch(effGetPlugCategory), kPlugCategSynth);
    char text[80] = {};
    Dispatch(effGetVendorString, 0, 0, text);
    EXPECT_STREQ(text, "Brennick Professional");
    Dispatch(effGetProductString, 0, 0, text);
    EXPECT_STREQ(text, "THE Kiv");
    Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(TestHost::Get().wantMidiCalls.load(), 1);
}

TEST_F(InstrumentBundle, WithoutInstrumentFilesThereAreNoProgramsAndExactSilence)
{
    world.UseContentFolder();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(effect->numPrograms, 0);
    EventBlock notes;
    notes.Add(0x90, 0, 100);
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, notes.Events()), 0);  // not ready
    StereoOut out(300);
    // The inputs are null although the record declares two, so rendering must not read them.
    effect->processReplacing(effect, nullptr, out.Pointers(), 300);
    EXPECT_TRUE(out.Silent());
    Dispatch(effSetProgram, 0, 0);  // nothing to select
    EXPECT_EQ(Dispatch(effGetProgram), 0);
}

TEST_F(InstrumentBundle, EveryInstrumentFileIsAProgramAndTheFirstIsLoaded)
{
    world.UseContentFolder();
    world.Instrument("Alpha.qrv");
    world.Instrument("Beta.qrv");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(effect->numPrograms, 2);
    // Compared as a set, so the test does not depend on the order in which the folder is listed.
    std::set<std::string> names{ProgramName(0), ProgramName(1)};
    EXPECT_EQ(names, (std::set<std::string>{"Alpha.qrv", "Beta.qrv"}));
    EXPECT_EQ(Dispatch(effGetProgram), 0);
    EventBlock notes;
    notes.Add(0x90, 0, 100);
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, notes.Events()), 1);  // ready
    Dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(Dispatch(effGetProgram), 1);
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, notes.Events()), 1);
    StereoOut out(512);
    effect->processReplacing(effect, nullptr, out.Pointers(), 512);
    EXPECT_TRUE(out.Silent());  // the stand-in synth renders nothing yet
}

TEST_F(InstrumentBundle, ACorruptFileLeavesItNotReadyUntilAGoodOneIsChosen)
{
    world.UseContentFolder();
    const std::string bad = world.Instrument("Bad.qrv");
    {
        // Opening for both reading and writing keeps the existing contents, so only the first four
        // bytes change. The inner scope closes the file before the instrument reads it.
        std::fstream file(bad, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file.write("XXXX", 4);
    }
    world.Instrument("Good.qrv");
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(effect->numPrograms, 2);
    // With two programs the other index is 1 - badIndex, whichever of the files is listed first.
    const int badIndex = ProgramName(0) == "Bad.qrv" ? 0 : 1;
    EventBlock notes;
    notes.Add(0x90, 0, 100);
    Dispatch(effSetProgram, 0, badIndex);
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, notes.Events()), 0);
    StereoOut out(64);
    effect->processReplacing(effect, nullptr, out.Pointers(), 64);
    EXPECT_TRUE(out.Silent());
    Dispatch(effSetProgram, 0, 1 - badIndex);
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, notes.Events()), 1);
}

// Counts the blocks rendered until the output is no longer silent; the
// samples stream from disk, so the first blocks may come before the reader
// thread has served the voice. Gives up after a few seconds.
int BlocksUntilSound(AEffect* effect, StereoOut& out)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Counting starts at 1, so sound in the third block returns 3 and a positive result always
    // means that something was heard.
    for (int blocks = 1; std::chrono::steady_clock::now() < deadline; ++blocks) {
        effect->processReplacing(effect, nullptr, out.Pointers(), int(out.left.size()));
        if (!out.Silent())
            return blocks;
        std::this_thread::yield();
    }
    return -1;
}

TEST_F(InstrumentBundle, ASampleInstrumentPlaysAfterACorruptOne)
{
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Good.qrv");
    // This file is 21 bytes of text in all, while the previous test spoils the start of a complete
    // file. The temporary stream is closed at the end of the statement, before Open.
    std::ofstream(world.content / "Bad.qrv", std::ios::binary) << "QRVF but nothing else";
    ASSERT_NE(Open(), nullptr);
    ASSERT_EQ(effect->numPrograms, 2);
    const int badIndex = ProgramName(0) == "Bad.qrv" ? 0 : 1;
    Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effSetBlockSize, 0, 256);
    Dispatch(effMainsChanged, 0, 1);
    EventBlock hit;
    hit.Add(0x90, 0, 127);  // pad 1
    Dispatch(effSetProgram, 0, badIndex);
    EXPECT_EQ(Dispatch(effProcessEvents, 0, 0, hit.Events()), 0);
    StereoOut out(256);
    // Twenty blocks of 256 frames are 5120 frames, about 116 ms at 44100 Hz, so a note that was
    // wrongly kept has several blocks in which to show.
    for (int i = 0; i < 20; ++i) {
        effect->processReplacing(effect, nullptr, out.Pointers(), 256);
        ASSERT_TRUE(out.Silent());
    }
    Dispatch(effSetProgram, 0, 1 - badIndex);
    // The same hit is sent again because the refused one must not have been stored. The assertion
    // stops the test here instead of letting it wait out the five second deadline.
    ASSERT_EQ(Dispatch(effProcessEvents, 0, 0, hit.Events()), 1);
    EXPECT_GT(BlocksUntilSound(effect, out), 0);
}

} // namespace
