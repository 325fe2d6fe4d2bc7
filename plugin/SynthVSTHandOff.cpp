// The instrument object's hand-off of the editor's changes to the audio
// thread: editor writes, the selected zones, and zones replaced by a drop,
// as commands the audio thread applies at the start of a block (see the top
// of SynthVST.h).
#include "plugin/SynthVST.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Trigger.h"
#include "engine/model/Zone.h"
#include "engine/synth/Synth.h"
#include "engine/control/HostParameters.h"
#include "plugin/PadTrigger.h"

#include <algorithm>

synthVST::ZoneSwap::~ZoneSwap()
{
    for (corvane::Zone* zone : taken)
        corvane::ReleaseZone(zone);
    for (corvane::Zone* zone : added)
        corvane::ReleaseZone(zone);
}

// ---- Audio thread ----------------------------------------------------------

void synthVST::ApplyHandOff()
{
    if (paramsHeld_.load())
        return;
    EngineCommand command;
    while (commands_.Pop(command))
        ApplyCommand(command);
    ApplyParameterValues(paramPending_.exchange(0, std::memory_order_acquire));
}

void synthVST::ApplyCommand(const EngineCommand& command)
{
    switch (command.kind) {
    case EngineCommand::kWrite:
        if (audioZones_)
            kiv::ApplyEngineWrite(command.write, sampler_ ? sampler_ : resonator_, audioZones_->zones.data(),
                                  audioZones_->zones.data() + audioZones_->zones.size());
        else
            kiv::ApplyEngineWrite(command.write, sampler_ ? sampler_ : resonator_, nullptr, nullptr);
        return;
    case EngineCommand::kSelect:
        if (command.selection) {
            GiveCarriedValues(*command.selection);
            audioZones_ = command.selection;
        }
        break;
    case EngineCommand::kSwap:
        if (command.swap)
            ApplySwap(*command.swap);
        break;
    }
    editsApplied_.store(command.seq, std::memory_order_release);
}

void synthVST::ApplySwap(ZoneSwap& swap)
{
    if (swap.selection)
        GiveCarriedValues(*swap.selection);
    // Out of the instrument first: no note of this block finds them.
    for (const auto& [region, zone] : swap.removed) {
        const auto it = std::find(region->zones.begin(), region->zones.end(), zone);
        if (it != region->zones.end())
            swap.taken.splice(swap.taken.end(), region->zones, it);
    }
    // Only the voices that play them stop; every other pad sounds on.
    corvane::Zone* const* first = swap.removedZones.data();
    corvane::Zone* const* last = first + swap.removedZones.size();
    for (corvane::Synth* synth : {sampler_, resonator_})
        if (synth)
            synth->StopVoicesOfZones(first, last);
    for (std::size_t i = 0; i < swap.removedZones.size(); ++i)
        if (corvane::TriggerLink* link = swap.removedZones[i]->RoundRobinLink())
            link->LeaveParked(swap.parked[i]);
    if (swap.into)
        swap.into->zones.splice(swap.into->zones.end(), swap.added);
    audioZones_ = swap.selection;
}

// ---- UI thread -------------------------------------------------------------

void synthVST::SubmitCommand(const EngineCommand& command)
{
    FlushCommands();
    if (!overflow_.empty() || !commands_.Push(command)) {
        // The latest value of a record wins while the queue is full.
        if (command.kind == EngineCommand::kWrite && !command.write.offsetFlag) {
            for (auto it = overflow_.rbegin(); it != overflow_.rend(); ++it) {
                if (it->kind != EngineCommand::kWrite)
                    break;
                const kiv::EngineWrite& w = it->write;
                if (!w.offsetFlag && w.scope == command.write.scope &&
                    w.engineParamId == command.write.engineParamId &&
                    w.filterIndex == command.write.filterIndex) {
                    it->write = command.write;
                    return;
                }
            }
        }
        overflow_.push_back(command);
    }
    // With processing on the next block applies it: nothing here waits for
    // the audio thread.
    if (!processing_) {
        ApplyHeld();
        ReclaimCommands();
    }
}

