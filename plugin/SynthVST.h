// The instrument object: what the host loads, its VST face. It owns the
// engine, the instrument registry and the file loader, the MIDI parser, the
// program list and the engine's life cycle (program changes, instrument
// loads, sample-rate changes), and keeps engine rebuilds away from the
// audio thread. The rest it leaves to parts it owns, each with its own
// thread contract:
//   EditHandOff          the editor's changes handed to the audio thread
//   HostParameterBridge  the 16 host parameters' values and pending masks
//   PadBank              the pads, the learn map and the editor's strikes
//   DisplayQueue         the audio thread's display changes and meters
//   Configuration        the data folder, configuration file and effects
//   EditorLink           the editor window, what it asks and is told
//
// Threads: the host's UI thread runs construction, destruction, program
// changes, instrument loads, the sample rate and block size, the streaming
// switch, the configuration file and the editor; the host's audio thread
// runs processEvents and processReplacing; setParameter and getParameter
// may come from either. No exception leaves a host call: the entry, the
// constructor, the dispatcher and the process calls catch everything.
//
// The hand-off (corvane::CallMarker): the audio thread first marks itself
// inside, then reads ready, and touches the synths, the parser or the pads
// only when ready. A rebuild first clears ready, then waits until the
// process call that may have seen it set has ended, and only then changes
// the synths. Both sides store their own flag and then read the other's, so
// every access to these flags is sequentially consistent: with
// acquire/release alone both loads could see the old values, and a synth
// could be destroyed under a render that had just seen ready set. The audio
// thread takes no lock: a rebuild on the UI thread, however long, never
// makes a process call wait (it renders silence meanwhile).
//
// The editor's changes and the host parameters reach the audio thread only
// through EditHandOff and HostParameterBridge, which it applies at the start
// of each ready block, before the block's events; nothing else is shared
// with the threads they come on. The UI thread never waits for the audio
// thread to apply them: while the host has the plug-in switched off (no
// process calls are made) it applies them itself, rendering held off.
#pragma once

#include "engine/core/CallMarker.h"
#include "engine/control/EngineWrite.h"
#include "engine/midi/MidiMessage.h"
#include "plugin/AudioPlayer.h"
#include "plugin/Configuration.h"
#include "plugin/DisplayQueue.h"
#include "plugin/EditHandOff.h"
#include "plugin/HostParameterBridge.h"
#include "plugin/PadBank.h"
#include "plugin/ProgramList.h"
#include "plugin/vst/AudioEffectX.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
class CErrorHandler;
class InstrumentEntry;
class InstrumentManager;
class MidiParser;
class QRVInstrumentLoader;
class Region;
class Synth;
class SynthEngine;
class Zone;
} // namespace corvane

namespace kiveditor {
class GUIEditor;
class IEditorHost;
} // namespace kiveditor

class EditorLink;
class IShellEditor;

// Which synths the instrument builds: the sampler, the resonator, or both.
enum SynthType : int { kSynthSampler = 0, kSynthResonator = 1, kSynthBoth = 2 };

// The instrument object's configuration block (one per instrument).
struct SynthConfig {
    SynthConfig();
    ~SynthConfig();
    SynthConfig(const SynthConfig&) = delete;
    SynthConfig& operator=(const SynthConfig&) = delete;

    int sampleRate = 48000;
    int controlPeriodMs = 10;
    int numVoices = 64;
    int numChannels = 16;
    int numOutputChannels = 2;
    int blockSize = 48;
    std::unique_ptr<corvane::SynthEngine> engine;
    std::unique_ptr<corvane::InstrumentManager> instrumentManager;
    std::unique_ptr<corvane::QRVInstrumentLoader> loader;
    char fileName[1024] = {};      // the current instrument file
    std::string sampleDirectory;  // sample paths are resolved against it; ends with "/"
    std::string contentFolder;    // the configuration file's line
    bool useDFD = false;          // stream samples from disk
    SynthType synthType = kSynthBoth;
};

