// The VST 2.4 binary interface between a host and a plug-in: the effect
// record, the event and time records, the dispatcher and host opcodes, the
// flags and the entry and callback types. Layouts follow the platform's C
// layout (natural alignment); the sizes and offsets that a host and a
// plug-in built elsewhere must agree on are pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t VstInt16;
// Opcodes, counts and flags use this fixed width, so their size is the same in the 32-bit and
// 64-bit builds.
typedef int32_t VstInt32;
typedef int64_t VstInt64;
// Wide enough to carry an address, which the value slot and the dispatcher's result sometimes do.
typedef intptr_t VstIntPtr;  // 64 bits in the 64-bit build, 32 in the 32-bit one

// Declared ahead of its definition because the function types below take a pointer to it, and the
// record in turn holds pointers of those types.
struct AEffect;

// The plug-in calls the host through this. The opcode decides which of the remaining slots count
// and how the returned integer is to be read.
typedef VstIntPtr (*audioMasterCallback)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt);
// Same shape as the callback, for calls from host to plug-in.
typedef VstIntPtr (*AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                           VstIntPtr value, void* ptr, float opt);
// Both buffers are arrays of channel pointers, each channel holding sampleFrames samples. The type
// serves process, which adds to the outputs, as well as processReplacing, which overwrites them,
// so the signature does not tell the two apart.
typedef void (*AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                   VstInt32 sampleFrames);
typedef void (*AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                         VstInt32 sampleFrames);
typedef void (*AEffectSetParameterProc)(AEffect* effect, VstInt32 index, float parameter);
typedef float (*AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// The plug-in's entry point: VSTPluginMain (or main in older builds).
typedef AEffect* (*VstPluginEntryProc)(audioMasterCallback audioMaster);

// Packs four characters with the first in the top byte. Each goes through uint8_t first, as a
// negative char would otherwise spread its sign bits over the higher bytes, and the shifts are
// done unsigned. 'V', 's', 't', 'P' are 0x56, 0x73, 0x74, 0x50 and give 0x56737450.
constexpr VstInt32 MakeVstFourCC(char a, char b, char c, char d)
{
    return VstInt32(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 |
                    uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d)));
}

// Goes into AEffect::magic, by which a host recognises the record as a VST plug-in's.
constexpr VstInt32 kEffectMagic = MakeVstFourCC('V', 's', 't', 'P');
// 2400 stands for version 2.4; it is the default answer to effGetVstVersion.
constexpr VstInt32 kVstVersion = 2400;

// The record a plug-in hands to its host. Both sides read it by offset, so no field may be moved,
// resized or removed. In the 64-bit build alignment leaves 4 unused bytes after magic and another
// 4 after flags.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // deprecated accumulating form
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    // Upper limit for program indexes: valid ones run from 0 to numPrograms - 1.
    VstInt32 numPrograms;
    VstInt32 numParams;
    // The dispatcher checks pin indexes against this and numOutputs, so both must match the
    // channels really processed.
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;  // reserved for the host
    VstIntPtr resvd2;  // reserved for the host
    // The delay in samples that the plug-in adds, which hosts use to line up other tracks.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    // For the plug-in's own use, usually the C++ object behind the record.
    void* object;
    void* user;
    // Hosts save this to find the plug-in again, so changing it breaks stored projects.
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    // Called by hosts when effFlagsCanDoubleReplacing is set, so set the flag and the pointer
    // together.
    AEffectProcessDoubleProc processDoubleReplacing;
    // Brings the record to 192 bytes in the 64-bit build (136 + 56). A field added before it must
    // take its bytes from here.
    char future[56];
};

// The bit positions are part of the interface. Bits 6 and 7 have no name here, which is why the
// shifts go from 5 to 8.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host to plug-in).
enum AEffectOpcodes : VstInt32 {
    // Just this first value is written out; the others count up from it. Inserting, removing or
    // moving a name renumbers all that follow, so the host would ask for one thing and get
    // another. The last assertion in the file pins a few of the numbers.
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,  // rate in opt
    effSetBlockSize,   // frames in value
    effMainsChanged,   // value 1 resume, 0 suspend
    effEditGetRect,    // ptr: ERect**
    effEditOpen,       // ptr: the parent window
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,  // ptr: void**; index 1 program, 0 bank; returns the size
    effSetChunk,  // value: size
    // Number 25, and the border between the classes: AudioEffectX::dispatcher handles this opcode
    // and those after it, and passes lower ones to AudioEffect.
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    // The input arrangement's address is in value, the output arrangement's in ptr.
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    // The reply runs against the name: 0 means keys are required.
    effKeysRequired,
    effGetVstVersion,
    // The character is in index, the virtual key in value and the modifier bits in opt; the same
    // goes for effEditKeyUp.
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};

