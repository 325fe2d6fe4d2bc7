// The instrument object: what the host loads. It owns the engine, the
// instrument registry and the file loader, the MIDI parser, the 64 pads
// with the learn map, the program list and the configuration, and keeps
// engine rebuilds (program changes, instrument loads, sample-rate changes)
// away from the audio thread.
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
// Host parameters reach the engine only through atomics and a pending mask
// (see setParameter); nothing else is shared with the thread they come on.
//
// The editor's hand-off: what the editor changes in a playing instrument
// (zone, resonator-filter and instrument values, the selected zones, zones
// replaced by a dropped sample) goes to the audio thread as small commands
// through a single-producer single-consumer queue, which the audio thread
// applies at the start of its next block, before the block's events; the
// host parameters follow them, over the same selected zones. The audio
// thread never waits for it and never outputs a silent block for it. What a
// command points at (a selection, a zone swap) the UI thread made and keeps
// until the audio thread has acknowledged the command by its sequence
// number; only then are the zones it took out freed, on the UI thread at an
// idle. The UI thread never waits for the audio thread to apply a command:
// while the host has the plug-in switched off (no process calls are made)
// it applies them itself, rendering held off.
#pragma once

#include "engine/control/EngineWrite.h"
#include "engine/core/CallMarker.h"
#include "engine/midi/MidiMessage.h"
#include "gui/browser/BrowserPreview.h"
#include "gui/editor/EditorHost.h"
#include "gui/editor/EditorSeam.h"
#include "plugin/AudioPlayer.h"
#include "plugin/FixedQueue.h"
#include "plugin/PadTrigger.h"
#include "plugin/ProgramList.h"
#include "plugin/vst/AudioEffectX.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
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
struct TriggerParking;
} // namespace corvane



// Which synths the instrument builds: the sampler, the resonator, or both.
enum SynthType : int { kSynthSampler = 0, kSynthResonator = 1, kSynthBoth = 2 };

// The instrument object's configuration block (one per instrument).
struct SynthConfig {
    int sampleRate = 48000;
    int controlPeriodMs = 10;
    int numVoices = 64;
    int numChannels = 16;
    int numOutputChannels = 2;
    int blockSize = 48;
    corvane::SynthEngine* engine = nullptr;                  // owned
    corvane::InstrumentManager* instrumentManager = nullptr;  // owned
    corvane::QRVInstrumentLoader* loader = nullptr;          // owned
    char fileName[1024] = {};                                // the current instrument file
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

namespace kiveditor {
class GUIEditor;
}

// The preview player is the one the editor's sample browser auditions
// files with (its PlayPreview and StopPreview below).
class synthVST : public AudioEffectX, public KIVGUI::IPreviewPlayer {
    friend class SynthVSTEditorHost;

public:
    static constexpr int kNumPads = 64;
    // The sample rates the instrument takes from a host.
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 384000;
    static constexpr int kVuLeft = 10;
    static constexpr int kVuRight = 11;
    static constexpr unsigned kStreamBufferBytes = 65536;
    // Messages the editor's pads can have waiting for the audio thread.
    static constexpr std::size_t kGuiQueueSize = 2048;
    // Display changes the audio thread can have waiting for the UI thread.
    static constexpr std::size_t kDisplayQueueSize = 1024;

    // UI thread.
    explicit synthVST(audioMasterCallback audioMaster);
    ~synthVST() override;

    // UI thread: the factory every instrument made afterwards uses; null
    // restores the built-in one.
    static void SetSynthFactory(std::shared_ptr<SynthFactory> factory);

    // Host interface. The dispatcher runs on the thread the opcode belongs
    // to and lets no exception out.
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
    // zone the change takes away; then rendering goes on. The editor does
    // not use it: its drops go through ReplaceZonesOfNote. False, change not run, when no instrument is
    // ready; an exception from change is caught and answers false (rendering
    // goes on either way).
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

