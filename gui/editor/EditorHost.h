// What the editor asks of the plug-in that owns it, beyond the VST effect:
// the output levels for the meters, the pads it shows, the instrument's name
// and the content folder the sample browser opens. The plug-in implements
// it; tests hand the editor a fake.
#pragma once

#include "engine/midi/MidiMessage.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

class CPadTrigger;

namespace corvane {
class Zone;
}

namespace KIVGUI {
class IPreviewPlayer;
}

namespace kiveditor {

struct EngineWrite;

class IEditorHost
{
public:
    virtual ~IEditorHost() = default;

    // UI thread: the peak of meter 10 (left) or 11 (right) since the last
    // reading, which resets it.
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
    // (null: the instrument object that owns the editor).
    virtual KIVGUI::IPreviewPlayer* GetPreviewPlayer() { return nullptr; }
    // UI thread: runs write while the audio thread stays away from the
    // engine; for a host that does not take the editor's writes itself
    // (HandOverEngineWrite).
    virtual void WithEngineHeld(const std::function<void()>& write) { write(); }
    // UI thread: hands a write of scope 0, 2 or 3 to the audio thread, which
    // applies it to the selected zones (SelectZones) at the start of its
    // next block; the audio never stops for it. False: the host does not
    // take writes this way (the editor then writes with WithEngineHeld).
    virtual bool HandOverEngineWrite(const EngineWrite& /*write*/) { return false; }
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
};

} // namespace kiveditor
