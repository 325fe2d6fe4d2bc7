/*
 * Carries the extended half of the plug-in's conversation with its host, in both directions. Host
 * requests come in through dispatcher, which hands the low opcodes to AudioEffect, unpacks the
 * index, value, ptr and opt slots of the others and turns a virtual method's answer into the
 * integer the host reads. Calls the other way go through callHost, with the arguments packed into
 * the same slots and the integer answer turned back into a bool, number or pointer. The last group
 * of methods manages speaker arrangements on the C heap, so a block made here has to be released
 * here too.
 */
#include "plugin/vst/AudioEffectX.h"

#include <cstdlib>
#include <cstring>

// What each slot means changes with the opcode, so the casts in a case are the contract with the
// host. Yes/no methods are mapped to 1 or 0, while numeric results pass through. Many cases test
// ptr before a method sees it, which lets an override use the pointer without a test of its own; a
// new case should keep to that.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    // Relies on the order of AEffectOpcodes: effProcessEvents is 25, so opcodes 0 to 24
    // (effSetChunk) belong to AudioEffect. Without this test they would reach the default case and
    // be answered with 0.
    if (opcode < effProcessEvents)
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);

    switch (opcode) {
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        // && binds tighter than ?:, so both tests must hold for a 1. isParameter comes first, so
        // canParameterBeAutomated is not asked about an index that isParameter refuses.
        return isParameter(index) && canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        if (!ptr || !isParameter(index))
            return 0;
        return string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetNumProgramCategories:
        return getNumCategories();
    case effGetProgramNameIndexed:
        // With 16 programs, indexes 0 to 15 pass and 16 is answered with 0. The category travels
        // in value and is handed on as given.
        if (!ptr || index < 0 || index >= numPrograms)
            return 0;
        return getProgramNameIndexed(VstInt32(value), index, static_cast<char*>(ptr)) ? 1 : 0;
    case effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case effConnectInput:
        // The hook returns nothing, so the 1 below says that the opcode was handled, not that the
        // plug-in did anything with it.
        inputConnected(index, value != 0);
        return 1;
    case effConnectOutput:
        outputConnected(index, value != 0);
        return 1;
    case effGetInputProperties:
        // The limit is read from cEffect, the record the host sees, so the accepted range follows
        // the advertised number of inputs.
        if (!ptr || index < 0 || index >= cEffect.numInputs)
            return 0;
        return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        if (!ptr || index < 0 || index >= cEffect.numOutputs)
            return 0;
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effGetCurrentPosition:
        return reportCurrentPosition();
    case effGetDestinationBuffer:
        // The buffer's address goes back as an integer. VstIntPtr is as wide as a pointer, while a
        // VstInt32 would cut the address in the 64-bit build.
        return reinterpret_cast<VstIntPtr>(reportDestinationBuffer());
    case effOfflineNotify:
        if (!ptr)
            return 0;
        // Here index is not a position but the start flag; the number of files is in value.
        return offlineNotify(static_cast<VstAudioFile*>(ptr), VstInt32(value), index != 0) ? 1
                                                                                            : 0;
    case effOfflinePrepare:
        return ptr && offlinePrepare(static_cast<VstOfflineTask*>(ptr), VstInt32(value)) ? 1 : 0;
    case effOfflineRun:
        return ptr && offlineRun(static_cast<VstOfflineTask*>(ptr), VstInt32(value)) ? 1 : 0;
    case effProcessVarIo:
        return ptr && processVariableIo(static_cast<VstVariableIo*>(ptr)) ? 1 : 0;
    case effSetSpeakerArrangement:
        // Two arrangements have to fit into one call, so the inputs come as an address in value
        // and the outputs in ptr. Both must be given.
        if (!value || !ptr)
            return 0;
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effGetSpeakerArrangement:
        // Both slots are addresses of pointers to be filled in, and they are passed on as they
        // come. The base method accepts null in either.
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case effSetBlockSizeAndSampleRate:
        setBlockSizeAndSampleRate(VstInt32(value), opt);
        return 1;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetErrorText:
        return ptr && getErrorText(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
        return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
        return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        // The answer is not reduced to 1 or 0, so a negative reply from canDo reaches the host as
        // something other than 0.
        return ptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effIdle:
        return fxIdle();
    case effGetIcon:
        return reinterpret_cast<VstIntPtr>(getIcon());
    case effSetViewPosition:
        return setViewPosition(index, VstInt32(value)) ? 1 : 0;
    case effGetParameterProperties:
        if (!ptr || !isParameter(index))
            return 0;
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effKeysRequired:
        // The answer is inverted: 0 tells the host that keys are required, 1 that they are not.
        // With the default keysRequired() of false the host gets 1.
        return keysRequired() ? 0 : 1;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
        // Without an editor the key is reported as not taken.
        if (editor) {
            VstKeyCode key;
            // One key is spread over three slots: the character in index, the virtual code in
            // value and the modifier bits in opt. The casts narrow the last two to a byte, so an
            // opt of 2.0 becomes 2.
            key.character = index;
            key.virt = static_cast<unsigned char>(value);
            key.modifier = static_cast<unsigned char>(opt);
            const bool taken =
                opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
            return taken ? 1 : 0;
        }
        return 0;
    case effSetEditKnobMode:
        return editor ? (editor->setKnobMode(VstInt32(value)) ? 1 : 0) : 0;
    case effGetMidiProgramName:
        return ptr ? getMidiProgramName(index, static_cast<VstMidiProgramName*>(ptr)) : 0;
    case effGetCurrentMidiProgram:
        // The failure answer is -1, since 0 is a valid program number.
        return ptr ? getCurrentMidiProgram(index, static_cast<VstMidiProgramName*>(ptr)) : -1;
    case effGetMidiProgramCategory:
        return ptr ? getMidiProgramCategory(index, static_cast<VstMidiProgramCategory*>(ptr)) : 0;
    case effHasMidiProgramsChanged:
        return hasMidiProgramsChanged(index) ? 1 : 0;
    case effGetMidiKeyName:
        return ptr && getMidiKeyName(index, static_cast<VstMidiKeyName*>(ptr)) ? 1 : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effShellGetNextPlugin:
        return ptr ? getNextShellPlugin(static_cast<char*>(ptr)) : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetTotalSampleToProcess:
        return setTotalSampleToProcess(VstInt32(value));
    case effSetPanLaw:
        return setPanLaw(VstInt32(value), opt) ? 1 : 0;
    case effBeginLoadBank:
        return ptr ? beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effBeginLoadProgram:
        return ptr ? beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effSetProcessPrecision:
        return setProcessPrecision(VstInt32(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // An opcode without a case gets the same 0 as a feature the plug-in does not support.
        return 0;
    }
}

// The synth flag is tested first, so a synth asks for MIDI without canDo being called. Other
// plug-ins must answer exactly 1; 0 and -1 both leave the request unsent. A plug-in with a resume
// of its own has to call this one to keep the request.
void AudioEffectX::resume()
{
    // canDo takes a non-const char*, to which C++ does not convert a string literal, hence the
    // local array.
    char receive[] = "receiveVstMidiEvent";
    if ((cEffect.flags & effFlagsIsSynth) || canDo(receive) == 1)
        wantEvents(1);
}

// ---- Host calls ------------------------------------------------------------

bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }
// Closes the gesture that beginEdit opened, so it needs the same index.
bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }
// Change the counts in cEffect before this call, because the host reads the record again in
// response.
bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