// Makes the instrument's synths in its engine. The instrument asks only
// through this seam, so the synth kinds can be supplied (and tests can put
// in synths of their own). UI thread, rendering held off.
class SynthFactory {
public:
    enum class Kind { kSampler, kResonator };
    virtual ~SynthFactory() = default;
    // A new synth of that kind, owned by config.engine; null or an exception
    // when none can be made.
    virtual corvane::Synth* Create(Kind kind, corvane::InstrumentManager* manager,
                                   const SynthConfig& config);
    // The sampler's direct-from-disk streaming switch.
    virtual void SetDFD(corvane::Synth* sampler, bool on);
};

class synthVST : public AudioEffectX {
    friend class EditorLink;

public:
    static constexpr int kNumPads = PadBank::kNumPads;
    // The sample rates the instrument takes from a host.
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 384000;
    static constexpr long kVuLeft = DisplayQueue::kLeft;
    static constexpr long kVuRight = DisplayQueue::kRight;
    static constexpr unsigned kStreamBufferBytes = 65536;
    // Messages the editor's pads can have waiting for the audio thread.
    static constexpr std::size_t kGuiQueueSize = PadBank::kQueueSize;

    // UI thread.
    explicit synthVST(audioMasterCallback audioMaster);
    ~synthVST() override;

    // UI thread: the factory every instrument made afterwards uses; null
    // restores the built-in one.
    static void SetSynthFactory(std::shared_ptr<SynthFactory> factory);