    // The editor's hand-off (UI thread; see the top of this file).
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
    int SelectedPad() const { return selectedPad_; }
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
    bool ZonesSettled() const;

    void setFileName(const char* path);
    const char* getFileName() const;
    int getProgramNumber() const { return curProgram; }
    void SetDFD(bool on);
    bool GetDFD() const;
    void setSynthType(SynthType type);
    SynthType getSynthType() const;

    // Audio thread: the peak of output 10 (left) or 11 (right) since the
    // last reading, which resets it; 0 for other ids. Any thread may read.
    float GetVUMeterValue(long id);

    // Pads and the learn map (UI thread unless said otherwise).
    CPadTrigger* GetOrCreatePadTrigger(long id);
    CPadTrigger* GetPadTriggerByID(long id) const;  // any thread; null when none
    void updateLearnSubscriberData();
    // Audio thread: plays the learned pad of a note message.
    void notifyLearnSubscribers(const corvane::MidiMessage& message, const int& sampleOffset);
    // Any thread: the learned pad of a note message, or -1.
    long PadTriggerIDFromNote(const corvane::MidiMessage& message) const;
    const std::map<int, corvane::MidiMessage>& GetLearnMap() const { return learnMap_; }
    const std::vector<CPadTrigger*>& GetPads() const { return pads_; }
    std::string GetLearnPresetName() const;
    void SetLearnPresetName(std::string name) { learnPresetName_ = std::move(name); }
    const std::string& GetPadLayoutName() const { return padLayoutName_; }

    // UI thread: appends the messages of one pad strike to the GUI MIDI
    // queue (all or, when they do not fit, none); the audio thread plays
    // them at the start of its next block in which the instrument is ready.
    bool QueueGuiMidi(const corvane::MidiMessage* messages, std::size_t count);
    // Audio thread (pads): the parser the live synths are attached to.
    corvane::MidiParser* GetMidiParser() const { return parser_; }

    // Configuration file and folders (UI thread).
    void loadConfigFile();
    void updateConfigFile();
    void BuildEffectList();
    const std::string& GetProductDataFolder() const { return productDataFolder_; }
    const std::string& GetEffectsFolder() const { return effectsFolder_; }
    // The instrument folder: the configuration line up to and including its
    // last "/" (empty until a configuration file was read). This
    // instrument's own; held in its engine's context.
    const std::string& GetInstrumentFolder() const;
    std::string GetConfigFilePath() const { return productDataFolder_ + "/TheKiv.txt"; }

    // The editor window (UI thread), made at the host's first question
    // about it (its size or its opening), so that an instrument whose window
    // never opens loads no pictures; null when it cannot be made.
    kiveditor::GUIEditor* GetOrCreateEditor();
    // What the editor asks of this instrument (UI thread): its only way to
    // it. Made with the first call; lives as long as the instrument.
    kiveditor::IEditorHost& EditorHost();

    // The editor seam (UI thread). The editor is not owned through this
    // pointer; the plug-in clears it before the editor goes.
    void SetShellEditor(IShellEditor* editor) { shellEditor_ = editor; }
    // Hands the display changes the audio thread queued to the editor.
    void ApplyDisplayUpdates();
    const std::vector<QRVPROGRAMINFO>& GetProgramList() const { return programs_; }
    // Rescans the instrument folder into the program list and the program
    // count the host sees.
    void ScanAndAddFilesToList();
    const std::map<int, std::string>& GetNoteNameMap() const { return noteNames_; }
    // The synths live now, sampler first (UI thread).
    std::list<corvane::Synth*> GetSynths() const;