void synthVST::FlushCommands()
{
    while (!overflow_.empty() && commands_.Push(overflow_.front()))
        overflow_.pop_front();
}

void synthVST::ApplyHeld()
{
    // No process call is made: the audio thread is kept out, and nothing
    // is silenced.
    EngineHold hold(*this);
    ApplyQueued(hold.WasReady());
}

void synthVST::ApplyQueued(bool ready)
{
    while (!overflow_.empty() || commands_.Size() != 0) {
        FlushCommands();
        EngineCommand command;
        while (commands_.Pop(command))
            if (ready)
                ApplyCommand(command);
            else if (command.kind != EngineCommand::kWrite)
                editsApplied_.store(command.seq, std::memory_order_release);
    }
    const uint32_t pending = paramPending_.exchange(0, std::memory_order_acquire);
    if (ready)
        ApplyParameterValues(pending);
}

bool synthVST::ZonesSettled() const
{
    const uint64_t applied = editsApplied_.load(std::memory_order_acquire);
    return swaps_.empty() || swaps_.back()->seq <= applied;
}

bool synthVST::ReclaimCommands()
{
    const uint64_t applied = editsApplied_.load(std::memory_order_acquire);
    // The audio thread holds the newest selection it has applied; older
    // ones go.
    while (sets_.size() > 1 && sets_[1].first <= applied)
        sets_.pop_front();
    // Swaps go only together, once the audio thread has made them all: the
    // editor then rebuilds its lists of the instrument's zones.
    if (swaps_.empty() || swaps_.back()->seq > applied)
        return false;
    swaps_.clear();
    return true;
}

void synthVST::ResetHandOff()
{
    EngineCommand command;
    while (commands_.Pop(command)) {
    }
    overflow_.clear();
    audioZones_ = nullptr;
    selection_.clear();
    selectionHasZone_.store(false, std::memory_order_release);
    editsApplied_.store(editSeq_, std::memory_order_release);
    swaps_.clear();
    sets_.clear();
}

void synthVST::TakePendingHostValues(Selection& next)
{
    next.carriedMask = paramPending_.exchange(0, std::memory_order_acquire);
    for (std::size_t i = 0; i < next.carried.size(); ++i)
        if (next.carriedMask & (1u << i))
            next.carried[i] = paramValues_[i].load(std::memory_order_relaxed);
}

void synthVST::PublishSelection()
{
    auto set = std::make_unique<Selection>();
    set->zones = selection_;
    // Host values set so far land on the zones selected so far.
    TakePendingHostValues(*set);
    EngineCommand command;
    command.kind = EngineCommand::kSelect;
    command.selection = set.get();
    command.seq = ++editSeq_;
    sets_.emplace_back(command.seq, std::move(set));
    SubmitCommand(command);
}

bool synthVST::HandOverEngineWrite(const kiv::EngineWrite& write)
{
    if (!ready_.load())
        return false;
    if (write.scope == kiv::Scope::kEffect) {
        // The effect chain takes values and switches while audio runs.
        kiv::ApplyEffectWrite(write, sampler_ ? sampler_ : resonator_);
        return true;
    }
    EngineCommand command;
    command.kind = EngineCommand::kWrite;
    command.write = write;
    SubmitCommand(command);
    return true;
}

void synthVST::SelectZones(int pad, const std::list<corvane::Zone*>& zones)
{
    const bool changed = pad != selectedPad_ || !std::equal(selection_.begin(), selection_.end(),
                                                            zones.begin(), zones.end());
    selectedPad_ = pad;
    selection_.assign(zones.begin(), zones.end());
    if (!ready_.load())
        return;
    PublishSelection();
    RefreshParameterValues();
    // The host shows the new pad's values once it reads them again. Never
    // as automation: a host writing automation would record the change.
    if (changed)
        updateDisplay();
}

std::list<corvane::Zone*> synthVST::SelectedZones() const
{
    return std::list<corvane::Zone*>(selection_.begin(), selection_.end());
}