    // Host interface. The dispatcher runs on the thread the opcode belongs
    // to and lets no exception out. The editor's opcodes and the idles run
    // in a turn of the editor's gate (EditorLink), or without one when a
    // rebuild on another thread holds it.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;
    // UI thread: the host switches processing on (resume) and off
    // (suspend); process calls come only in between.
    void resume() override;
    void suspend() override;
    // UI thread. Rates from kMinSampleRate to kMaxSampleRate are taken
    // (and reach the engine and the hosted effects); any other leaves the
    // rate as it was.
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;             // UI thread
    // Audio thread.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    VstInt32 processEvents(VstEvents* events) override;
    // Any thread. Parameters 0-15 (kiv::kHostParameters). A value is kept
    // and handed to the audio thread, which applies it to the selected
    // zones (SelectZones; pad 1's until another pad is selected) at the
    // start of its next ready block, before that block's events, and to the
    // editor at the UI thread's next idle; values outside 0..1, other
    // indexes and calls while not ready are dropped.
    void setParameter(VstInt32 index, float value) override;
    // The parameter's value (0..1) as the first selected zone holds it
    // (the last value set, or, since the selection last changed, the
    // zone's own), through the parameter's scaling both ways: a menu
    // answers its entry's value. An empty selection (a resonator pad) reads
    // the scaled 0; 0.0 while not ready.
    float getParameter(VstInt32 index) override;
    // Only parameters 0-15 are reported to the host; higher indexes (the
    // editor's own, UI thread) go to the editor without telling it.
    void setParameterAutomated(VstInt32 index, float value) override;
    // UI thread: the editor moved parameter 0-15 and handed its write to
    // the selected zones over itself. The value is kept (getParameter
    // answers it) and the host hears of it as automation. Other indexes and
    // values outside 0..1 are ignored.
    void EditorParameterChanged(VstInt32 index, float value);
    // UI thread.
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    void setProgramName(char* name) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    VstInt32 getMidiProgramName(VstInt32, VstMidiProgramName*) override { return 0; }
    VstInt32 getCurrentMidiProgram(VstInt32, VstMidiProgramName*) override { return 0; }
    VstInt32 getMidiProgramCategory(VstInt32, VstMidiProgramCategory*) override { return 0; }
    bool hasMidiProgramsChanged(VstInt32) override { return false; }
    bool getMidiKeyName(VstInt32 channel, VstMidiKeyName* key) override;
    // The voices sounding now, sampler and resonator together. Audio
    // thread, or any thread while not ready (the voice lists are the audio
    // thread's).
    int GetVoiceCount() const;
    // UI thread.
    void setProgram(VstInt32 program) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return 2000; }
    VstInt32 canDo(char* text) override;
    VstInt32 getNumMidiInputChannels() override { return 1; }
    VstInt32 getNumMidiOutputChannels() override { return 0; }

    // The state chunk (UI thread). getChunk: the chunk's size, 0 with *data
    // untouched when there is no instrument or a write fails; the buffer is
    // the plug-in's and stays valid until the next getChunk or the plug-in's
    // end. setChunk always answers 1; a chunk that does not read whole
    // changes nothing (the old instrument plays on).
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    // The base name of the current instrument file.
    std::string getInstrumentName() const;
    // The base name of a path: backslashes become "/", then the part after
    // the last "/"; a path without "/" is returned whole.
    static std::string getName(std::string path);
    // The registry entry at that location (each value cut to 8 bits), else
    // the registry's first entry; null when the registry is empty or missing.
    corvane::InstrumentEntry* getInstrumentEntry(int bankMSB, int bankLSB, int program) const;

    // Engine life cycle (UI thread).
    void initProcess();
    // Takes down whatever synths exist, ready or not.
    void suspendSynth();
    bool load();
    void resumeSynth();
    void LoadInstrument();
    // UI thread: runs a structural change of the live instrument that no
    // hand-off covers (tests build instruments with it) with the audio
    // thread kept out of the synths (an EngineHold: the block that meets it
    // is silent) and every voice stopped, since a voice must not outlive a
    // zone the change takes away; what was handed over is applied first.
    // Then rendering goes on. The editor does not use it: its drops go
    // through ReplaceZonesOfNote. False, change not run, when no instrument
    // is ready; an exception from change is caught and answers false
    // (rendering goes on either way).
    bool ChangeLiveZones(const std::function<void()>& change);
    // UI thread: makes program k the current one, as the host shows it,
    // without loading it (the caller has loaded that file already). False
    // for a k outside the program list.
    bool MarkCurrentProgram(int k);
    // UI thread: runs read while the audio thread leaves the zones alone, as
    // getChunk does; the audio thread renders on meanwhile. With processing
    // off the host parameters and editor changes handed over so far are
    // applied first; with processing on they wait, with later ones, for a
    // block after the read. read's exceptions pass to the caller.
    void HoldParametersFor(const std::function<void()>& read);

    // The editor's hand-off (UI thread; EditHandOff).
    // A write of the instrument, zones or resonator filters goes to the
    // audio thread, an effect slot's straight to the effect chain, which
    // takes values while audio runs. False when no instrument is ready
    // (nothing is written).
    bool HandOverEngineWrite(const kiv::EngineWrite& write);
    // The selected zones: those of pad number pad (-1: none) as the editor
    // found them (none for a resonator pad). Zone writes and host
    // parameters 0-15 act on them from the next block on; the host values
    // set before and not yet applied go along, and the audio thread gives
    // them to the zones selected before. getParameter answers the first
    // zone's values. A change of pad or zones is told to the host with
    // audioMasterUpdateDisplay, so that it reads the parameters again.
    void SelectZones(int pad, const std::list<corvane::Zone*>& zones);
    std::list<corvane::Zone*> SelectedZones() const;
    int SelectedPad() const { return handOff_.SelectedPad(); }
    // Replaces every zone whose key range holds note by added (a zone in no
    // instrument, count 0, its sample loaded), put at the end of region:
    // the audio thread swaps them at the start of its next block (or this
    // thread at once, rendering held off, while processing is off) and
    // stops only the voices of the zones it takes out; those are freed here
    // at an idle once it has let go of them. True when the swap is handed
    // over: added belongs to it, and to the region once swapped in. False,
    // nothing changed, when no instrument is ready, or while the zones of
    // the drop before still wait for the audio thread. A drop on the
    // selected pad selects the new zone, and the host is told, as for a
    // change of pad.
    bool ReplaceZonesOfNote(int note, corvane::Region* region, corvane::Zone* added);
    // Whether the audio thread has made every swap of zones handed over:
    // until then the instrument's zone lists change under this thread and
    // are not to be walked here. The editor's lists are rebuilt at the idle
    // after (IShellEditor::BuildZoneList).
    bool ZonesSettled() const { return handOff_.Settled(); }

    void setFileName(const char* path);
    const char* getFileName() const;
    int getProgramNumber() const { return curProgram; }
    void SetDFD(bool on);
    bool GetDFD() const;
    void setSynthType(SynthType type);
    SynthType getSynthType() const;

    // Any thread: the peak of output kVuLeft or kVuRight since the last
    // reading, which resets it; 0 for other ids.
    float GetVUMeterValue(long id) { return display_.TakePeak(id); }

    // Pads and the learn map (PadBank; UI thread unless said otherwise).
    CPadTrigger* GetOrCreatePadTrigger(long id) { return pads_.GetOrCreate(id); }
    // Any thread; null when none.
    CPadTrigger* GetPadTriggerByID(long id) const { return pads_.ById(id); }
    void updateLearnSubscriberData() { pads_.MakeDefaultPads(); }
    // Audio thread: plays the learned pad of a note message.
    void notifyLearnSubscribers(const corvane::MidiMessage& message, const int& sampleOffset);
    // Any thread: the learned pad of a note message, or -1.
    long PadTriggerIDFromNote(const corvane::MidiMessage& message) const { return pads_.PadIdOfNote(message); }
    const std::map<int, corvane::MidiMessage>& GetLearnMap() const { return pads_.LearnMap(); }
    const std::vector<std::unique_ptr<CPadTrigger>>& GetPads() const { return pads_.Pads(); }
    std::string GetLearnPresetName() const { return pads_.LearnPresetName(); }
    void SetLearnPresetName(std::string name) { pads_.SetLearnPresetName(std::move(name)); }
    const std::string& GetPadLayoutName() const { return pads_.PadLayoutName(); }
    const std::map<int, std::string>& GetNoteNameMap() const { return pads_.NoteNames(); }

    // UI thread: appends the messages of one pad strike to the GUI MIDI
    // queue (all or, when they do not fit, none); the audio thread plays
    // them at the start of its next block in which the instrument is ready.
    bool QueueGuiMidi(const corvane::MidiMessage* messages, std::size_t count)
    {
        return pads_.Queue(messages, count);
    }
    // Audio thread (pads): the parser the live synths are attached to.
    corvane::MidiParser* GetMidiParser() const { return parser_.get(); }

    // Configuration file and folders (UI thread; Configuration).
    void loadConfigFile();
    void updateConfigFile();
    void BuildEffectList();
    const std::string& GetProductDataFolder() const { return configuration_.ProductDataFolder(); }
    const std::string& GetEffectsFolder() const { return configuration_.EffectsFolder(); }
    // The instrument folder: the configuration line up to and including its
    // last "/" (empty until a configuration file was read). This
    // instrument's own; held in its engine's context.
    const std::string& GetInstrumentFolder() const;
    std::string GetConfigFilePath() const { return configuration_.FilePath(); }
    int GetConfigWrites() const { return configuration_.Writes(); }
    const std::vector<QRVPROGRAMINFO>& GetProgramList() const { return programs_; }
    // Rescans the instrument folder into the program list and the program
    // count the host sees.
    void ScanAndAddFilesToList();

    // The editor window (UI thread; EditorLink), made at the host's first
    // question about it (its size or its opening), so that an instrument
    // whose window never opens loads no pictures; null when it cannot be
    // made.
    kiveditor::GUIEditor* GetOrCreateEditor();
    // What the editor asks of this instrument (UI thread): its only way to
    // it. Lives as long as the instrument.
    kiveditor::IEditorHost& EditorHost();
    // The editor told of the instrument's changes (UI thread): not owned
    // through this pointer; the plug-in clears it before the editor goes.
    void SetShellEditor(IShellEditor* editor);
    // UI thread: hands the display changes the audio thread queued to the
    // editor.
    void ApplyDisplayUpdates();
    // The synths live now, sampler first (UI thread).
    std::list<corvane::Synth*> GetSynths() const;

    // The preview player (UI thread), the one the editor's sample browser
    // auditions files with. PlayPreview stops what plays, then starts the
    // file at the host rate; the audio thread adds it to the output (or
    // plays it alone while the instrument is not ready) until it ends.
    // Answers are CAudioPlayer's.
    int PlayPreview(const std::string& path);
    // Stops the audio thread's calls to the player, waits until a call under
    // way has returned, and only then stops it, which frees its audio.
    int StopPreview();
    const CAudioPlayer& GetPreviewPlayer() const { return preview_; }
    bool IsPreviewing() const { return previewOn_.load(); }

    // For tests and the editor (any thread).
    bool IsReady() const { return ready_.load(); }
    bool IsLoaded() const { return loaded_.load(); }
    bool IsInProcess() const { return process_.Inside(); }
    corvane::Synth* GetSamplerSynth() const { return sampler_; }
    corvane::Synth* GetResonatorSynth() const { return resonator_; }
    SynthConfig* GetConfig() const { return config_.get(); }
    double GetTempo() const { return tempo_.load(std::memory_order_relaxed); }

