// What the editor asks of the plug-in that owns it, beyond the VST effect:
// the output levels for the meters, the pads it shows and strikes, the
// instrument's name and file, the program list, the content folder the
// sample browser opens and the player that previews its files, the engine
// hand-off, and the bridge for the host's parameters. This is the editor's
// only way to the instrument: the plug-in implements it (and makes the
// editor); tests hand the editor a fake. A host without programs, pads or
// an engine of its own keeps the defaults, which do nothing.
#pragma once

#include "engine/midi/MidiMessage.h"

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <vector>

// A pad of the plug-in, as the editor's pad views hold it: the editor never
// looks inside it, it names the pad to the host by number.
class CPadTrigger;

namespace corvane {
class InstrumentEntry;
class Region;
class Synth;
class Zone;
} // namespace corvane

namespace KIVGUI {
class IPreviewPlayer;
}

namespace kiv {
struct EngineWrite;
}

namespace kiveditor {

// The output meters' ids (GetVUMeterValue).
inline constexpr long kLeftOutputMeter = 10;
inline constexpr long kRightOutputMeter = 11;

class IEditorHost
{
public:
    virtual ~IEditorHost() = default;

    // UI thread: the peak of the left or the right output meter since the
    // last reading, which resets it.
    virtual float GetVUMeterValue(long id) = 0;
    // UI thread: the pad of that number, made when it does not exist yet
    // (null when the plug-in cannot make it).
    virtual CPadTrigger* GetOrCreatePadTrigger(long padId) = 0;
    // UI thread: the note a pad plays (-1 without one).
    virtual int GetPadNote(long padId) = 0;
    // UI thread: the notes of the plug-in's pads, in pad order.
    virtual std::vector<int> GetPadNotes() = 0;
    // UI thread: the current instrument file's name.
    virtual std::string getInstrumentName() = 0;
    // UI thread: the configured instrument path (the instrument folder is
    // the part up to its last "/").
    virtual std::string GetInstrumentFolder() = 0;
    // UI thread: the folder the sample browser shows.
    virtual std::string GetContentFolder() = 0;
    // UI thread: the preview player that auditions the browser's files
    // (null: none).
    virtual KIVGUI::IPreviewPlayer* GetPreviewPlayer() { return nullptr; }
    // UI thread: runs write while the audio thread stays away from the
    // engine; for a host that does not take the editor's writes itself
    // (HandOverEngineWrite).
    virtual void WithEngineHeld(const std::function<void()>& write) { write(); }
    // UI thread: hands a write of the instrument, zone or resonator scope to
    // the audio thread, which applies it to the selected zones (SelectZones)
    // at the start of its next block; the audio never stops for it. False: the host does not
    // take writes this way (the editor then writes with WithEngineHeld).
    virtual bool HandOverEngineWrite(const kiv::EngineWrite& /*write*/) { return false; }
    // UI thread: the editor's zone list is now the zones of pad number pad
    // (-1: no pad); zone writes and the host parameters act on them.
    virtual void SelectZones(int /*pad*/, const std::list<corvane::Zone*>& /*zones*/) {}
    // UI thread: the zones selected now (pad 1's until another pad is
    // selected); false when the host keeps no selection (the editor then
    // keeps every zone of the instrument).
    virtual bool SelectedZones(std::list<corvane::Zone*>& /*zones*/) { return false; }
    // UI thread: the pad a note message strikes through the learn map, or
    // -1 (not a note, no entry for its note, no pad of the entry's id).
    virtual long PadTriggerIDFromNote(const corvane::MidiMessage& /*message*/) { return -1; }

    // Pads and MIDI.
    // UI thread: a strike of pad padId from the editor (a note-on, or a
    // note-off when released): the pad's notes are queued for the audio
    // thread. False when nothing was queued (no such pad, queue full).
    virtual bool StrikePad(long /*padId*/, const corvane::MidiMessage& /*message*/) { return false; }
    // UI thread: messages queued for the audio thread, all or (when they do
    // not fit) none; false for none.
    virtual bool QueueMidi(const corvane::MidiMessage* /*messages*/, std::size_t /*count*/) { return false; }

    // The host's parameters.
    // UI thread: the editor moved host parameter index (0-15) to value
    // (0..1) and has handed its write over itself; the host keeps the value
    // and reports it as automation. False: the host has no such bridge (the
    // editor then reports it through the effect).
    virtual bool EditorParameterChanged(int /*index*/, float /*value*/) { return false; }

    // The instrument, its file and the program list (UI thread).
    // The synths live now, sampler first.
    virtual std::list<corvane::Synth*> GetSynths() { return {}; }
    // The sampler synth (null without one): dropped samples load through it.
    virtual corvane::Synth* GetSamplerSynth() { return nullptr; }
    // The path of the current instrument file ("" before one).
    virtual std::string GetInstrumentFile() { return {}; }
    // The instrument file becomes path (not loaded yet).
    virtual void SetInstrumentFile(const std::string& /*path*/) {}
    // Loads the instrument file set last (the audio pauses meanwhile).
    virtual void LoadInstrument() {}
    // The program list's files, in program order.
    virtual std::vector<std::string> GetProgramFiles() { return {}; }
    // Program program becomes the current one as the host shows it, without
    // loading it. False for one outside the list.
    virtual bool MarkCurrentProgram(int /*program*/) { return false; }
    // Scans the instrument folder into the program list again.
    virtual void RescanPrograms() {}
    // Asks the host to show the plug-in's names and values afresh.
    virtual void UpdateHostDisplay() {}
    // The current program's registry entry (null: nothing to save), and the
    // synth kinds it is written for.
    virtual corvane::InstrumentEntry* GetCurrentInstrumentEntry() { return nullptr; }
    virtual int GetSynthType() { return 0; }
    // Runs read while the audio thread leaves the zones alone (it renders
    // on); read's exceptions pass to the caller.
    virtual void HoldParametersFor(const std::function<void()>& read) { read(); }
    // Replaces every zone whose key range holds note by added (a zone in no
    // instrument, its sample loaded), at the end of region; the audio
    // thread swaps them at a block start. True when added was taken (it
    // belongs to the host, and to the region once swapped in); false,
    // nothing changed, when the host cannot.
    virtual bool ReplaceZonesOfNote(int /*note*/, corvane::Region* /*region*/, corvane::Zone* /*added*/)
    {
        return false;
    }
    // Whether the instrument's zone lists stand still: false while zones of
    // a drop wait for the audio thread to swap them, which changes the
    // lists; they are not walked then. The host has the editor rebuild its
    // lists (IShellEditor::BuildZoneList) once they are swapped.
    virtual bool ZonesSettled() { return true; }
};

} // namespace kiveditor