// The answer is an integer, so the rate arrives in whole hertz: 48000 is stored as 48000.0f. Zero
// or a negative answer leaves sampleRate as it was and returns the old value, so the result does
// not show whether the host replied.
double AudioEffectX::updateSampleRate()
{
    const VstIntPtr rate = callHost(audioMasterGetSampleRate);
    if (rate > 0)
        sampleRate = float(rate);
    return sampleRate;
}

// Follows the rule of updateSampleRate: a host that answers 0 cannot wipe out the block size
// already stored.
VstInt32 AudioEffectX::updateBlockSize()
{
    const VstIntPtr frames = callHost(audioMasterGetBlockSize);
    if (frames > 0)
        blockSize = VstInt32(frames);
    return blockSize;
}

VstInt32 AudioEffectX::getInputLatency() { return VstInt32(callHost(audioMasterGetInputLatency)); }
VstInt32 AudioEffectX::getOutputLatency()
{
    return VstInt32(callHost(audioMasterGetOutputLatency));
}

// Declines the request, but first clears each out pointer it was given, so a host that reads them
// in spite of the false finds null and not a leftover address.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input,
                                         VstSpeakerArrangement** output)
{
    if (input)
        *input = nullptr;
    if (output)
        *output = nullptr;
    return false;
}

// The filter goes in value and names the wanted fields by their VstTimeInfoFlags bits. The record
// is the host's, so do not free it. A 0 answer becomes null; test for that, then test flags before
// reading a field.
VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter)
{
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

VstInt32 AudioEffectX::getCurrentProcessLevel()
{
    return VstInt32(callHost(audioMasterGetCurrentProcessLevel));
}

VstInt32 AudioEffectX::getAutomationState()
{
    return VstInt32(callHost(audioMasterGetAutomationState));
}

// The host writes into text, so the caller provides the room: kVstMaxVendorStrLen is 64 bytes with
// the terminating zero.
bool AudioEffectX::getHostVendorString(char* text)
{
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text)
{
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion()
{
    return VstInt32(callHost(audioMasterGetVendorVersion));
}

VstIntPtr AudioEffectX::hostVendorSpecific(VstInt32 arg1, VstIntPtr arg2, void* ptrArg,
                                           float floatArg)
{
    return callHost(audioMasterVendorSpecific, arg1, arg2, ptrArg, floatArg);
}

bool AudioEffectX::canHostDo(char* text) { return callHost(audioMasterCanDo, 0, 0, text) != 0; }

VstInt32 AudioEffectX::getHostLanguage() { return VstInt32(callHost(audioMasterGetLanguage)); }

void* AudioEffectX::getDirectory()
{
    return reinterpret_cast<void*>(callHost(audioMasterGetDirectory));
}

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

// Width travels in index and height in value.
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height)
{
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

// A null selector is answered with false before the host is called. Otherwise the host writes its
// answer into the record, which must stay alive until closeFileSelector.
bool AudioEffectX::openFileSelector(VstFileSelect* selector)
{
    return selector && callHost(audioMasterOpenFileSelector, 0, 0, selector) != 0;
}

// Expects the record that openFileSelector was given, so that the host can release what it
// attached to it.
bool AudioEffectX::closeFileSelector(VstFileSelect* selector)
{
    return selector && callHost(audioMasterCloseFileSelector, 0, 0, selector) != 0;
}

bool AudioEffectX::getChunkFile(void* nativePath)
{
    return nativePath && callHost(audioMasterGetChunkFile, 0, 0, nativePath) != 0;
}

bool AudioEffectX::offlineRead(VstOfflineTask* task, VstInt32 option, bool readSource)
{
    return callHost(audioMasterOfflineRead, readSource ? 1 : 0, option, task) != 0;
}

bool AudioEffectX::offlineWrite(VstOfflineTask* task, VstInt32 option)
{
    return callHost(audioMasterOfflineWrite, 0, option, task) != 0;
}

// The two counts swap places on the way: 3 files of which 1 is new go out as index 1 and value 3.
bool AudioEffectX::offlineStart(VstAudioFile* files, VstInt32 numAudioFiles,
                                VstInt32 numNewAudioFiles)
{
    return callHost(audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, files) != 0;
}

VstInt32 AudioEffectX::offlineGetCurrentPass()
{
    return callHost(audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0;
}

VstInt32 AudioEffectX::offlineGetCurrentMetaPass()
{
    return callHost(audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}

// The host's answer is dropped, so a caller does not learn here whether MIDI will be delivered.
void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }

VstInt32 AudioEffectX::tempoAt(VstInt32 pos)
{
    return VstInt32(callHost(audioMasterTempoAt, 0, pos));
}

VstInt32 AudioEffectX::getNumAutomatableParameters()
{
    return VstInt32(callHost(audioMasterGetNumAutomatableParameters));
}

VstInt32 AudioEffectX::getParameterQuantization()
{
    return VstInt32(callHost(audioMasterGetParameterQuantization));
}

bool AudioEffectX::needIdle() { return callHost(audioMasterNeedIdle) != 0; }

// A 0 answer turns into a null pointer, so test the result before reading the record.
AEffect* AudioEffectX::getPreviousPlug(VstInt32 input)
{
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug, input));
}

AEffect* AudioEffectX::getNextPlug(VstInt32 output)
{
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug, output));
}

