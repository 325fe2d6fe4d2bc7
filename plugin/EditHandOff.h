// The editor's hand-off to the audio thread. What the editor changes in a
// playing instrument (writes of zone, resonator-filter and instrument
// values, the selected zones, zones replaced by a dropped sample) goes to
// the audio thread as small commands through a single-producer
// single-consumer queue, which the audio thread applies at the start of its
// next block, before the block's events. A new selection takes along the
// host values set before it and not yet applied, which the audio thread
// gives the zones selected before. What a command points at (a selection, a
// zone swap) is made and kept here until the audio thread has acknowledged
// the command by its sequence number; only then does it go, and with it the
// zones a swap took out.
//
// Threads: the UI thread hands commands over (Write, Publish, Swap, Flush),
// keeps the selection as handed over (Select, SelectedPad, SelectedZones)
// and lets go of what the audio thread is done with (Reclaim, Settled). The
// audio thread applies the commands (Apply) and reads its own selection
// (AudioZones). The UI thread may apply or discard them itself (ApplyAll,
// DiscardAll), and start afresh (Reset, Start), only while the instrument
// object keeps the audio thread out. Nothing the audio thread runs here
// allocates, frees, locks or waits; the UI thread never waits for it.
#pragma once

#include "engine/control/EngineWrite.h"
#include "engine/control/HostParameters.h"
#include "plugin/FixedQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace corvane {
class Instrument;
class Region;
class Synth;
class Zone;
} // namespace corvane

class EditHandOff {
public:
    using ZoneSet = std::vector<corvane::Zone*>;
    static constexpr std::size_t kQueueSize = 1024;

    EditHandOff();
    ~EditHandOff();
    EditHandOff(const EditHandOff&) = delete;
    EditHandOff& operator=(const EditHandOff&) = delete;

    // UI thread: hands a write of the instrument, zones or resonator filters
    // to the audio thread. While the queue is full it waits here, in order
    // (Flush); a write then replaces a waiting write of the same setting.
    void Write(const kiv::EngineWrite& write);
    // UI thread: the selection becomes the zones of pad number pad (-1:
    // none); true when pad or zones changed. The audio thread takes it once
    // it is published.
    bool Select(int pad, ZoneSet zones);
    // UI thread: hands the selection to the audio thread, which first gives
    // carried to the zones it had selected.
    void Publish(const kiv::HostValues& carried);
    // UI thread: every zone of instrument whose key range holds note is to
    // be replaced by added (a zone in no instrument; the swap holds one
    // reference on it, and the region takes it over), put at the end of
    // region; the audio thread takes them out and stops only their voices.
    // The selection loses them and, when selectAdded, becomes added; the
    // audio thread gives carried to the zones it had selected first.
    struct Swapped {
        bool handedOver = false;        // false: refused, nothing changed
        bool selectionChanged = false;
    };
    // Refused while a swap handed over before has not been made (Settled):
    // the instrument's zones are walked here only while no swap is on its
    // way.
    Swapped Swap(corvane::Instrument& instrument, int note, corvane::Region* region, corvane::Zone* added,
                 bool selectAdded, const kiv::HostValues& carried);
    // UI thread: moves what waits beside a full queue into it.
    void Flush();
    // UI thread: whether the audio thread has made every swap handed over.
    bool Settled() const;
    // UI thread: lets go of the selections and swaps the audio thread is
    // done with; swaps go only once it has made them all. True when swaps
    // went: the instrument's zones changed since the last time.
    bool Reclaim();

    int SelectedPad() const { return selectedPad_; }
    const ZoneSet& SelectedZones() const { return selection_; }
    // The first of them, null when there is none.
    corvane::Zone* FirstSelected() const { return selection_.empty() ? nullptr : selection_.front(); }

    // Audio thread: applies every command queued, onto sampler and
    // resonator (either may be null), writes onto the first of them.
    void Apply(corvane::Synth* sampler, corvane::Synth* resonator);
    // Audio thread: the zones it has selected (empty before a selection).
    std::span<corvane::Zone* const> AudioZones() const;
    // Audio thread: host values onto the zones it has selected.
    void ApplyHostValues(const kiv::HostValues& values);

    // UI thread, the audio thread kept out: applies everything handed over,
    // what waits beside the queue included.
    void ApplyAll(corvane::Synth* sampler, corvane::Synth* resonator);
    // UI thread, the audio thread kept out and no instrument to apply to:
    // acknowledges everything handed over without applying it (the writes
    // are lost, the swaps never made). A selection or swap discarded leaves
    // both threads' selections empty (the pad kept).
    void DiscardAll();
    // UI thread, the audio thread kept out: the instrument is about to
    // change; every command and swap is forgotten, the selection emptied
    // (its pad kept).
    void Reset();
    // UI thread, the audio thread kept out: the selection of an instrument
    // just built, pad's zones, which the audio thread takes as they are.
    void Start(int pad, ZoneSet zones);

private:
    struct Selection;
    struct ZoneSwap;
    struct Command {
        enum Kind : int { kWrite, kSelect, kSwap } kind = kWrite;
        kiv::EngineWrite write;
        const Selection* selection = nullptr;
        ZoneSwap* swap = nullptr;
        uint64_t seq = 0;  // kSelect, kSwap: acknowledged through applied_
    };

    void Submit(const Command& command);
    void ApplyCommand(const Command& command, corvane::Synth* sampler, corvane::Synth* resonator);
    void ApplySwap(ZoneSwap& swap, corvane::Synth* sampler, corvane::Synth* resonator);
    const Selection* Keep(std::unique_ptr<Selection> selection, uint64_t seq);

    kiv::FixedQueue<Command, kQueueSize> commands_;
    // UI thread: commands that found the queue full, in order.
    std::deque<Command> overflow_;
    // UI thread: the selections and swaps handed over, by sequence number,
    // kept until the audio thread has let go of them.
    std::deque<std::pair<uint64_t, std::unique_ptr<Selection>>> selections_;
    std::deque<std::unique_ptr<ZoneSwap>> swaps_;
    // The sequence number of each command the audio thread has applied:
    // it stores it with release once done, the UI thread loads it with
    // acquire before it lets go of what the command points at.
    std::atomic<uint64_t> applied_{0};
    // UI thread: the last sequence number given out.
    uint64_t seq_ = 0;
    // UI thread: the selected pad and its zones as handed over.
    int selectedPad_ = 1;
    ZoneSet selection_;
    // The audio thread's selection: one the UI thread published and keeps
    // (the UI thread sets it only while the audio thread is kept out).
    const Selection* audioSelection_ = nullptr;
};