    // The preview player (UI thread). PlayPreview stops what plays, then
    // starts the file at the host rate; the audio thread adds it to the
    // output (or plays it alone while the instrument is not ready) until it
    // ends. Answers are CAudioPlayer's.
    int PlayPreview(const std::string& path) override;
    // Stops the audio thread's calls to the player, waits until a call under
    // way has returned, and only then stops it, which frees its audio.
    int StopPreview() override;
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
    int GetConfigWrites() const { return configWrites_; }

private:
    struct DisplayUpdate {
        enum Kind : int { kPad, kKeyboard, kPost } kind = kPad;
        int what = 0;  // pad id, or the post's code
        corvane::MidiMessage message{0, 0, 0, 0, 0};
        float value = 0.0f;
    };

    using ZoneSet = std::vector<corvane::Zone*>;
    // A selection as handed to the audio thread: the zones the host
    // parameters and zone writes act on from then on, and the host values
    // set before it that the audio thread had not applied, which it gives
    // the zones selected before.
    struct Selection {
        ZoneSet zones;
        uint32_t carriedMask = 0;  // bit i: parameter i
        std::array<float, 16> carried{};
    };
    // Zones replaced by a drop: made on the UI thread, applied once by the
    // audio thread, freed on the UI thread after its acknowledgement.
    struct ZoneSwap {
        ZoneSwap() = default;
        ZoneSwap(const ZoneSwap&) = delete;
        ZoneSwap& operator=(const ZoneSwap&) = delete;
        // UI thread: releases the zones taken out, and the new zone when it
        // never went in.
        ~ZoneSwap();

        // The zones to take out, with their regions.
        std::vector<std::pair<corvane::Region*, corvane::Zone*>> removed;
        std::vector<corvane::Zone*> removedZones;
        // Their round-robin nodes, parked by the audio thread (one per zone).
        std::vector<corvane::TriggerParking> parked;
        // The new zone's list node, spliced into the region by the audio
        // thread; the nodes taken out end up in taken (no allocation there).
        corvane::Region* into = nullptr;
        std::list<corvane::Zone*> added;
        std::list<corvane::Zone*> taken;
        // The selection the audio thread takes with the swap.
        const Selection* selection = nullptr;
        uint64_t seq = 0;
    };
    // One command of the editor's hand-off: a write, a new selection, or a
    // zone swap (which brings its new selection along).
    struct EngineCommand {
        enum Kind : int { kWrite, kSelect, kSwap } kind = kWrite;
        kiv::EngineWrite write;
        const Selection* selection = nullptr;
        ZoneSwap* swap = nullptr;
        uint64_t seq = 0;  // kSelect, kSwap: acknowledged through editsApplied_
    };

