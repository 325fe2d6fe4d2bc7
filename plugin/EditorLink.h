// The instrument's side of its editor window: the editor, made at the
// host's first question about it and owned here; what the editor asks of
// the instrument (its IEditorHost, with the sample browser's preview
// player); and what the instrument tells the editor: its synths and zone
// lists, the program selected, the host values set and the display changes
// the audio thread queued. The editor told (an IShellEditor, not owned) is
// the one made here, or one a test sets in its place.
//
// UI thread only: the audio thread never reaches the editor, and this is
// the one part of the instrument that includes the editor's headers.
#pragma once

#include "engine/control/HostParameters.h"

#include <cstdint>
#include <list>
#include <memory>

namespace corvane {
class CErrorHandler;
class Synth;
} // namespace corvane

namespace kiveditor {
class GUIEditor;
class IEditorHost;
} // namespace kiveditor

class DisplayQueue;
class IShellEditor;
class synthVST;

class EditorLink {
public:
    explicit EditorLink(synthVST& owner);
    ~EditorLink();
    EditorLink(const EditorLink&) = delete;
    EditorLink& operator=(const EditorLink&) = delete;

    // The editor window, made now when there is none; null when the
    // instrument holds another editor.
    kiveditor::GUIEditor* Editor();
    // What the editor asks of the instrument.
    kiveditor::IEditorHost& Host();
    // The editor told of the instrument's changes (null: none).
    void SetShell(IShellEditor* shell) { shell_ = shell; }

    // The synths are about to go: the editor lets go of them and of their
    // zones.
    void SynthsGone();
    // The synths live now: the editor takes them and builds its lists.
    void SynthsMade(const std::list<corvane::Synth*>& synths);
    // The instrument's zones changed: the editor builds its lists again.
    void ZonesChanged();
    // Program program was selected; the editor refreshes what it shows.
    void ProgramSelected(int program);
    void Refresh();
    // The display changes the audio thread queued, handed to the editor
    // (taken whether or not there is one).
    void Show(DisplayQueue& display);
    // Host values set since the editor last got them.
    void ShowHostValues(const kiv::HostValues& values);
    // A value of one of the editor's own controls (above the host's 16).
    void SetParameter(int index, float value);
    void VendorSpecific(int index, intptr_t value, void* ptr, float opt);

    // The handler the synths ask about missing samples while they load:
    // the editor's, with its dialogs.
    static std::unique_ptr<corvane::CErrorHandler> MakeLoadErrorHandler();

private:
    class Answers;
    class Preview;

    synthVST& owner_;
    // Made and let go of in this order: the editor goes first, before the
    // answers and the preview player it was given; the answers before the
    // player they use.
    std::unique_ptr<Preview> preview_;
    std::unique_ptr<Answers> answers_;
    std::unique_ptr<kiveditor::GUIEditor> editor_;
    IShellEditor* shell_ = nullptr;  // not owned
};