// Host callback opcodes (plug-in to host).
enum AudioMasterOpcodes : VstInt32 {
    // Each number is written out because the sequence has a gap: 5 has no name. Counting up would
    // give audioMasterWantMidi 5 in place of 6 and shift the rest.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49,
};

// String lengths, terminating zero included.
enum VstStringConstants : VstInt32 {
    // Leaves room for 23 characters and the zero.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect,
    kPlugCategSynth,
    kPlugCategAnalysis,
    kPlugCategMastering,
    kPlugCategSpacializer,
    kPlugCategRoomFx,
    kPlugSurroundFx,
    kPlugCategRestoration,
    kPlugCategOfflineProcess,
    kPlugCategShell,
    kPlugCategGenerator,
};

// Edges and not a size: the width is right - left, the height bottom - top. With left 10 and right
// 410 the editor is 400 wide.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// A key passed to the editor: the character, a virtual key code and the
// modifier bits.
struct VstKeyCode {
    VstInt32 character;
    unsigned char virt;
    unsigned char modifier;
};

// Tells which record really lies behind a VstEvent pointer, so check the type before casting.
enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common form of an event: 16 bytes of header and 16 of data whose meaning depends on type.
// VstMidiEvent has the same 32 bytes and the same first four fields, so those can be read before
// the type is known.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    // Position within the current block, counted in sample frames from its start.
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

enum VstMidiEventFlags : VstInt32 {
    kVstMidiEventIsRealtime = 1,
};

struct VstMidiEvent {
    VstInt32 type;  // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    // Raw MIDI bytes in plain char. Where char is signed, a status of 0x90 reads as -112, so
    // convert to unsigned char before comparing or masking.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Holds pointers to events, not the events themselves, so those have to stay alive until the
// receiver is done. A list of 5 takes 16 + 5 * 8 = 56 bytes in the 64-bit build, more than sizeof
// reports.
struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];  // hosts allocate as many as numEvents
};

// Two kinds of bits: the low ones describe transport and automation, while those from
// kVstNanosValid up say which fields of VstTimeInfo have been filled in.
enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Eight doubles come before six 32-bit integers, so there is no padding and the size is 64 + 24 =
// 88 bytes. samplePos and sampleRate have no validity bit; other fields should be read after
// checking theirs.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// Filled by the plug-in for one pin. The parts add up to 64 + 4 + 4 + 8 + 48 = 128 bytes, so a
// change to one must be balanced in future.
struct VstPinProperties {
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

// One speaker in 112 bytes: 16 for the four floats, 64 for the name, 4 for type and 28 in future.
// Arrangements step through memory by this size.
struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    VstInt32 type;
    char future[28];
};

