#include "plugin/EditHandOff.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Trigger.h"
#include "engine/model/Zone.h"
#include "engine/synth/Synth.h"

#include <algorithm>
#include <list>
#include <utility>

struct EditHandOff::Selection {
    ZoneSet zones;
    // Host values set before the selection, for the zones selected before.
    kiv::HostValues carried;
};

struct EditHandOff::ZoneSwap {
    ZoneSwap() = default;
    ZoneSwap(const ZoneSwap&) = delete;
    ZoneSwap& operator=(const ZoneSwap&) = delete;
    // UI thread: releases the zones taken out, and the new zone when it
    // never went in.
    ~ZoneSwap()
    {
        for (corvane::Zone* zone : taken)
            corvane::ReleaseZone(zone);
        for (corvane::Zone* zone : added)
            corvane::ReleaseZone(zone);
    }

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

EditHandOff::EditHandOff() = default;
EditHandOff::~EditHandOff() = default;

// ---- Audio thread ----------------------------------------------------------

void EditHandOff::Apply(corvane::Synth* sampler, corvane::Synth* resonator)
{
    Command command;
    while (commands_.Pop(command))
        ApplyCommand(command, sampler, resonator);
}

std::span<corvane::Zone* const> EditHandOff::AudioZones() const
{
    if (!audioSelection_)
        return {};
    return audioSelection_->zones;
}

void EditHandOff::ApplyCommand(const Command& command, corvane::Synth* sampler, corvane::Synth* resonator)
{
    switch (command.kind) {
    case Command::kWrite: {
        const std::span<corvane::Zone* const> zones = AudioZones();
        kiv::ApplyEngineWrite(command.write, sampler ? sampler : resonator, zones.data(),
                              zones.data() + zones.size());
        return;
    }
    case Command::kSelect:
        if (command.selection) {
            ApplyHostValues(command.selection->carried);
            audioSelection_ = command.selection;
        }
        break;
    case Command::kSwap:
        if (command.swap)
            ApplySwap(*command.swap, sampler, resonator);
        break;
    }
    applied_.store(command.seq, std::memory_order_release);
}

void EditHandOff::ApplyHostValues(const kiv::HostValues& values)
{
    const std::span<corvane::Zone* const> zones = AudioZones();
    kiv::ApplyHostValues(values, zones.data(), zones.data() + zones.size());
}

void EditHandOff::ApplySwap(ZoneSwap& swap, corvane::Synth* sampler, corvane::Synth* resonator)
{
    if (swap.selection)
        ApplyHostValues(swap.selection->carried);
    // Out of the instrument first: no note of this block finds them.
    for (const auto& [region, zone] : swap.removed) {
        const auto it = std::find(region->zones.begin(), region->zones.end(), zone);
        if (it != region->zones.end())
            swap.taken.splice(swap.taken.end(), region->zones, it);
    }
    // Only the voices that play them stop; every other pad sounds on.
    corvane::Zone* const* first = swap.removedZones.data();
    corvane::Zone* const* last = first + swap.removedZones.size();
    for (corvane::Synth* synth : {sampler, resonator})
        if (synth)
            synth->StopVoicesOfZones(first, last);
    for (std::size_t i = 0; i < swap.removedZones.size(); ++i)
        if (corvane::TriggerLink* link = swap.removedZones[i]->RoundRobinLink())
            link->LeaveParked(swap.parked[i]);
    if (swap.into)
        swap.into->zones.splice(swap.into->zones.end(), swap.added);
    audioSelection_ = swap.selection;
}

// ---- UI thread -------------------------------------------------------------

void EditHandOff::Submit(const Command& command)
{
    Flush();
    if (overflow_.empty() && commands_.Push(command))
        return;
    // The latest value of a setting wins while the queue is full.
    if (command.kind == Command::kWrite && !command.write.offsetFlag) {
        for (auto it = overflow_.rbegin(); it != overflow_.rend(); ++it) {
            if (it->kind != Command::kWrite)
                break;
            const kiv::EngineWrite& w = it->write;
            if (!w.offsetFlag && w.scope == command.write.scope &&
                w.engineParamId == command.write.engineParamId && w.filterIndex == command.write.filterIndex) {
                it->write = command.write;
                return;
            }
        }
    }
    overflow_.push_back(command);
}

void EditHandOff::Flush()
{
    while (!overflow_.empty() && commands_.Push(overflow_.front()))
        overflow_.pop_front();
}

void EditHandOff::Write(const kiv::EngineWrite& write)
{
    Command command;
    command.kind = Command::kWrite;
    command.write = write;
    Submit(command);
}

bool EditHandOff::Select(int pad, ZoneSet zones)
{
    const bool changed = pad != selectedPad_ || zones != selection_;
    selectedPad_ = pad;
    selection_ = std::move(zones);
    return changed;
}

const EditHandOff::Selection* EditHandOff::Keep(std::unique_ptr<Selection> selection, uint64_t seq)
{
    const Selection* kept = selection.get();
    selections_.emplace_back(seq, std::move(selection));
    return kept;
}

void EditHandOff::Publish(const kiv::HostValues& carried)
{
    auto selection = std::make_unique<Selection>();
    selection->zones = selection_;
    selection->carried = carried;
    Command command;
    command.kind = Command::kSelect;
    command.seq = ++seq_;
    command.selection = Keep(std::move(selection), command.seq);
    Submit(command);
}

EditHandOff::Swapped EditHandOff::Swap(corvane::Instrument& instrument, int note, corvane::Region* region,
                                       corvane::Zone* added, bool selectAdded, const kiv::HostValues& carried)
{
    Swapped result;
    if (!region || !added || !Settled())
        return result;
    auto swap = std::make_unique<ZoneSwap>();
    for (corvane::Articulation* a : instrument.articulations)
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

    // The selection loses the zones taken out; a drop on the selected pad
    // selects the new zone.
    auto selection = std::make_unique<Selection>();
    for (corvane::Zone* z : selection_)
        if (std::find(swap->removedZones.begin(), swap->removedZones.end(), z) == swap->removedZones.end())
            selection->zones.push_back(z);
    if (selectAdded)
        selection->zones.assign(1, added);
    selection->carried = carried;
    result.selectionChanged = selection->zones != selection_;
    selection_ = selection->zones;

    Command command;
    command.kind = Command::kSwap;
    command.seq = swap->seq = ++seq_;
    swap->selection = Keep(std::move(selection), command.seq);
    command.swap = swap.get();
    swaps_.push_back(std::move(swap));
    Submit(command);
    result.handedOver = true;
    return result;
}

bool EditHandOff::Settled() const
{
    return swaps_.empty() || swaps_.back()->seq <= applied_.load(std::memory_order_acquire);
}

bool EditHandOff::Reclaim()
{
    const uint64_t applied = applied_.load(std::memory_order_acquire);
    // The audio thread holds the newest selection it has applied; older
    // ones go.
    while (selections_.size() > 1 && selections_[1].first <= applied)
        selections_.pop_front();
    if (swaps_.empty() || swaps_.back()->seq > applied)
        return false;
    swaps_.clear();
    return true;
}

void EditHandOff::ApplyAll(corvane::Synth* sampler, corvane::Synth* resonator)
{
    while (!overflow_.empty() || commands_.Size() != 0) {
        Flush();
        Apply(sampler, resonator);
    }
}

void EditHandOff::DiscardAll()
{
    bool selectionsWent = false;
    while (!overflow_.empty() || commands_.Size() != 0) {
        Flush();
        Command command;
        while (commands_.Pop(command))
            if (command.kind != Command::kWrite) {
                applied_.store(command.seq, std::memory_order_release);
                selectionsWent = true;
            }
    }
    // The next Reclaim frees the selections acknowledged here, and with a
    // discarded swap the zone it never put in: neither side may keep
    // pointing at them.
    if (selectionsWent) {
        audioSelection_ = nullptr;
        selection_.clear();
    }
}

void EditHandOff::Reset()
{
    Command command;
    while (commands_.Pop(command)) {
    }
    overflow_.clear();
    audioSelection_ = nullptr;
    selection_.clear();
    applied_.store(seq_, std::memory_order_release);
    swaps_.clear();
    selections_.clear();
}

void EditHandOff::Start(int pad, ZoneSet zones)
{
    Reset();
    selectedPad_ = pad;
    selection_ = std::move(zones);
    auto selection = std::make_unique<Selection>();
    selection->zones = selection_;
    audioSelection_ = Keep(std::move(selection), seq_);
}