bool synthVST::ReplaceZonesOfNote(int note, corvane::Region* region, corvane::Zone* added)
{
    corvane::Synth* first = sampler_ ? sampler_ : resonator_;
    corvane::Instrument* instrument = kiv::FirstInstrument(first);
    if (!ready_.load() || !region || !added || !instrument)
        return false;
    // The instrument's zones are walked here only while no swap is on its
    // way: the audio thread changes them when it makes one.
    if (!ZonesSettled())
        return false;
    auto swap = std::make_unique<ZoneSwap>();
    for (corvane::Articulation* a : instrument->articulations)
        for (corvane::Layer* l : a->layers)
            for (corvane::Region* r : l->regions)
                for (corvane::Zone* z : r->zones) {
                    const int low = corvane::ParamToInt(z->GetParamValue(corvane::kZoneParamKeyLow));
                    const int high = corvane::ParamToInt(z->GetParamValue(corvane::kZoneParamKeyHigh));
                    if (low <= note && note <= high) {
                        swap->removed.emplace_back(r, z);
                        swap->removedZones.push_back(z);
                    }
                }
    swap->parked.resize(swap->removedZones.size());
    swap->into = region;
    swap->added.push_back(added);
    ++added->refCount;  // the swap's reference, the region's once spliced in
    // The selection loses the zones taken out; the dropped pad's gets the
    // new zone.
    ZoneSet next;
    for (corvane::Zone* z : selection_)
        if (std::find(swap->removedZones.begin(), swap->removedZones.end(), z) ==
            swap->removedZones.end())
            next.push_back(z);
    const CPadTrigger* pad = GetPadTriggerByID(selectedPad_);
    if (pad && pad->note == note)
        next.assign(1, added);
    auto set = std::make_unique<Selection>();
    set->zones = next;
    TakePendingHostValues(*set);
    swap->selection = set.get();

    EngineCommand command;
    command.kind = EngineCommand::kSwap;
    command.swap = swap.get();
    command.seq = swap->seq = ++editSeq_;
    sets_.emplace_back(command.seq, std::move(set));
    swaps_.push_back(std::move(swap));
    const bool selectionChanged = next != selection_;
    selection_ = std::move(next);
    SubmitCommand(command);
    RefreshParameterValues();
    if (selectionChanged)
        updateDisplay();
    return true;
}

void synthVST::RefreshParameterValues()
{
    // The zone's values, read as the editor's display reads them (they do
    // not race the audio thread's writes); an empty selection reads 0.
    corvane::Zone* zone = selection_.empty() ? nullptr : selection_.front();
    for (std::size_t i = 0; i < kiv::kHostParameters.size(); ++i) {
        const kiv::HostParameter& p = kiv::kHostParameters[i];
        const double engine = zone ? zone->GetParamValue(p.engineId) : 0.0;
        paramValues_[i].store(float(kiv::ToHostValue(p, engine)), std::memory_order_relaxed);
    }
    selectionHasZone_.store(zone != nullptr, std::memory_order_release);
}

void synthVST::ReadParameterValues()
{
    paramPending_.store(0, std::memory_order_relaxed);
    ResetHandOff();
    selectedPad_ = 1;
    selection_.clear();
    corvane::Synth* first = sampler_ ? sampler_ : resonator_;
    const CPadTrigger* pad = GetPadTriggerByID(selectedPad_);
    // Pad 1's sample zones, as a strike of pad 1 in the editor selects
    // them: none for a resonator pad.
    std::list<corvane::Zone*> zones;
    if (first && pad && pad->note >= 0)
        first->GetZonesForNote(pad->note, &zones);
    selection_.assign(zones.begin(), zones.end());
    // Not ready: the audio thread takes the list with the next ready flag.
    auto set = std::make_unique<Selection>();
    set->zones = selection_;
    audioZones_ = set.get();
    sets_.emplace_back(editSeq_, std::move(set));
    RefreshParameterValues();
}