    // Clears ready; returns whether it was set. Then waits until no engine
    // user that may have seen it set is still inside. Alone only where the
    // synths are taken down (suspendSynth; resumeSynth sets ready again).
    bool StopEngineUsers();
    // UI thread: the audio thread held for a scope, the one way the
    // instrument stops it, writes and lets it go. kEngine keeps it out of
    // the engine (ready cleared, the call under way waited for; the blocks
    // meanwhile are silent), and sets ready again at the end when it was
    // set, unless KeepStopped was called. kZones lets it render on but
    // keeps it off the zones (paramsHeld_ set and the call under way waited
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
    void ApplyCommand(const EngineCommand& command);
    void ApplySwap(ZoneSwap& swap);
    // Audio thread (or the UI thread under an EngineHold): the values a new
    // selection carries, onto the zones selected so far.
    void GiveCarriedValues(const Selection& next);
    // UI thread: queues a command (or keeps it for later when the queue is
    // full), and applies it at once while processing is off.
    void SubmitCommand(const EngineCommand& command);
    // UI thread: moves what waits beside a full queue into it.
    void FlushCommands();
    // UI thread, no process call to come (processing is off): applies what
    // is queued and the host parameters set so far, rendering held off.
    void ApplyHeld();
    // The same under an EngineHold the caller has taken.
    void ApplyQueued(bool ready);
    // UI thread: frees the selections and swaps the audio thread has let
    // go; true when swaps went (the zone lists changed since the editor
    // last built its own).
    bool ReclaimCommands();
    // UI thread: the host values set and not yet applied, taken along by a
    // new selection.
    void TakePendingHostValues(Selection& next);
    // UI thread, rendering held off: forgets every command and the audio
    // thread's zone list (the synths are about to change).
    void ResetHandOff();
    // UI thread: publishes a new zone list for the audio thread.
    void PublishSelection();
    // UI thread: getParameter's values from the first selected zone (the
    // scaled 0 without one).
    void RefreshParameterValues();
    // Waits until the process call running now (if any) has returned.
    void WaitForProcessCall();
    void DestroySynths();
    void ClearEditorSide();
    bool SetUpSynth(corvane::Synth* synth, bool sampler);
    void HandleHostMessage(const corvane::MidiMessage& message, int offset);
    void DrainGuiQueue();
    void PostDisplay(DisplayUpdate::Kind kind, int what, const corvane::MidiMessage& message,
                     float value);
    void UpdatePeaks(float** outputs, int frames);
    // Writes the values of the parameters in the mask (bit i, parameter i)
    // into the audio thread's selected zones. Whoever calls it keeps the
    // audio thread out of the zones meanwhile (by being it, or by holding
    // rendering off).
    void ApplyParameterValues(uint32_t mask);
    // UI thread (idle): hands the values set since the last idle to the
    // editor.
    void ApplyParametersToEditor();
    // UI thread, not ready: selects pad 1's sample zones of the instrument
    // just loaded (none when pad 1 is a resonator) and takes the parameter
    // values from them.
    void ReadParameterValues();
    void SetProgramCount(int count);
    static SynthFactory& Factory();
    // UI thread: the handler the synths ask about missing samples while they
    // load (the editor's, with its dialogs).
    static std::unique_ptr<corvane::CErrorHandler> MakeLoadErrorHandler();

    std::unique_ptr<SynthConfig> config_;
    corvane::MidiParser* parser_ = nullptr;  // owned
    // Not owned: the engine made them and destroys them. Written on the UI
    // thread while rendering is held off; read by the audio thread only
    // after it has seen ready set.
    corvane::Synth* sampler_ = nullptr;
    corvane::Synth* resonator_ = nullptr;
    std::unique_ptr<corvane::CErrorHandler> errorHandler_;

    // UI thread writes (pads); the audio thread drains it at the start of a
    // ready block. One producer, one consumer: no lock.
    kiv::FixedQueue<corvane::MidiMessage, kGuiQueueSize> guiMidiQueue_;
    // Audio thread writes, UI thread reads and applies to the editor.
    kiv::FixedQueue<DisplayUpdate, kDisplayQueueSize> displayQueue_;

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

    // The preview: the UI thread plays and stops it (only after the audio
    // thread has left it, StopPreview), the audio thread reads it while
    // previewOn_ is set. previewOn_: the UI thread sets it after a Play and
    // clears it before a Stop, the audio thread clears it when the audio has
    // ended. Sequentially consistent for the same reason as ready_: the UI
    // thread clears it and then waits for the process call under way, the
    // audio thread marks itself inside and then reads it.
    CAudioPlayer preview_;
    std::atomic<bool> previewOn_{false};

    // The host parameters' values (0..1): setParameter writes (any
    // thread), getParameter reads; relaxed, each is a lone value.
    std::array<std::atomic<float>, 16> paramValues_{};
    // Whether the selection holds a zone: the UI thread writes it with the
    // values above when the selection changes, getParameter (any thread)
    // reads it.
    std::atomic<bool> selectionHasZone_{false};
    // One bit per parameter set since the audio thread last applied them:
    // setParameter sets its bit with release after storing the value, the
    // audio thread takes the whole mask with acquire, so it sees the values.
    std::atomic<uint32_t> paramPending_{0};
    // The same for the editor: setParameter sets, the UI thread's idle takes
    // the mask and hands the values to the editor.
    std::atomic<uint32_t> editorPending_{0};
    // Set by the UI thread while it reads the zones (getChunk writes the
    // instrument); the audio thread then leaves the pending values and
    // commands for a later block. Sequentially consistent like ready_: the UI thread sets
    // it and then waits for the process call under way, the audio thread the
    // other way round.
    std::atomic<bool> paramsHeld_{false};