private:
    // Clears ready; returns whether it was set. Then waits until no engine
    // user that may have seen it set is still inside. Alone only where the
    // synths are taken down (suspendSynth; resumeSynth sets ready again).
    bool StopEngineUsers();
    // UI thread: the audio thread held for a scope, the one way the
    // instrument stops it, writes and lets it go. kEngine keeps it out of
    // the engine (ready cleared, the call under way waited for; the blocks
    // meanwhile are silent), and sets ready again at the end when it was
    // set, unless KeepStopped was called. kZones lets it render on but
    // keeps it off the zones (zonesHeld_ set and the call under way waited
    // for): the parameter values and editor commands wait for a later
    // block.
    class EngineHold {
    public:
        enum class Scope { kEngine, kZones };
        explicit EngineHold(synthVST& owner, Scope scope = Scope::kEngine);
        ~EngineHold();
        EngineHold(const EngineHold&) = delete;
        EngineHold& operator=(const EngineHold&) = delete;
        // kEngine: whether the instrument was ready when the hold began.
        bool WasReady() const { return wasReady_; }
        // kEngine: ready stays cleared at the end.
        void KeepStopped() { keepStopped_ = true; }

    private:
        synthVST& owner_;
        Scope scope_;
        bool wasReady_ = false;
        bool keepStopped_ = false;
    };
    // Audio thread (or the UI thread under an EngineHold), ready: applies
    // the editor's commands, then the host parameters set since the last
    // block. Called at the start of processEvents and processReplacing.
    void ApplyHandOff();
    // UI thread, after something was handed over: applied at once, rendering
    // held off, while processing is off (no process call comes to apply
    // it); else the next block applies it.
    void AfterHandOver();
    // UI thread, the caller holding the audio thread out of the engine: what
    // was handed over, applied when ready was set, else dropped.
    void ApplyHeld(bool wasReady);
    // The dispatcher's work for one opcode (the caller's thread).
    VstIntPtr HostCall(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // UI thread (idle, in a turn) or a suspend on any thread: lets go of
    // what the audio thread is done with, and has the editor rebuild its
    // zone lists when swapped zones went.
    void Reclaim();
    // Waits until the process call running now (if any) has returned.
    void WaitForProcessCall();
    void DestroySynths();
    // UI thread: the editor and the hand-off let go of the synths' zones.
    void ClearEditorSide();
    bool SetUpSynth(corvane::Synth* synth, bool sampler);
    void HandleHostMessage(const corvane::MidiMessage& message, int offset);
    void DrainGuiQueue();
    // UI thread (idle): hands the values set since the last idle to the
    // editor.
    void ApplyParametersToEditor();
    // UI thread, not ready: selects pad 1's sample zones of the instrument
    // just loaded (none when pad 1 is a resonator) and takes the parameter
    // values from them.
    void ReadParameterValues();
    corvane::Synth* FirstSynth() const { return sampler_ ? sampler_ : resonator_; }
    void SetProgramCount(int count);
    static SynthFactory& Factory();

    std::unique_ptr<SynthConfig> config_;
    std::unique_ptr<corvane::MidiParser> parser_;
    // Not owned: the engine made them and destroys them. Written on the UI
    // thread while rendering is held off; read by the audio thread only
    // after it has seen ready set.
    corvane::Synth* sampler_ = nullptr;
    corvane::Synth* resonator_ = nullptr;
    std::unique_ptr<corvane::CErrorHandler> errorHandler_;

    // The parts.
    Configuration configuration_;
    PadBank pads_{this};
    HostParameterBridge params_;
    EditHandOff handOff_;
    DisplayQueue display_;
    std::unique_ptr<EditorLink> editorLink_;

    // The hand-off flags (see the top of this file): sequentially
    // consistent, because each side stores its own flag and then reads the
    // other's.
    // ready: UI thread writes (resumeSynth, suspendSynth, setSampleRate);
    // any thread reads.
    std::atomic<bool> ready_{false};
    // loaded: UI thread writes (load); the last instrument read without
    // error. Sequentially consistent like the others, though only the UI
    // thread uses it.
    std::atomic<bool> loaded_{false};
    // The process calls: the audio thread marks itself inside before it
    // reads ready (or the preview's flag) and leaves on every way out; a
    // rebuild waits only for the call that was running when it looked,
    // never for a later one (which sees ready cleared and leaves the engine
    // alone).
    corvane::CallMarker process_;
    // Set by the UI thread while it reads the zones (getChunk writes the
    // instrument); the audio thread then leaves the host values and the
    // editor's commands for a later block. Sequentially consistent like
    // ready_: the UI thread sets it and then waits for the process call
    // under way, the audio thread the other way round.
    std::atomic<bool> zonesHeld_{false};
    // Processing switched on by the host (resume .. suspend). UI thread
    // writes and reads.
    bool processing_ = false;

    // The preview: the UI thread plays and stops it (only after the audio
    // thread has left it, StopPreview), the audio thread reads it while
    // previewOn_ is set. previewOn_: the UI thread sets it after a Play and
    // clears it before a Stop, the audio thread clears it when the audio has
    // ended. Sequentially consistent for the same reason as ready_: the UI
    // thread clears it and then waits for the process call under way, the
    // audio thread marks itself inside and then reads it.
    CAudioPlayer preview_;
    std::atomic<bool> previewOn_{false};

    // Audio thread writes (processReplacing); UI thread writes -1 while
    // rendering is held off. Relaxed: a lone value.
    std::atomic<double> tempo_{60.0};
    // The last real host tempo (never the -1 sentinel), given to the engine
    // when an instrument is loaded. Same threads and order as tempo_.
    std::atomic<double> hostTempo_{60.0};

    std::vector<QRVPROGRAMINFO> programs_;
    // The last chunk getChunk handed out (UI thread); the host reads it
    // until the next getChunk.
    std::vector<char> chunk_;
};

// UI thread: the editor of an instrument object, the one it keeps, made now
// when it has none yet (GetOrCreateEditor). Null for any other effect.
kiveditor::GUIEditor* createEditor(AudioEffectX* effect);

// UI thread: a new instrument object for the host.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

// The bundle entry's work: null for a null callback or a host that answers
// 0 to the version request, and when no instrument could be made.
AEffect* KivPluginEntry(audioMasterCallback audioMaster);