VstInt32 AudioEffectX::willProcessReplacing()
{
    return VstInt32(callHost(audioMasterWillReplaceOrAccumulate));
}

// The rate uses the float slot, so the integer and pointer slots before it are filled with 0 and
// null.
void AudioEffectX::setOutputSamplerate(float rate)
{
    callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, rate);
}

VstSpeakerArrangement* AudioEffectX::getInputSpeakerArrangement()
{
    return reinterpret_cast<VstSpeakerArrangement*>(
        callHost(audioMasterGetInputSpeakerArrangement));
}

VstSpeakerArrangement* AudioEffectX::getOutputSpeakerArrangement()
{
    return reinterpret_cast<VstSpeakerArrangement*>(
        callHost(audioMasterGetOutputSpeakerArrangement));
}

void* AudioEffectX::openWindow(VstWindow* window)
{
    return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window));
}

bool AudioEffectX::closeWindow(VstWindow* window)
{
    return callHost(audioMasterCloseWindow, 0, 0, window) != 0;
}

// Stricter than the other yes/no calls here: the answer must be exactly 1, not just non-zero.
bool AudioEffectX::sendVstEventsToHost(VstEvents* events)
{
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

// ---- Speaker arrangements --------------------------------------------------

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels)
{
    // Refused before the release below, so a negative count leaves the caller's old block in
    // place.
    if (!arrangement || channels < 0)
        return false;
    // Frees whatever *arrangement points to, so it must be null or a block from this allocator. An
    // uninitialised pointer would end up in free.
    deallocateArrangement(arrangement);
    // For 2 channels this is 8 + 112 * 2 = 232 bytes; for 0 channels the 8-byte header alone. The
    // zeroing gives type 0 and empty names until the caller fills them in.
    void* block = std::calloc(1, VstSpeakerArrangementSize(channels));
    // On this path *arrangement is already null from the release above, so the caller is not left
    // with a dangling pointer.
    if (!block)
        return false;
    *arrangement = static_cast<VstSpeakerArrangement*>(block);
    (*arrangement)->numChannels = channels;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement)
{
    if (!arrangement)
        return false;
    // free accepts null and the pointer is reset afterwards, so a second call does nothing and
    // still returns true.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

// Copies field by field, so reserved and future in the target keep their old contents.
bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from)
{
    if (!to || !from)
        return false;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->type = from->type;
    size_t n = 0;
    // The limit is tested before the byte is read, and stopping at 63 leaves the last of the 64
    // places for the zero. For "Left" the loop ends with n at 4 and the zero goes into name[4].
    while (n < 63 && from->name[n]) {
        to->name[n] = from->name[n];
        ++n;
    }
    to->name[n] = 0;
    return true;
}

// Makes *to a separate copy in a new block, while from keeps its own. The block behind from must
// hold numChannels records: with 10 channels the copy takes 8 + 112 * 10 = 1128 bytes, and records
// 8 and 9 lie past the declared array.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from)
{
    if (!from || !to)
        return false;
    // Has to come before the allocation, which frees *to: if both were one block, the source would
    // be gone before it was copied.
    if (*to == from)
        return true;  // already the same arrangement
    const VstInt32 channels = from->numChannels;
    // After a false, *to is unchanged if the count was negative, but null if memory ran out.
    if (!allocateArrangement(to, channels))
        return false;
    (*to)->type = from->type;
    // The speaker records run past the declared eight when there are more.
    VstSpeakerProperties* target = (*to)->speakers;
    VstSpeakerProperties* source = from->speakers;
    for (VstInt32 i = 0; i < channels; ++i)
        copySpeaker(target + i, source + i);
    return true;
}