// Declared with 8 speakers; allocated with as many as numChannels.
struct VstSpeakerArrangement {
    VstInt32 type;
    // The number of records that follow, which may be below or above 8. Loops must go by this and
    // not by the declared array.
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

// Use this and not sizeof for an arrangement: 3 channels take 8 + 336 = 344 bytes, while sizeof
// reports 904. A negative count is treated as 0, since converting it to size_t would give an
// enormous size.
constexpr size_t VstSpeakerArrangementSize(VstInt32 channels)
{
    return offsetof(VstSpeakerArrangement, speakers) +
           sizeof(VstSpeakerProperties) * size_t(channels > 0 ? channels : 0);
}

// Records that pass through this system only as pointers: their layouts
// are the concern of the plug-in or host that fills them.
struct VstParameterProperties;
// Left incomplete, so the compiler rejects reading a field or taking the size; the dispatcher can
// cast and pass on a pointer, and no more.
struct VstMidiProgramName;
struct VstMidiProgramCategory;
// A key's name asked for by effGetMidiKeyName.
struct VstMidiKeyName {
    // The program and key numbers are the question, set by the host; keyName takes the answer, up
    // to 63 characters and the zero.
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber;
    char keyName[64];
    VstInt32 reserved;
    VstInt32 flags;
};
struct VstPatchChunkInfo;
struct VstVariableIo;
struct VstOfflineTask;
struct VstAudioFile;
// A file type of a file selector: its name and its extensions by platform.
struct VstFileType {
    char name[128];
    char macType[8];
    char dosType[8];   // the extension, without its dot
    char unixType[8];  // likewise
    char mimeType1[128];
    char mimeType2[128];
};
// The file-selector record: what to choose and where the answer goes.
enum VstFileSelectCommand {
    // The enum has no fixed underlying type, so the record stores the command as a VstInt32 and
    // its size does not depend on the compiler's choice.
    kVstFileLoad = 0,
    kVstFileSave = 1,
    // May yield several paths, which is what returnMultiplePaths and nbReturnPath are for.
    kVstMultipleFilesLoad = 2,
    kVstDirectorySelect = 3,
};
// Serves as question and answer at once. The same record goes to openFileSelector and later to
// closeFileSelector, so keep it, and the pointers in it, unchanged in between.
struct VstFileSelect {
    VstInt32 command;      // VstFileSelectCommand
    VstInt32 type;         // 0: file
    VstInt32 macCreator;
    // Number of entries in the fileTypes array.
    VstInt32 nbFileTypes;
    VstFileType* fileTypes;
    char title[1024];
    char* initialPath;
    char* returnPath;      // null: made by the selector (1024 bytes)
    VstInt32 sizeReturnPath;
    char** returnMultiplePaths;
    VstInt32 nbReturnPath;
    VstIntPtr reserved;
    char future[116];
};
struct VstWindow;

// ---- Layout checks (x86-64 Linux; the 32-bit build has its own sizes) ----
#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(VstIntPtr) == 8);
// The assertions turn a layout change into a build error; without them a host would read the wrong
// fields at run time. They compare with fixed numbers, so correct the struct and not the number
// when one fails.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0);
// magic ends at 4, but the pointer needs a multiple of 8.
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
// flags ends at 60, so alignment moves this to 64.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
// 16 bytes up to the array and two pointers of 8.
static_assert(sizeof(VstEvents) == 32);
static_assert(offsetof(VstFileSelect, fileTypes) == 16);
static_assert(offsetof(VstFileSelect, title) == 24);
static_assert(offsetof(VstFileSelect, initialPath) == 1048);
static_assert(offsetof(VstFileSelect, returnPath) == 1056);
static_assert(offsetof(VstFileSelect, sizeReturnPath) == 1064);
// The integer before it ends at 1068 and the pointer is aligned up to 1072.
static_assert(offsetof(VstFileSelect, returnMultiplePaths) == 1072);
static_assert(offsetof(VstFileSelect, nbReturnPath) == 1080);
static_assert(offsetof(VstFileSelect, reserved) == 1088);
// The fields end at 1088 + 8 + 116 = 1212, rounded up to a multiple of 8.
static_assert(sizeof(VstFileSelect) == 1216);
#endif
// From here on the records hold no pointers, so the numbers apply to the 32-bit build as well.
static_assert(sizeof(VstFileType) == 408);
static_assert(kEffectMagic == 0x56737450);
static_assert(sizeof(VstEvent) == 32);
// Must equal the size of VstEvent, as a list entry may point to either.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(offsetof(VstPinProperties, future) == 80);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(offsetof(VstSpeakerProperties, future) == 84);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(sizeof(VstSpeakerArrangement) == 8 + 112 * 8);
// Checks the helper for a count below 8, where the result has to be smaller than the struct
// itself.
static_assert(VstSpeakerArrangementSize(3) == 8 + 112 * 3);
static_assert(sizeof(ERect) == 8);
// Spot checks on the counted opcodes. A name added or lost before one of these shifts its number
// and stops the build.
static_assert(effGetNumMidiOutputChannels == 79 && effGetVstVersion == 58 && effCanDo == 51 &&
              effStartProcess == 71 && effSetChunk == 24);