    // The editor's hand-off (see the top of this file). UI thread pushes,
    // audio thread pops (or the UI thread under an EngineHold).
    static constexpr std::size_t kCommandQueueSize = 1024;
    kiv::FixedQueue<EngineCommand, kCommandQueueSize> commands_;
    // UI thread: commands that found the queue full, in order; a write
    // replaces a waiting write of the same value (the latest wins).
    std::deque<EngineCommand> overflow_;
    // UI thread: the selections and swaps handed over, by sequence number,
    // kept until the audio thread has let go of them.
    std::deque<std::pair<uint64_t, std::unique_ptr<Selection>>> sets_;
    std::deque<std::unique_ptr<ZoneSwap>> swaps_;
    // Audio thread writes the sequence number of each command it has
    // applied (release); the UI thread reads it (acquire) before it frees
    // what the command points at.
    std::atomic<uint64_t> editsApplied_{0};
    // Processing switched on by the host (resume .. suspend). UI thread
    // writes and reads.
    bool processing_ = false;
    // UI thread: the last sequence number given out.
    uint64_t editSeq_ = 0;
    // UI thread: the selected pad and its zones.
    int selectedPad_ = 1;
    ZoneSet selection_;
    // The audio thread's selected zones: a selection the UI thread
    // published and keeps (audio thread; the UI thread writes it only under
    // an EngineHold).
    const Selection* audioZones_ = nullptr;

    // Audio thread writes (processReplacing); UI thread writes -1 while
    // rendering is held off. Relaxed: a lone value.
    std::atomic<double> tempo_{60.0};
    // The last real host tempo (never the -1 sentinel), given to the engine
    // when an instrument is loaded. Same threads and order as tempo_.
    std::atomic<double> hostTempo_{60.0};
    // Audio thread raises them; GetVUMeterValue takes and resets them. A
    // reading that meets a block's update may lose that block's peak.
    std::atomic<float> leftPeak_{0.0f};
    std::atomic<float> rightPeak_{0.0f};

    std::string productDataFolder_;
    std::string effectsFolder_;
    // A configuration file that exists but could not be read is never
    // rewritten (the rewrite would replace the user's folder with nothing).
    bool configReadFailed_ = false;
    int configWrites_ = 0;

    // Pads: made on the UI thread while not ready; read by the audio thread.
    std::map<int, corvane::MidiMessage> learnMap_;
    std::vector<CPadTrigger*> pads_;  // owned
    // The note the next new pad plays (24..87, then 24 again). UI thread.
    int nextDefaultNote_ = 24;
    std::string padLayoutName_ = "Default Pad Layout";
    std::string learnPresetName_ = "Default Learn Preset";
    std::map<int, std::string> noteNames_;

    std::vector<QRVPROGRAMINFO> programs_;
    // The last chunk getChunk handed out (UI thread); the host reads it
    // until the next getChunk.
    std::vector<char> chunk_;
    IShellEditor* shellEditor_ = nullptr;  // not owned
    // What the editor asks of this instrument (UI thread).
    std::unique_ptr<kiveditor::IEditorHost> editorHost_;
};

// UI thread: the editor of an instrument object, the one it keeps, made now
// when it has none yet (GetOrCreateEditor). Null for any other effect.
kiveditor::GUIEditor* createEditor(AudioEffectX* effect);

// UI thread: a new instrument object for the host.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);

// The bundle entry's work: null for a null callback or a host that answers
// 0 to the version request, and when no instrument could be made.
AEffect* KivPluginEntry(audioMasterCallback audioMaster);
