// The plug-in base classes: the host record, the dispatcher's defaults and
// routing, the trampolines, the host calls, speaker arrangements and the
// value-to-text helpers.
#include "plugin/vst/AudioEffectX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A host callback that records every call and answers from a table.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};
// Global because the host callback is a plain function with no state of its own. It keeps growing
// across tests, so a test that counts calls clears it first, after building its plug-in.
std::vector<HostCall> g_hostCalls;
// Given back for whatever opcode comes, until a test changes it; it is not reset between tests.
VstIntPtr g_hostAnswer = 0;

VstIntPtr RecordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                        float opt)
{
    g_hostCalls.push_back({opcode, index, value, ptr, opt});
    return g_hostAnswer;
}

// The smallest plug-in: only the one pure operation.
class BarePlugin : public AudioEffectX {
public:
    // The defaults decide which indexes are good in the tests that use them: programs 0 to 3 and
    // parameters 0 to 2.
    BarePlugin(audioMasterCallback host = nullptr, VstInt32 programs = 4, VstInt32 params = 3)
        : AudioEffectX(host, programs, params)
    {
    }
    void processReplacing(float**, float**, VstInt32) override {}
    using AudioEffect::blockSize;
    using AudioEffect::curProgram;
    using AudioEffect::sampleRate;
};

// A plug-in that records the operations the dispatcher reaches.
class RecordingPlugin : public BarePlugin {
public:
    using BarePlugin::BarePlugin;
    // Lets a test see the deletion. The flag must outlive the plug-in, since it is written here; a
    // null pointer means nobody is watching.
    ~RecordingPlugin() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void open() override { calls.push_back("open"); }
    void close() override { calls.push_back("close"); }
    void suspend() override { calls.push_back("suspend"); }
    // The base version runs too, since it is what asks the host for MIDI, and
    // ResumeAsksForMidiOnlyForSynthsAndMidiTakers counts that request.
    void resume() override
    {
        calls.push_back("resume");
        AudioEffectX::resume();
    }
    float getVu() override { return 0.5f; }
    // Hands out the address of the plug-in's own array, so the caller neither frees it nor keeps
    // it past the plug-in. The 4 is the array's size in bytes.
    VstInt32 getChunk(void** data, bool isPreset) override
    {
        *data = chunk;
        calls.push_back(isPreset ? "getChunk program" : "getChunk bank");
        return 4;
    }
    // The data is not read, only its size recorded, so a test may give a size of 12 with a 4-byte
    // array. The 7 is there to be recognised when the dispatcher passes the answer back.
    VstInt32 setChunk(void*, VstInt32 size, bool isPreset) override
    {
        calls.push_back("setChunk " + std::to_string(size) + (isPreset ? " program" : " bank"));
        return 7;
    }
    // Gives the count back so a test can see that the record arrived; -1 would show that a null
    // got through.
    VstInt32 processEvents(VstEvents* events) override { return events ? events->numEvents : -1; }
    bool keysRequired() override { return true; }
    // The condition groups as (text matches and midi is set) ? 1 : -1. A refusal is -1 rather than
    // the base class's 0, so the two can be told apart.
    VstInt32 canDo(char* text) override
    {
        return std::string(text) == "receiveVstMidiEvent" && midi ? 1 : -1;
    }
    void inputConnected(VstInt32 index, bool state) override
    {
        calls.push_back("input " + std::to_string(index) + (state ? " on" : " off"));
    }
    // Adds three arguments into one number, so that one lost on the way changes the answer: 10 +
    // 20 + 3 = 33.
    VstIntPtr vendorSpecific(VstInt32 a, VstIntPtr b, void*, float f) override
    {
        return a + b + VstIntPtr(f);
    }

    std::vector<std::string> calls;
    char chunk[4] = {1, 2, 3, 4};
    bool* destroyed = nullptr;
    bool midi = false;
};

// An editor that records what the dispatcher hands it.
class RecordingEditor : public AEffEditor {
public:
    // Unlike the plug-in's flag, this one is written without a null check, so a test must always
    // pass one, and it must outlive the editor.
    RecordingEditor(AudioEffect* effect, bool* destroyed) : AEffEditor(effect), destroyed(destroyed)
    {
    }
    ~RecordingEditor() override { *destroyed = true; }
    bool getRect(ERect** r) override
    {
        *r = &rect;
        return true;
    }
    bool onKeyDown(VstKeyCode& key) override
    {
        last = key;
        return true;
    }
    bool setKnobMode(VstInt32 mode) override
    {
        knobMode = mode;
        return true;
    }
    ERect rect{0, 0, 300, 400};
    VstKeyCode last{};
    VstInt32 knobMode = -1;
    bool* destroyed;
};

// Calls through the function pointer in the record, as a host does, and not the member dispatcher.
// effClose on this path deletes the plug-in, so it must not be sent to one on the stack.
VstIntPtr Dispatch(AudioEffect& plugin, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f)
{
    AEffect* e = plugin.getAeffect();
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

TEST(AudioEffect, ConstructorFillsTheHostRecord)
{
    BarePlugin plugin(nullptr, 7, 11);
    const AEffect* e = plugin.getAeffect();
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->numPrograms, 7);
    EXPECT_EQ(e->numParams, 11);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, effFlagsCanReplacing);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->object, &plugin);
    EXPECT_EQ(e->uniqueID, MakeVstFourCC('N', 'o', 'E', 'f'));
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
    EXPECT_NE(e->setParameter, nullptr);
    EXPECT_NE(e->getParameter, nullptr);
    EXPECT_EQ(plugin.sampleRate, 44100.0f);
    EXPECT_EQ(plugin.blockSize, 1024);
    EXPECT_EQ(plugin.curProgram, 0);
    EXPECT_EQ(plugin.getEditor(), nullptr);
}

