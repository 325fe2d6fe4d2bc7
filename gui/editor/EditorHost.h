// What the editor asks of the plug-in that owns it, beyond the VST effect:
// the output levels for the meters, the pads it shows, the instrument's name
// and the content folder the sample browser opens. The plug-in implements
// it; tests hand the editor a fake.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CPadTrigger;

namespace KIVGUI {
class IPreviewPlayer;
}

namespace kiveditor {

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
    // engine (the editor writes zone and instrument values only inside it).
    virtual void WithEngineHeld(const std::function<void()>& write) { write(); }
};

} // namespace kiveditor
