// The instrument's side of its editor window: the editor, made at the
// host's first question about it and owned here; what the editor asks of
// the instrument (its IEditorHost, with the sample browser's preview
// player); and what the instrument tells the editor: its synths and zone
// lists, the program selected, the host values set and the display changes
// the audio thread queued. The editor told (an IShellEditor, not owned) is
// the one made here, or one a test sets in its place.
//
// The editor is touched on its UI thread only, whatever thread the host
// calls the instrument from: the link's gate (a mutex and the thread that
// holds it) lets one thread at a time at the editor's side. The host's
// editor calls and idles take a Turn (never waiting); the thread that last
// took one is the editor's UI thread. A rebuild (a program, a chunk, a
// load, a suspend) holds a Span for its whole length: on the UI thread, or
// inside its turn, it tells the editor at once; on any other thread it
// leaves notes that the UI thread applies at the start of its next turn.
// The audio thread never reaches the link, and this is the one part of
// the instrument that includes the editor's headers.
#pragma once

#include "engine/control/HostParameters.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

    // A host call on the editor's side (an editor opcode, an idle): takes
    // the gate if it is free, never waits. Taken: the calling thread is the
    // editor's UI thread from now on, and the notes a rebuild on another
    // thread left are applied first. Not taken (a rebuild on another thread
    // holds it): the call goes without the editor's engine side (Aside) or
    // not at all. A turn inside a turn or a span of the same thread is
    // taken and applies nothing.
    class Turn {
    public:
        explicit Turn(EditorLink& link);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool Taken() const { return taken_; }

    private:
        EditorLink& link_;
        bool taken_ = false;
        bool outer_ = false;
    };

    // A rebuild, on any thread but the audio thread: holds the gate from
    // before the synths go until after they are made, waiting for a turn
    // of the UI thread to end if one is under way. Inside it, the calls
    // below reach the editor at once on the UI thread (or while no UI
    // thread is known yet), after the notes left before, and become notes
    // on any other thread.
    class Span {
    public:
        explicit Span(EditorLink& link);
        ~Span();
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

    private:
        EditorLink& link_;
        bool outer_ = false;
    };

    // UI thread, without a turn (a rebuild on another thread holds the
    // gate): the editor lets go of its synths and zone lists, the answers
    // it gets say nothing of the engine (no synths, no zones, no pads, no
    // programs), and the next turn gives it all back. So a window opens,
    // sizes or closes without waiting and reads nothing the rebuild frees.
    class Aside {
    public:
        explicit Aside(EditorLink& link);
        ~Aside();
        Aside(const Aside&) = delete;
        Aside& operator=(const Aside&) = delete;

    private:
        EditorLink& link_;
        const bool before_;
    };

    // The editor window, made now when there is none; null when the
    // instrument holds another editor.
    kiveditor::GUIEditor* Editor();
    // What the editor asks of the instrument.
    kiveditor::IEditorHost& Host();
    // The editor told of the instrument's changes (null: none). Waits for
    // the gate; a non-null editor makes the caller the UI thread.
    void SetShell(IShellEditor* shell);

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
    // Host values set since the editor last got them (in a turn).
    void ShowHostValues(const kiv::HostValues& values);
    // A value of one of the editor's own controls (above the host's 16):
    // from the editor's own actions, so on the UI thread; on another thread
    // it is a note. Never the audio thread (it waits for the gate).
    void SetParameter(int index, float value);
    // In a turn, or Aside (the editor's answer reads only its own records).
    void VendorSpecific(int index, intptr_t value, void* ptr, float opt);

    // The handler the synths ask about missing samples while they load:
    // the editor's, with its dialogs.
    static std::unique_ptr<corvane::CErrorHandler> MakeLoadErrorHandler();

private:
    class Answers;
    class Preview;

    // What rebuilds on another thread told the editor since its last turn,
    // folded together: the synths' last state, the last program, one zone
    // list build, one refresh and the last value of each control.
    struct Notes {
        bool synthsChanged = false;
        bool synthsMade = false;
        std::list<corvane::Synth*> synths;
        bool programSelected = false;
        int program = 0;
        bool zonesChanged = false;
        bool refresh = false;
        std::map<int, float> values;
    };

    // True: this thread holds the gate.
    bool Holding() const { return holder_.load() == std::this_thread::get_id(); }
    // In a turn, or a span of the UI thread: the notes, and what an Aside
    // left to do.
    void ApplyNotes();
    // ApplyNotes, with whatever the editor throws caught.
    void ApplyNotesNow();
    // The holding thread lets go of the gate.
    void Release();

    synthVST& owner_;
    std::mutex gate_;
    // The thread holding the gate (none: a default id). Any thread.
    std::atomic<std::thread::id> holder_{};
    // The editor's UI thread: the last one that took a turn (gate held).
    std::thread::id uiThread_{};
    // The span under way leaves notes (gate held).
    bool noting_ = false;
    Notes notes_;  // gate held
    // UI thread only: an editor made Aside is told of at the next turn;
    // the editor let go of its synths Aside; it opened Aside.
    bool publishEditor_ = false;
    bool synthsLetGo_ = false;
    bool openedAside_ = false;
    // Made and let go of in this order: the editor goes first, before the
    // answers and the preview player it was given; the answers before the
    // player they use.
    std::unique_ptr<Preview> preview_;
    std::unique_ptr<Answers> answers_;
    // UI thread only (made in a turn or Aside).
    std::unique_ptr<kiveditor::GUIEditor> editor_;
    // The editor told (gate held).
    IShellEditor* shell_ = nullptr;  // not owned
};