TEST(AudioEffect, FlagSettersSetAndClearTheirBits)
{
    struct Case {
        const char* name;
        void (*set)(BarePlugin&, bool);
        VstInt32 flag;
        // False for the setters that work one way: calling them with false leaves a bit already
        // set as it was.
        bool clears;
    };
    // A lambda without captures converts to a plain function pointer, which lets one loop drive
    // setters of different names.
    const Case cases[] = {
        {"hasVu", [](BarePlugin& p, bool s) { p.hasVu(s); }, effFlagsHasVu, true},
        {"hasClip", [](BarePlugin& p, bool s) { p.hasClip(s); }, effFlagsHasClip, true},
        {"canMono", [](BarePlugin& p, bool s) { p.canMono(s); }, effFlagsCanMono, true},
        {"canProcessReplacing", [](BarePlugin& p, bool s) { p.canProcessReplacing(s); },
         effFlagsCanReplacing, true},
        {"canDoubleReplacing", [](BarePlugin& p, bool s) { p.canDoubleReplacing(s); },
         effFlagsCanDoubleReplacing, true},
        {"programsAreChunks", [](BarePlugin& p, bool s) { p.programsAreChunks(s); },
         effFlagsProgramChunks, true},
        {"isSynth", [](BarePlugin& p, bool s) { p.isSynth(s); }, effFlagsIsSynth, false},
        {"noTail", [](BarePlugin& p, bool s) { p.noTail(s); }, effFlagsNoSoundInStop, false},
        {"wantAsyncOperation", [](BarePlugin& p, bool s) { p.wantAsyncOperation(s); },
         effFlagsExtIsAsync, false},
        {"hasExternalBuffer", [](BarePlugin& p, bool s) { p.hasExternalBuffer(s); },
         effFlagsExtHasBuffer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarePlugin plugin;
        // The flag itself is masked out because the constructor already sets canProcessReplacing's
        // bit: for that row before is 0, for the other rows it is effFlagsCanReplacing.
        const VstInt32 before = plugin.getAeffect()->flags & ~c.flag;
        c.set(plugin, true);
        EXPECT_EQ(plugin.getAeffect()->flags, before | c.flag);
        c.set(plugin, false);
        // The bit is set at this point, so this step tells the two kinds apart: hasVu(false)
        // returns to before, isSynth(false) keeps before with the bit.
        EXPECT_EQ(plugin.getAeffect()->flags, c.clears ? before : (before | c.flag));
    }

    BarePlugin plugin;
    plugin.setUniqueID(MakeVstFourCC('t', 'K', 'i', 'v'));
    plugin.setNumInputs(2);
    plugin.setNumOutputs(1);
    plugin.setInitialDelay(64);
    plugin.setRealtimeQualities(3);
    plugin.setOfflineQualities(4);
    const AEffect* e = plugin.getAeffect();
    EXPECT_EQ(e->uniqueID, MakeVstFourCC('t', 'K', 'i', 'v'));
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 1);
    EXPECT_EQ(e->initialDelay, 64);
    EXPECT_EQ(e->realQualities, 3);
    EXPECT_EQ(e->offQualities, 4);
}

