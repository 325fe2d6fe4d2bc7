// The instrument's 16 host parameters between the host, the editor and the
// audio thread: the value of each as the host or the editor set it last,
// which of them the audio thread has still to apply to the selected zones
// and the editor still to show, and what the host reads back.
//
// Threads: Set, Get and TakePending may come from any thread (the host calls
// setParameter and getParameter on either; the audio thread takes what it
// applies at the start of a block, the UI thread what a change of pad takes
// along). SetFromEditor, TakeForEditor and ShowSelection are the UI thread's.
// Nothing here locks or allocates: each value is a lone atomic, and the
// masks publish them (a bit is set with release after its value is stored,
// a mask is taken with acquire).
#pragma once

#include "engine/control/HostParameters.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace corvane {
class Zone;
}

class HostParameterBridge {
public:
    // Any thread: the host sets parameter index to value (0..1): kept, and
    // marked for the audio thread and the editor. False, nothing kept, for
    // an index outside 0-15 or a value outside 0..1 (not a number included).
    bool Set(int index, float value);
    // Any thread: what the host reads of parameter index: the value as the
    // first selected zone holds it, or will once the audio thread has
    // applied the value set last, through the parameter's scaling both ways
    // (a menu answers its entry's value); the scaled 0 while the selection
    // holds no zone. 0 for an index outside 0-15.
    float Get(int index) const;
    // UI thread: the editor moved parameter index to value and hands its
    // write to the zones over itself: kept for Get, marked for nobody. False
    // for what Set refuses.
    bool SetFromEditor(int index, float value);
    // Any thread: the values set since they were last taken, for the audio
    // thread to apply; each is taken once.
    kiv::HostValues TakePending();
    // UI thread: the values set since the editor was last given them.
    kiv::HostValues TakeForEditor();
    // UI thread: the selection changed; its first zone (null: none) holds
    // the values Get answers from now on, until the host sets others. When
    // that zone was selected before (firstWasSelected), the values set for
    // the old selection are still on their way to it, or already there:
    // Get keeps answering those, and reads the zone only for the others.
    void ShowSelection(corvane::Zone* first, bool firstWasSelected);
    // UI thread, nothing rendering: forgets what waits for the audio thread.
    void DropPending();

private:
    std::array<std::atomic<float>, kiv::kNumHostParameters> values_{};
    // One bit per parameter set since the audio thread, or the editor, last
    // took them.
    std::atomic<uint32_t> pending_{0};
    std::atomic<uint32_t> editorPending_{0};
    // One bit per parameter the host or the editor set since a selection
    // of another first zone: its value is on its way to the selected zones
    // (or there already), so a zone's own value may still be the old one.
    std::atomic<uint32_t> setForSelection_{0};
    // Whether the selection holds a zone: the UI thread stores it with the
    // values after a change of selection, Get (any thread) reads it.
    std::atomic<bool> selectionHasZone_{false};
};
