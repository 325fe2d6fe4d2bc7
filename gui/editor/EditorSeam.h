// What the instrument object hands its editor and asks of it. The editor
// implements this interface; the instrument object calls it only on the UI
// thread. The audio thread never calls the editor: pad hits, keyboard
// changes and redraw posts that arise there are queued and handed to the
// editor from the UI thread, at its idle.
#pragma once

#include <cstdint>

#include "engine/midi/MidiMessage.h"

#include <list>
#include <map>
#include <string>

namespace corvane {
class Synth;
}

class IShellEditor {
public:
    virtual ~IShellEditor() = default;

    // The synths the editor may read zones from; empty before the synths
    // are destroyed, so the editor never holds one that is gone. It also
    // drops its zone list then (the zones belong to the synths' instruments).
    virtual void SetSynths(const std::list<corvane::Synth*>& synths) = 0;
    virtual void BuildZoneList() = 0;
    virtual void ClearZoneList() = 0;
    // The program list (IEditorHost::GetProgramFiles) changed or a program was
    // selected.
    virtual void SetCurFileIndexFromProgram(int program) = 0;
    virtual void refreshDisplay(int what) = 0;
    // Display of a pad struck by a host note (value 0 for a note-off).
    virtual void setPad(long padId, const corvane::MidiMessage& message, float value) = 0;
    virtual void UpdateKeyboard(const corvane::MidiMessage& message) = 0;
    virtual void PostGUIUpdate(int what, const corvane::MidiMessage& message) = 0;
    // Host parameters (normalised 0..1).
    virtual void setParameter(int index, float value) = 0;
    virtual float GetParameter(int index) = 0;
    // The host's vendor-specific call; the plug-in answers 1 whatever this
    // returns.
    virtual intptr_t vendorSpecific(int index, intptr_t value, void* ptr, float opt)
    {
        (void)index;
        (void)value;
        (void)ptr;
        (void)opt;
        return 0;
    }
};
