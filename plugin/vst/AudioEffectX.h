// The VST 2 extensions of the plug-in base: the dispatcher's opcodes from
// processEvents on, the extended host calls, speaker arrangements and the
// offline interface. Every query answers 0 or false unless a plug-in
// overrides it.
#pragma once

#include "plugin/vst/AudioEffect.h"

// A plug-in derives from this class and overrides the methods for what it supports. The inline
// defaults mostly answer requests that arrive through dispatcher, while methods without a body
// here mostly call the host. blockSize, sampleRate and cEffect come from the base and are shared
// by both directions.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
        : AudioEffect(audioMaster, numPrograms, numParams)
    {
    }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;
    // Asks the host for MIDI when the plug-in is a synth or takes MIDI events.
    void resume() override;

    // Parameters are automatable unless an override says otherwise. The dispatcher asks after
    // isParameter(index) has accepted the index.
    virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
    // From the dispatcher, text is non-null; return true once the text has been taken over as the
    // parameter's value.
    virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
    virtual bool getParameterProperties(VstInt32 /*index*/, VstParameterProperties* /*properties*/) { return false; }
    // Call it before a run of changes to one parameter and endEdit after it, so the host can
    // record them as one gesture.
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    // Through the dispatcher, index lies in 0 to numPrograms - 1 and text is non-null, while
    // category has not been checked.
    virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual VstInt32 beginLoadBank(VstPatchChunkInfo* /*info*/) { return 0; }
    virtual VstInt32 beginLoadProgram(VstPatchChunkInfo* /*info*/) { return 0; }
    virtual bool ioChanged();
    // Ask the host; a positive answer is kept.
    virtual double updateSampleRate();
    virtual VstInt32 updateBlockSize();
    virtual VstInt32 getInputLatency();
    virtual VstInt32 getOutputLatency();
    virtual bool getInputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    // The dispatcher lets this run when both pointers are non-null. Returning false rejects the
    // proposed layout.
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*inputs*/, VstSpeakerArrangement* /*outputs*/)
    {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input,
                                       VstSpeakerArrangement** output);
    // False tells the host that the plug-in does not handle bypass itself.
    virtual bool setBypass(bool /*on*/) { return false; }
    virtual bool setPanLaw(VstInt32 /*type*/, float /*value*/) { return false; }
    virtual bool setProcessPrecision(VstInt32 /*precision*/) { return false; }
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    virtual VstInt32 getCurrentProcessLevel();
    virtual VstInt32 getAutomationState();
    // Reached with a non-null record; its numEvents says how many entries of events to read.
    virtual VstInt32 processEvents(VstEvents* /*events*/) { return 0; }
    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool processVariableIo(VstVariableIo* /*io*/) { return false; }
    // Echoes the count back, so the default reply is the number the host sent.
    virtual VstInt32 setTotalSampleToProcess(VstInt32 value) { return value; }
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual VstInt32 getHostVendorVersion();
    virtual VstIntPtr hostVendorSpecific(VstInt32 arg1, VstIntPtr arg2, void* ptrArg,
                                         float floatArg);
    virtual bool canHostDo(char* text);
    virtual VstInt32 getHostLanguage();
    // The flag has two effects in this class: resume asks for MIDI without consulting canDo, and
    // getPlugCategory answers kPlugCategSynth. Set it before the host asks for either.
    virtual void isSynth(bool state = true)
    {
        if (state)
            setFlag(effFlagsIsSynth, true);
    }
    virtual void noTail(bool state = true)
    {
        if (state)
            setFlag(effFlagsNoSoundInStop, true);
    }
    // Sent to the host as the reply to effGetTailSize, without conversion.
    virtual VstInt32 getGetTailSize() { return 0; }
    virtual void* getDirectory();
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(VstInt32 /*index*/, VstIntPtr /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    // Answers the host's questions, and resume asks it too: a plug-in that is no synth gets its
    // MIDI request sent by returning 1 for "receiveVstMidiEvent". Text may come from a local
    // array, so do not keep the pointer.
    virtual VstInt32 canDo(char* /*text*/) { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    // Derived from the synth flag, so an effect that wants a category such as kPlugCategRoomFx has
    // to override this.
    virtual VstPlugCategory getPlugCategory()
    {
        return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
    }
    virtual VstInt32 getMidiProgramName(VstInt32 /*channel*/, VstMidiProgramName* /*name*/) { return 0; }
    // -1 stands for no program, as 0 would name the first one. The dispatcher gives the same
    // answer for a null record.
    virtual VstInt32 getCurrentMidiProgram(VstInt32 /*channel*/, VstMidiProgramName* /*name*/) { return -1; }
    virtual VstInt32 getMidiProgramCategory(VstInt32 /*channel*/, VstMidiProgramCategory* /*category*/) { return 0; }
    virtual bool hasMidiProgramsChanged(VstInt32 /*channel*/) { return false; }
    virtual bool getMidiKeyName(VstInt32 /*channel*/, VstMidiKeyName* /*key*/) { return false; }
    virtual bool updateDisplay();
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    virtual bool openFileSelector(VstFileSelect* selector);
    virtual bool closeFileSelector(VstFileSelect* selector);
    // 0 means there is no further sub-plug-in, so with the default a host's enumeration ends at
    // the first call.
    virtual VstInt32 getNextShellPlugin(char* /*name*/) { return 0; }

    // Speaker arrangements: a header and n speakers in one zeroed block.
    virtual bool allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels);
    // Resets the caller's pointer as well as freeing the block, which is why it takes the address
    // of the pointer.
    virtual bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    virtual bool copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from);
    // The result in *to belongs to the caller, who releases it with deallocateArrangement.
    virtual bool matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from);

    virtual bool offlineRead(VstOfflineTask* task, VstInt32 option, bool readSource = true);
    virtual bool offlineWrite(VstOfflineTask* task, VstInt32 option);
    virtual bool offlineStart(VstAudioFile* files, VstInt32 numAudioFiles,
                              VstInt32 numNewAudioFiles);
    virtual VstInt32 offlineGetCurrentPass();
    virtual VstInt32 offlineGetCurrentMetaPass();
    // The dispatcher takes count from value and start from index.
    virtual bool offlineNotify(VstAudioFile* /*files*/, VstInt32 /*count*/, bool /*start*/) { return false; }
    virtual bool offlinePrepare(VstOfflineTask* /*tasks*/, VstInt32 /*count*/) { return false; }
    virtual bool offlineRun(VstOfflineTask* /*tasks*/, VstInt32 /*count*/) { return false; }
    virtual VstInt32 offlineGetNumPasses() { return 0; }
    virtual VstInt32 offlineGetNumMetaPasses() { return 0; }

    // The default filter of 1 is also what resume passes. An override therefore changes what
    // happens on resume.
    virtual void wantEvents(VstInt32 filter = 1);
    virtual VstInt32 tempoAt(VstInt32 pos);
    virtual VstInt32 getNumAutomatableParameters();
    virtual VstInt32 getParameterQuantization();
    virtual VstInt32 getNumCategories() { return 1; }
    virtual bool copyProgram(VstInt32 /*destination*/) { return false; }
    virtual bool needIdle();
    virtual AEffect* getPreviousPlug(VstInt32 input);
    virtual AEffect* getNextPlug(VstInt32 output);
    // connected is true for any non-zero value sent by the host. The host is answered with 1
    // whatever an override does.
    virtual void inputConnected(VstInt32 /*index*/, bool /*connected*/) {}
    virtual void outputConnected(VstInt32 /*index*/, bool /*connected*/) {}
    virtual VstInt32 willProcessReplacing();
    virtual void wantAsyncOperation(bool state = true)
    {
        if (state)
            setFlag(effFlagsExtIsAsync, true);
    }
    virtual void hasExternalBuffer(bool state = true)
    {
        if (state)
            setFlag(effFlagsExtHasBuffer, true);
    }
    virtual VstInt32 reportCurrentPosition() { return 0; }
    // The dispatcher returns this address to the host as an integer, so the buffer has to outlive
    // the call; null is sent as 0.
    virtual float* reportDestinationBuffer() { return nullptr; }
    virtual void setOutputSamplerate(float rate);
    virtual VstSpeakerArrangement* getInputSpeakerArrangement();
    virtual VstSpeakerArrangement* getOutputSpeakerArrangement();
    virtual void* openWindow(VstWindow* window);
    virtual bool closeWindow(VstWindow* window);
    // Stores both values as given, without the test for a positive number that the update methods
    // make. An override should call this, or set both fields itself, to keep them in step with the
    // host.
    virtual void setBlockSizeAndSampleRate(VstInt32 frames, float rate)
    {
        blockSize = frames;
        sampleRate = rate;
    }
    virtual bool getErrorText(char* /*text*/) { return false; }
    virtual void* getIcon() { return nullptr; }
    virtual bool setViewPosition(VstInt32 /*x*/, VstInt32 /*y*/) { return false; }
    virtual VstInt32 fxIdle() { return 0; }
    // Reaches the host inverted: false here is sent as 1.
    virtual bool keysRequired() { return false; }
    virtual bool getChunkFile(void* nativePath);

    // Audio thread: hands events to the host; true when it took them.
    bool sendVstEventsToHost(VstEvents* events);
};