TEST(AudioEffect, DispatcherDefaults)
{
    struct Case {
        VstInt32 opcode;
        VstIntPtr value;
        VstIntPtr answer;
    };
    // One plug-in without editor or host goes through all the rows in turn, so what a row changes
    // stays: effSetBlockSizeAndSampleRate leaves block size 512 for the check at the end. The last
    // three rows are opcodes just after effGetNumMidiOutputChannels, negative and far out, and get
    // 0 like an operation that says no.
    const Case cases[] = {
        {effOpen, 0, 0},
        {effGetProgram, 0, 0},
        {effGetVu, 0, 0},
        {effSetSampleRate, 0, 0},
        {effMainsChanged, 1, 0},
        {effEditGetRect, 0, 0},
        {effEditOpen, 0, 0},
        {effEditMouse, 0, 0},
        {effEditKey, 0, 0},
        {effIdentify, 0, MakeVstFourCC('N', 'v', 'E', 'f')},
        {effGetChunk, 0, 0},
        {effSetChunk, 4, 0},
        {effProcessEvents, 0, 0},
        {effCanBeAutomated, 0, 1},
        {effString2Parameter, 0, 0},
        {effGetNumProgramCategories, 0, 1},
        {effGetProgramNameIndexed, 0, 0},
        {effConnectInput, 1, 1},
        {effConnectOutput, 0, 1},
        {effGetPlugCategory, 0, kPlugCategUnknown},
        {effSetBlockSizeAndSampleRate, 512, 1},
        {effSetBypass, 1, 0},
        {effGetEffectName, 0, 0},
        {effGetVendorString, 0, 0},
        {effGetVendorVersion, 0, 0},
        {effCanDo, 0, 0},
        {effGetTailSize, 0, 0},
        {effKeysRequired, 0, 1},
        {effGetVstVersion, 0, 2400},
        {effEditKeyDown, 0, 0},
        {effSetEditKnobMode, 1, 0},
        {effGetCurrentMidiProgram, 0, -1},
        {effHasMidiProgramsChanged, 0, 0},
        {effStartProcess, 0, 0},
        {effSetTotalSampleToProcess, 4321, 4321},
        {effGetNumMidiInputChannels, 0, 0},
        {effGetNumMidiOutputChannels, 0, 0},
        {effGetNumMidiOutputChannels + 1, 0, 0},
        {-1, 0, 0},
        {1000, 0, 0},
    };
    BarePlugin plugin;
    char text[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        // effCanDo needs a real text, because a null one is turned away before canDo is asked and
        // would also answer 0. The other rows get along with null.
        void* ptr = c.opcode == effCanDo ? static_cast<void*>(text) : nullptr;
        std::strcpy(text, "x");
        EXPECT_EQ(Dispatch(plugin, c.opcode, 0, c.value, ptr), c.answer);
    }
    // The text queries give empty texts.
    for (VstInt32 opcode : {effGetProgramName, effGetParamLabel, effGetParamDisplay,
                            effGetParamName}) {
        SCOPED_TRACE(opcode);
        // A leftover text makes the check mean something: the empty string must come from the
        // call.
        std::strcpy(text, "stale");
        EXPECT_EQ(Dispatch(plugin, opcode, 0, 0, text), 0);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(Dispatch(plugin, opcode, 0, 0, nullptr), 0);  // a null text is survived
    }
    // Called without an argument, which sets the synth flag; the category follows it, from
    // kPlugCategUnknown in the table above to kPlugCategSynth.
    plugin.isSynth();
    EXPECT_EQ(Dispatch(plugin, effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(plugin.getBlockSize(), 512);  // from effSetBlockSizeAndSampleRate
}

// A host may hand the dispatcher and the parameter trampolines a null text
// or record, or an index outside the parameters, programs or pins: none of
// them reaches the plug-in's operations, which may index arrays or write
// through the pointer, and the call answers as if the plug-in said no.
TEST(AudioEffect, BadIndexesAndNullPointersFromTheHostNeverReachThePlugin)
{
    // Each override notes its name and touches neither pointer nor index. Those that return
    // something answer yes or non-zero, so a call that slips through shows twice, in reached and
    // in the answer.
    struct Plugin : BarePlugin {
        // With 4 programs and 3 parameters the first bad indexes are 4 and 3. The pins come from
        // the constructor's defaults, one input and two outputs, so the first bad pins are 1 and
        // 2.
        Plugin() : BarePlugin(nullptr, 4, 3) {}
        void Reach(const char* what) { reached.push_back(what); }
        void setProgramName(char*) override { Reach("setProgramName"); }
        void getProgramName(char*) override { Reach("getProgramName"); }
        void getParameterLabel(VstInt32, char*) override { Reach("getParameterLabel"); }
        void getParameterDisplay(VstInt32, char*) override { Reach("getParameterDisplay"); }
        void getParameterName(VstInt32, char*) override { Reach("getParameterName"); }
        VstInt32 setChunk(void*, VstInt32, bool) override { Reach("setChunk"); return 1; }
        void setParameter(VstInt32, float) override { Reach("setParameter"); }
        float getParameter(VstInt32) override { Reach("getParameter"); return 1.0f; }
        VstInt32 processEvents(VstEvents*) override { Reach("processEvents"); return 1; }
        bool canParameterBeAutomated(VstInt32) override { Reach("canBeAutomated"); return true; }
        bool string2parameter(VstInt32, char*) override { Reach("string2parameter"); return true; }
        bool getProgramNameIndexed(VstInt32, VstInt32, char*) override
        {
            Reach("getProgramNameIndexed");
            return true;
        }
        bool getInputProperties(VstInt32, VstPinProperties*) override
        {
            Reach("getInputProperties");
            return true;
        }
        bool getOutputProperties(VstInt32, VstPinProperties*) override
        {
            Reach("getOutputProperties");
            return true;
        }
        bool getParameterProperties(VstInt32, VstParameterProperties*) override
        {
            Reach("getParameterProperties");
            return true;
        }
        bool getEffectName(char*) override { Reach("getEffectName"); return true; }
        bool getErrorText(char*) override { Reach("getErrorText"); return true; }
        bool getVendorString(char*) override { Reach("getVendorString"); return true; }
        bool getProductString(char*) override { Reach("getProductString"); return true; }
        VstInt32 canDo(char*) override { Reach("canDo"); return 1; }
        VstInt32 getNextShellPlugin(char*) override { Reach("getNextShellPlugin"); return 1; }
        VstInt32 getMidiProgramName(VstInt32, VstMidiProgramName*) override
        {
            Reach("getMidiProgramName");
            return 1;
        }
        VstInt32 getCurrentMidiProgram(VstInt32, VstMidiProgramName*) override
        {
            Reach("getCurrentMidiProgram");
            return 1;
        }
        VstInt32 getMidiProgramCategory(VstInt32, VstMidiProgramCategory*) override
        {
            Reach("getMidiProgramCategory");
            return 1;
        }
        bool getMidiKeyName(VstInt32, VstMidiKeyName*) override
        {
            Reach("getMidiKeyName");
            return true;
        }
        VstInt32 beginLoadBank(VstPatchChunkInfo*) override { Reach("beginLoadBank"); return 1; }
        VstInt32 beginLoadProgram(VstPatchChunkInfo*) override
        {
            Reach("beginLoadProgram");
            return 1;
        }
        bool processVariableIo(VstVariableIo*) override { Reach("processVariableIo"); return true; }
        bool offlinePrepare(VstOfflineTask*, VstInt32) override
        {
            Reach("offlinePrepare");
            return true;
        }
        bool offlineRun(VstOfflineTask*, VstInt32) override { Reach("offlineRun"); return true; }
        bool offlineNotify(VstAudioFile*, VstInt32, bool) override
        {
            Reach("offlineNotify");
            return true;
        }
        bool setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) override
        {
            Reach("setSpeakerArrangement");
            return true;
        }
        std::vector<std::string> reached;
    };
    // Written by each editor's destructor and not read here; it stands outside the loop so that it
    // outlives them.
    bool editorGone = false;
    struct Editor : RecordingEditor {
        using RecordingEditor::RecordingEditor;
        bool getRect(ERect**) override
        {
            reached = true;
            return true;
        }
        bool reached = false;
    };

    // Also passed where a record is expected, as in the row for parameter properties: there it is
    // just a pointer that is not null, so that the index alone is the reason to refuse.
    char text[256];
    VstPinProperties pin{};
    struct Case {
        const char* name;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        void* ptr;
        VstIntPtr answer;
    };
    // A row breaks one thing at a time: a null pointer with a good index, a bad index such as
    // parameter 3 when the last is 2, or a chunk size of -4. The answer is 0 except for the
    // current MIDI program, where a no is -1, the same as its default.
    const Case cases[] = {
        {"program name set, null", effSetProgramName, 0, 0, nullptr, 0},
        {"program name get, null", effGetProgramName, 0, 0, nullptr, 0},
        {"param label, null", effGetParamLabel, 0, 0, nullptr, 0},
        {"param label, index 3", effGetParamLabel, 3, 0, text, 0},
        {"param display, index -1", effGetParamDisplay, -1, 0, text, 0},
        {"param name, null", effGetParamName, 1, 0, nullptr, 0},
        {"param name, index 3", effGetParamName, 3, 0, text, 0},
        {"edit rect, null", effEditGetRect, 0, 0, nullptr, 0},
        {"set chunk, null", effSetChunk, 1, 16, nullptr, 0},
        {"set chunk, negative size", effSetChunk, 1, -4, text, 0},
        {"events, null", effProcessEvents, 0, 0, nullptr, 0},
        {"automatable, index 3", effCanBeAutomated, 3, 0, nullptr, 0},
        {"automatable, index -1", effCanBeAutomated, -1, 0, nullptr, 0},
        {"string2parameter, null", effString2Parameter, 0, 0, nullptr, 0},
        {"string2parameter, index 7", effString2Parameter, 7, 0, text, 0},
        {"program name indexed, null", effGetProgramNameIndexed, 0, 0, nullptr, 0},
        {"program name indexed, program 4", effGetProgramNameIndexed, 4, 0, text, 0},
        {"program name indexed, program -2", effGetProgramNameIndexed, -2, 0, text, 0},
        {"input properties, null", effGetInputProperties, 0, 0, nullptr, 0},
        {"input properties, pin 1", effGetInputProperties, 1, 0, &pin, 0},
        {"output properties, pin 2", effGetOutputProperties, 2, 0, &pin, 0},
        {"output properties, pin -1", effGetOutputProperties, -1, 0, &pin, 0},
        {"parameter properties, null", effGetParameterProperties, 0, 0, nullptr, 0},
        {"parameter properties, index 3", effGetParameterProperties, 3, 0, text, 0},
        {"effect name, null", effGetEffectName, 0, 0, nullptr, 0},
        {"error text, null", effGetErrorText, 0, 0, nullptr, 0},
        {"vendor, null", effGetVendorString, 0, 0, nullptr, 0},
        {"product, null", effGetProductString, 0, 0, nullptr, 0},
        {"can do, null", effCanDo, 0, 0, nullptr, 0},
        {"shell, null", effShellGetNextPlugin, 0, 0, nullptr, 0},
        {"midi program name, null", effGetMidiProgramName, 0, 0, nullptr, 0},
        {"current midi program, null", effGetCurrentMidiProgram, 0, 0, nullptr, -1},
        {"midi category, null", effGetMidiProgramCategory, 0, 0, nullptr, 0},
        {"midi key name, null", effGetMidiKeyName, 0, 0, nullptr, 0},
        {"begin load bank, null", effBeginLoadBank, 0, 0, nullptr, 0},
        {"begin load program, null", effBeginLoadProgram, 0, 0, nullptr, 0},
        {"variable io, null", effProcessVarIo, 0, 0, nullptr, 0},
        {"offline prepare, null", effOfflinePrepare, 0, 0, nullptr, 0},
        {"offline run, null", effOfflineRun, 0, 0, nullptr, 0},
        {"offline notify, null", effOfflineNotify, 0, 0, nullptr, 0},
        {"speaker arrangement, null", effSetSpeakerArrangement, 0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so one call that slips through does not fail the rows after it.
        Plugin plugin;
        // The plug-in owns the editor after setEditor and deletes it, so it has to come from new
        // and is not deleted here.
        auto* editor = new Editor(&plugin, &editorGone);
        plugin.setEditor(editor);
        std::strcpy(text, "stale");
        EXPECT_EQ(Dispatch(plugin, c.opcode, c.index, c.value, c.ptr), c.answer);
        // front() is evaluated only when the expectation fails, and then the list is not empty.
        EXPECT_TRUE(plugin.reached.empty()) << plugin.reached.front();
        EXPECT_FALSE(editor->reached);
        // The range covers label, display and name, which are neighbours in the opcode list. Rows
        // that passed null are left out, having no text to look at.
        if (c.ptr == text && c.opcode >= effGetParamLabel && c.opcode <= effGetParamName) {
            EXPECT_STREQ(text, "");  // a text query still gets an empty text
        }
    }

    // The parameter trampolines: indexes outside the parameters.
    Plugin plugin;
    AEffect* e = plugin.getAeffect();
    for (VstInt32 index : {-1, 3, 1000}) {
        SCOPED_TRACE(index);
        e->setParameter(e, index, 0.5f);
        // The override would answer 1, so a 0 shows that it was not asked.
        EXPECT_EQ(e->getParameter(e, index), 0.0f);
    }
    EXPECT_TRUE(plugin.reached.empty());
    // In range they still arrive.
    e->setParameter(e, 2, 0.5f);
    EXPECT_EQ(e->getParameter(e, 2), 1.0f);
    EXPECT_EQ(plugin.reached, (std::vector<std::string>{"setParameter", "getParameter"}));
}

TEST(AudioEffect, DispatcherRoutesToTheOperations)
{
    RecordingPlugin plugin(nullptr, 4, 3);
    EXPECT_EQ(Dispatch(plugin, effOpen), 0);
    Dispatch(plugin, effSetProgram, 0, 3);
    EXPECT_EQ(Dispatch(plugin, effGetProgram), 3);
    Dispatch(plugin, effSetProgram, 0, 4);   // at numPrograms: ignored
    Dispatch(plugin, effSetProgram, 0, -1);  // negative: ignored
    EXPECT_EQ(Dispatch(plugin, effGetProgram), 3);

    // The rate travels in opt and the block size in value, which is why one opcode can carry both
    // below.
    Dispatch(plugin, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    Dispatch(plugin, effSetBlockSize, 0, 333);
    EXPECT_EQ(plugin.getSampleRate(), 96000.0f);
    EXPECT_EQ(plugin.getBlockSize(), 333);
    Dispatch(plugin, effSetBlockSizeAndSampleRate, 0, 64, nullptr, 22050.0f);
    EXPECT_EQ(plugin.getSampleRate(), 22050.0f);
    EXPECT_EQ(plugin.getBlockSize(), 64);

    Dispatch(plugin, effMainsChanged, 0, 1);
    Dispatch(plugin, effMainsChanged, 0, 0);
    EXPECT_EQ(Dispatch(plugin, effGetVu), 16383);  // 0.5 x 32767

    void* data = nullptr;
    // index picks what is meant: 1 the current program, 0 the whole bank. The same holds for
    // effSetChunk.
    EXPECT_EQ(Dispatch(plugin, effGetChunk, 1, 0, &data), 4);
    EXPECT_EQ(data, plugin.chunk);
    EXPECT_EQ(Dispatch(plugin, effGetChunk, 0, 0, &data), 4);
    EXPECT_EQ(Dispatch(plugin, effGetChunk, 1, 0, nullptr), 0);  // nowhere to put it
    EXPECT_EQ(Dispatch(plugin, effSetChunk, 1, 12, plugin.chunk), 7);

    VstEvents events{};
    events.numEvents = 2;
    EXPECT_EQ(Dispatch(plugin, effProcessEvents, 0, 0, &events), 2);
    // The answer is turned round: keysRequired() gives true and the host reads 0, while the
    // default plug-in gives 1.
    EXPECT_EQ(Dispatch(plugin, effKeysRequired), 0);  // keys are required
    Dispatch(plugin, effConnectInput, 1, 0);
    EXPECT_EQ(Dispatch(plugin, effVendorSpecific, 10, 20, nullptr, 3.0f), 33);
    char yes[] = "receiveVstMidiEvent";
    // midi is still false, so the override refuses; its -1 must reach the host unchanged.
    EXPECT_EQ(Dispatch(plugin, effCanDo, 0, 0, yes), -1);

    // The member dispatcher closes; the trampoline (next test) also deletes.
    EXPECT_EQ(plugin.dispatcher(effClose, 0, 0, nullptr, 0.0f), 0);
    // Compared as a whole list, so a call too many fails as well as one missing: the refused
    // effGetChunk with a null pointer must leave no entry. getVu, processEvents, keysRequired,
    // canDo and vendorSpecific do not record and are checked by their answers.
    const std::vector<std::string> expected = {
        "open",          "resume",           "suspend",    "getChunk program",
        "getChunk bank", "setChunk 12 program", "input 1 off", "close"};
    EXPECT_EQ(plugin.calls, expected);
}

TEST(AudioEffect, CloseThroughTheHostRecordDeletesThePlugin)
{
    bool destroyed = false;
    // Must come from new, because effClose through the record deletes it. Afterwards plugin and e
    // both dangle; only the flag on the stack may still be read.
    auto* plugin = new RecordingPlugin(nullptr, 1, 1);
    plugin->destroyed = &destroyed;
    AEffect* e = plugin->getAeffect();
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
}

TEST(AudioEffect, TrampolinesForwardProcessingAndParameters)
{
    // Each of the three process calls does its own sum, doubling, tripling or adding, so a
    // trampoline wired to the wrong one gives a wrong number.
    struct Plugin : BarePlugin {
        void processReplacing(float** in, float** out, VstInt32 n) override
        {
            for (VstInt32 i = 0; i < n; ++i)
                out[0][i] = in[0][i] * 2.0f;
        }
        void processDoubleReplacing(double** in, double** out, VstInt32 n) override
        {
            for (VstInt32 i = 0; i < n; ++i)
                out[0][i] = in[0][i] * 3.0;
        }
        void process(float** in, float** out, VstInt32 n) override
        {
            for (VstInt32 i = 0; i < n; ++i)
                out[0][i] += in[0][i];
        }
        void setParameter(VstInt32 index, float value) override { params[index] = value; }
        float getParameter(VstInt32 index) override { return params[index]; }
        float params[3] = {};
    } plugin;
    AEffect* e = plugin.getAeffect();
    float in = 1.5f, out = 1.0f;
    float* ins[1] = {&in};
    float* outs[1] = {&out};
    e->processReplacing(e, ins, outs, 1);
    EXPECT_EQ(out, 3.0f);
    // The order matters: 1.5 x 2 has overwritten out with 3.0, and process now adds 1.5 to that
    // and gives 4.5.
    e->process(e, ins, outs, 1);
    EXPECT_EQ(out, 4.5f);
    double din = 2.0, dout = 0.0;
    double* dins[1] = {&din};
    double* douts[1] = {&dout};
    e->processDoubleReplacing(e, dins, douts, 1);
    EXPECT_EQ(dout, 6.0);
    e->setParameter(e, 2, 0.25f);
    EXPECT_EQ(e->getParameter(e, 2), 0.25f);
}

TEST(AudioEffect, EditorRowsReachTheEditorAndItIsOwned)
{
    bool destroyed = false;
    {
        // The inner scope ends the plug-in's life before destroyed is read; its destructor has to
        // take the editor with it.
        BarePlugin plugin;
        auto* editor = new RecordingEditor(&plugin, &destroyed);
        plugin.setEditor(editor);
        EXPECT_TRUE(plugin.getAeffect()->flags & effFlagsHasEditor);
        ERect* rect = nullptr;
        EXPECT_EQ(Dispatch(plugin, effEditGetRect, 0, 0, &rect), 1);
        EXPECT_EQ(rect, &editor->rect);
        int window = 0;
        // The answer is 0 although the editor opens, so isOpen() is what tells. window only lends
        // an address to pass as the handle.
        EXPECT_EQ(Dispatch(plugin, effEditOpen, 0, 0, &window), 0);
        EXPECT_TRUE(editor->isOpen());
        Dispatch(plugin, effEditClose);
        EXPECT_FALSE(editor->isOpen());
        // The key is put together from three arguments: the character from index, the virtual key
        // from value and the modifier from opt, where 2.0 becomes 2.
        EXPECT_EQ(Dispatch(plugin, effEditKeyDown, 'a', 5, nullptr, 2.0f), 1);
        EXPECT_EQ(editor->last.character, 'a');
        EXPECT_EQ(editor->last.virt, 5);
        EXPECT_EQ(editor->last.modifier, 2);
        EXPECT_EQ(Dispatch(plugin, effEditKeyUp, 'a', 5, nullptr, 2.0f), 0);  // default
        EXPECT_EQ(Dispatch(plugin, effSetEditKnobMode, 0, 2), 1);
        EXPECT_EQ(editor->knobMode, 2);
    }
    EXPECT_TRUE(destroyed);

    AEffEditor bare;
    // Starts as some address that is not null, so the null read afterwards must have been written
    // by getRect.
    ERect* rect = reinterpret_cast<ERect*>(&bare);
    EXPECT_FALSE(bare.getRect(&rect));
    EXPECT_EQ(rect, nullptr);
}

TEST(AudioEffect, HostCallsPassTheirArgumentsAndReadTheAnswer)
{
    RecordingPlugin plugin(RecordingHost, 1, 8);
    // One row: the host gives answer, call makes one host call and its return value must be
    // result, and the host must have seen expected.
    struct Case {
        const char* name;
        VstIntPtr answer;
        VstIntPtr (*call)(RecordingPlugin&);
        HostCall expected;
        VstIntPtr result;
    };
    // Static so that the lambdas can name it without capturing it, which would stop them
    // converting to function pointers.
    static char text[64];
    // The host's answer is not always handed on as it is. A version of 0 becomes 1. For pins, 0
    // means connected and 1 not, with value 0 asking for an input and 1 for an output. For events,
    // 1 means taken and 2 does not. The offline calls put their option in index and the other
    // number in value: offlineStart(nullptr, 3, 2) arrives as index 2, value 3. The last three
    // calls give nothing back, so the lambda's own 0 is compared.
    const Case cases[] = {
        {"version", 2400, [](RecordingPlugin& p) { return VstIntPtr(p.getMasterVersion()); },
         {audioMasterVersion, 0, 0, nullptr, 0}, 2400},
        {"version 0", 0, [](RecordingPlugin& p) { return VstIntPtr(p.getMasterVersion()); },
         {audioMasterVersion, 0, 0, nullptr, 0}, 1},
        {"current id", 77, [](RecordingPlugin& p) { return VstIntPtr(p.getCurrentUniqueId()); },
         {audioMasterCurrentId, 0, 0, nullptr, 0}, 77},
        {"input connected", 0,
         [](RecordingPlugin& p) { return VstIntPtr(p.isInputConnected(3)); },
         {audioMasterPinConnected, 3, 0, nullptr, 0}, 1},
        {"output not connected", 1,
         [](RecordingPlugin& p) { return VstIntPtr(p.isOutputConnected(1)); },
         {audioMasterPinConnected, 1, 1, nullptr, 0}, 0},
        {"time", 4096, [](RecordingPlugin& p) { return reinterpret_cast<VstIntPtr>(p.getTimeInfo(0x400)); },
         {audioMasterGetTime, 0, 0x400, nullptr, 0}, 4096},
        {"tempo at", 120, [](RecordingPlugin& p) { return VstIntPtr(p.tempoAt(99)); },
         {audioMasterTempoAt, 0, 99, nullptr, 0}, 120},
        {"events taken", 1, [](RecordingPlugin& p) { return VstIntPtr(p.sendVstEventsToHost(nullptr)); },
         {audioMasterProcessEvents, 0, 0, nullptr, 0}, 1},
        {"events not taken", 2, [](RecordingPlugin& p) { return VstIntPtr(p.sendVstEventsToHost(nullptr)); },
         {audioMasterProcessEvents, 0, 0, nullptr, 0}, 0},
        {"size window", 1, [](RecordingPlugin& p) { return VstIntPtr(p.sizeWindow(640, 480)); },
         {audioMasterSizeWindow, 640, 480, nullptr, 0}, 1},
        {"begin edit", 1, [](RecordingPlugin& p) { return VstIntPtr(p.beginEdit(5)); },
         {audioMasterBeginEdit, 5, 0, nullptr, 0}, 1},
        {"end edit", 0, [](RecordingPlugin& p) { return VstIntPtr(p.endEdit(5)); },
         {audioMasterEndEdit, 5, 0, nullptr, 0}, 0},
        {"vendor string", 1, [](RecordingPlugin& p) { return VstIntPtr(p.getHostVendorString(text)); },
         {audioMasterGetVendorString, 0, 0, text, 0}, 1},
        {"can do", 1, [](RecordingPlugin& p) { return VstIntPtr(p.canHostDo(text)); },
         {audioMasterCanDo, 0, 0, text, 0}, 1},
        {"vendor specific", 9,
         [](RecordingPlugin& p) { return p.hostVendorSpecific(1, 2, text, 0.5f); },
         {audioMasterVendorSpecific, 1, 2, text, 0.5f}, 9},
        {"offline start", 1,
         [](RecordingPlugin& p) { return VstIntPtr(p.offlineStart(nullptr, 3, 2)); },
         {audioMasterOfflineStart, 2, 3, nullptr, 0}, 1},
        {"offline read", 1,
         [](RecordingPlugin& p) { return VstIntPtr(p.offlineRead(nullptr, 6, true)); },
         {audioMasterOfflineRead, 1, 6, nullptr, 0}, 1},
        {"output rate", 5,
         [](RecordingPlugin& p) { p.setOutputSamplerate(48000.0f); return VstIntPtr(0); },
         {audioMasterSetOutputSampleRate, 0, 0, nullptr, 48000.0f}, 0},
        {"want midi", 5, [](RecordingPlugin& p) { p.wantEvents(1); return VstIntPtr(0); },
         {audioMasterWantMidi, 0, 1, nullptr, 0}, 0},
        {"automate", 0,
         [](RecordingPlugin& p) { p.setParameterAutomated(4, 0.75f); return VstIntPtr(0); },
         {audioMasterAutomate, 4, 0, nullptr, 0.75f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_hostCalls.clear();
        g_hostAnswer = c.answer;
        EXPECT_EQ(c.call(plugin), c.result);
        // Stops the test when the list is empty, before element 0 is read.
        ASSERT_EQ(g_hostCalls.size(), 1u);
        EXPECT_EQ(g_hostCalls[0].opcode, c.expected.opcode);
        EXPECT_EQ(g_hostCalls[0].index, c.expected.index);
        EXPECT_EQ(g_hostCalls[0].value, c.expected.value);
        EXPECT_EQ(g_hostCalls[0].ptr, c.expected.ptr);
        EXPECT_EQ(g_hostCalls[0].opt, c.expected.opt);
    }

    // A null selector or path is refused before the host is asked.
    g_hostCalls.clear();
    EXPECT_FALSE(plugin.openFileSelector(nullptr));
    EXPECT_FALSE(plugin.closeFileSelector(nullptr));
    EXPECT_FALSE(plugin.getChunkFile(nullptr));
    EXPECT_TRUE(g_hostCalls.empty());

    // Sample rate and block size: a positive answer is kept.
    g_hostAnswer = 48000;
    EXPECT_EQ(plugin.updateSampleRate(), 48000.0);
    g_hostAnswer = -1;
    // -1 is no usable rate, so the 48000 from the step before stays; the 0 below leaves the block
    // size at 256 in the same way. The steps depend on their order.
    EXPECT_EQ(plugin.updateSampleRate(), 48000.0);
    g_hostAnswer = 256;
    EXPECT_EQ(plugin.updateBlockSize(), 256);
    g_hostAnswer = 0;
    EXPECT_EQ(plugin.updateBlockSize(), 256);
}

TEST(AudioEffect, HostCallsWithoutAHost)
{
    RecordingPlugin plugin(nullptr, 1, 1);
    // Without a host the calls answer as if it had said 0: version 1, and pins connected, because
    // 0 means connected there.
    EXPECT_EQ(plugin.getMasterVersion(), 1);
    EXPECT_TRUE(plugin.isInputConnected(0));
    EXPECT_TRUE(plugin.isOutputConnected(0));
    EXPECT_EQ(plugin.getTimeInfo(0), nullptr);
    EXPECT_FALSE(plugin.sendVstEventsToHost(nullptr));
    EXPECT_FALSE(plugin.needIdle());
    plugin.setParameterAutomated(0, 1.0f);  // no host: only the parameter
}

TEST(AudioEffect, ResumeAsksForMidiOnlyForSynthsAndMidiTakers)
{
    struct Case {
        bool synth;
        bool midi;
        bool asks;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.synth << c.midi);
        RecordingPlugin plugin(RecordingHost, 1, 1);
        if (c.synth)
            plugin.isSynth();
        // Makes canDo say 1 for receiveVstMidiEvent; otherwise it says -1, which must not count as
        // a yes.
        plugin.midi = c.midi;
        // Cleared after the plug-in is built and set up, so only calls made by resuming are
        // counted.
        g_hostCalls.clear();
        Dispatch(plugin, effMainsChanged, 0, 1);
        EXPECT_EQ(g_hostCalls.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(g_hostCalls[0].opcode, audioMasterWantMidi);
            EXPECT_EQ(g_hostCalls[0].value, 1);
        }
    }
}

TEST(AudioEffect, SpeakerArrangements)
{
    BarePlugin plugin;
    VstSpeakerArrangement* a = nullptr;
    // The caller owns what comes back and gives it up through deallocateArrangement, which also
    // sets the pointer to null.
    ASSERT_TRUE(plugin.allocateArrangement(&a, 2));
    EXPECT_EQ(a->numChannels, 2);
    EXPECT_EQ(a->type, 0);
    EXPECT_EQ(a->speakers[1].azimuth, 0.0f);
    EXPECT_FALSE(plugin.allocateArrangement(&a, -1));

    // More speakers than the record declares: all are copied.
    VstSpeakerArrangement* source = nullptr;
    // Ten speakers at 112 bytes each behind an 8-byte head need 1128 bytes, more than sizeof the
    // record, so a copy by sizeof would lose speakers.
    ASSERT_TRUE(plugin.allocateArrangement(&source, 10));
    source->type = 42;
    // A plain pointer, because the indexes used below go past the array bound the record declares.
    VstSpeakerProperties* speakers = source->speakers;
    for (int i = 0; i < 10; ++i) {
        speakers[i].azimuth = float(i);
        speakers[i].type = i + 100;
        std::snprintf(speakers[i].name, sizeof(speakers[i].name), "S%d", i);
    }
    // The array holds 64 characters, so the copy has to cut this name to 63 and a terminator,
    // which strlen confirms further down.
    std::memset(speakers[9].name, 'n', sizeof(speakers[9].name));  // no terminator
    EXPECT_TRUE(plugin.matchArrangement(&a, source));  // a was allocated: freed first
    EXPECT_EQ(a->numChannels, 10);
    EXPECT_EQ(a->type, 42);
    VstSpeakerProperties* copied = a->speakers;
    EXPECT_EQ(copied[7].azimuth, 7.0f);
    EXPECT_EQ(copied[8].type, 108);
    EXPECT_STREQ(copied[8].name, "S8");
    EXPECT_EQ(std::strlen(copied[9].name), 63u);
    EXPECT_FALSE(plugin.matchArrangement(&a, nullptr));
    // Source and target are the same record here, so freeing the target first, as for two
    // different ones, would destroy the source.
    EXPECT_TRUE(plugin.matchArrangement(&a, a));

    EXPECT_TRUE(plugin.deallocateArrangement(&a));
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(plugin.deallocateArrangement(&source));

    // Any address that is not null will do: the plug-in offers no arrangement, and the call must
    // clear both pointers, the input one passed in value and the output one in ptr.
    VstSpeakerArrangement* in = reinterpret_cast<VstSpeakerArrangement*>(&plugin);
    VstSpeakerArrangement* out = in;
    EXPECT_EQ(Dispatch(plugin, effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 0);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(AudioEffect, ValueToText)
{
    // The default sample rate of 44100 decides the last rows: 44100 / 441 = 100 Hz, and 441 x 1000
    // / 44100 = 10 ms. A value of 0 Hz gives 0 instead of a division by zero.
    BarePlugin plugin;
    char text[32];
    struct Case {
        const char* what;
        void (*call)(BarePlugin&, char*);
        const char* expected;
    };
    // The length limit counts characters without the terminator: 123456 cut at 3 gives 123.
    // Integers print up to 99999999 and one more gives Huge!, but INT32_MIN prints in full. Floats
    // aim at eight characters, with further digits cut off and not rounded, so 2.9999997 gives
    // 2.999999; a whole part that fills them still gets its point, so 12345678 takes nine. Huge!
    // is given for 1.0e8, -1.0e7 and NaN. dB is 20 x log10, so 10 gives 20, and 0 or less gives
    // -oo.
    const Case cases[] = {
        {"int 0", [](BarePlugin& p, char* t) { p.int2string(0, t, 16); }, "0"},
        {"int -42", [](BarePlugin& p, char* t) { p.int2string(-42, t, 16); }, "-42"},
        {"int max", [](BarePlugin& p, char* t) { p.int2string(99999999, t, 16); }, "99999999"},
        {"int huge", [](BarePlugin& p, char* t) { p.int2string(100000000, t, 16); }, "Huge!"},
        {"int cut", [](BarePlugin& p, char* t) { p.int2string(123456, t, 3); }, "123"},
        {"int min", [](BarePlugin& p, char* t) { p.int2string(INT32_MIN, t, 16); }, "-2147483648"},
        {"float 0.5", [](BarePlugin& p, char* t) { p.float2string(0.5f, t, 16); }, "0.500000"},
        {"float -1.25", [](BarePlugin& p, char* t) { p.float2string(-1.25f, t, 16); }, "-1.25000"},
        {"float truncates", [](BarePlugin& p, char* t) { p.float2string(2.9999997f, t, 16); }, "2.999999"},
        {"float 1234567", [](BarePlugin& p, char* t) { p.float2string(1234567.0f, t, 16); }, "1234567."},
        {"float wide", [](BarePlugin& p, char* t) { p.float2string(12345678.0f, t, 16); }, "12345678."},
        {"float huge", [](BarePlugin& p, char* t) { p.float2string(1.0e8f, t, 16); }, "Huge!"},
        {"float very negative", [](BarePlugin& p, char* t) { p.float2string(-1.0e7f, t, 16); }, "Huge!"},
        {"float -9999999", [](BarePlugin& p, char* t) { p.float2string(-9999999.0f, t, 16); }, "-9999999."},
        {"float nan", [](BarePlugin& p, char* t) { p.float2string(std::nanf(""), t, 16); }, "Huge!"},
        {"float cut", [](BarePlugin& p, char* t) { p.float2string(0.5f, t, 4); }, "0.50"},
        {"dB of 0", [](BarePlugin& p, char* t) { p.dB2string(0.0f, t, 16); }, "-oo"},
        {"dB of -1", [](BarePlugin& p, char* t) { p.dB2string(-1.0f, t, 16); }, "-oo"},
        {"dB of 1", [](BarePlugin& p, char* t) { p.dB2string(1.0f, t, 16); }, "0.000000"},
        {"dB of 10", [](BarePlugin& p, char* t) { p.dB2string(10.0f, t, 16); }, "20.00000"},
        {"Hz of 0", [](BarePlugin& p, char* t) { p.Hz2string(0.0f, t, 16); }, "0.000000"},
        {"Hz of 441", [](BarePlugin& p, char* t) { p.Hz2string(441.0f, t, 16); }, "100.0000"},
        {"ms of 441", [](BarePlugin& p, char* t) { p.ms2string(441.0f, t, 16); }, "10.00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fill holds no zero, so a text written without its terminator runs on into x and does
        // not compare equal.
        std::memset(text, 'x', sizeof(text));
        c.call(plugin, text);
        EXPECT_STREQ(text, c.expected);
    }
}

} // namespace
