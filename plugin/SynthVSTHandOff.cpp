// The instrument object's side of the editor's hand-off (EditHandOff): what
// it hands over, and what the UI thread applies itself while no process
// call comes (the audio thread's side is in SynthVSTProcess.cpp).
#include "plugin/SynthVST.h"

#include "engine/control/HostParameters.h"
#include "engine/synth/Synth.h"
#include "plugin/EditorLink.h"

#include <algorithm>

namespace {

bool Holds(const EditHandOff::ZoneSet& zones, const corvane::Zone* zone)
{
    return zone && std::find(zones.begin(), zones.end(), zone) != zones.end();
}

} // namespace

void synthVST::AfterHandOver()
{
    // With processing on the next block applies it: nothing here waits for
    // the audio thread.
    if (processing_)
        return;
    {
        // No process call is made: the audio thread is kept out, and
        // nothing is silenced.
        EngineHold hold(*this);
        ApplyHeld(hold.WasReady());
    }
    handOff_.Reclaim();
}

void synthVST::ApplyHeld(bool wasReady)
{
    if (!wasReady) {
        handOff_.DiscardAll();
        params_.TakePending();
        return;
    }
    handOff_.ApplyAll(sampler_, resonator_);
    handOff_.ApplyHostValues(params_.TakePending());
}

void synthVST::Reclaim()
{
    const EditorLink::Span span(*editorLink_);
    if (handOff_.Reclaim())
        editorLink_->ZonesChanged();
}

bool synthVST::HandOverEngineWrite(const kiv::EngineWrite& write)
{
    if (!ready_.load())
        return false;
    if (write.scope == kiv::Scope::kEffect) {
        // The effect chain takes values and switches while audio runs.
        kiv::ApplyEffectWrite(write, FirstSynth());
        return true;
    }
    handOff_.Write(write);
    AfterHandOver();
    return true;
}

void synthVST::SelectZones(int pad, const std::list<corvane::Zone*>& zones)
{
    const bool firstWasSelected = !zones.empty() && Holds(handOff_.SelectedZones(), zones.front());
    const bool changed = handOff_.Select(pad, EditHandOff::ZoneSet(zones.begin(), zones.end()));
    // The same selection again hands nothing over: what the host reads stays
    // what it set, though the audio thread may not have written it yet.
    if (!changed || !ready_.load())
        return;
    // Host values set so far land on the zones selected so far.
    handOff_.Publish(params_.TakePending());
    AfterHandOver();
    params_.ShowSelection(handOff_.FirstSelected(), firstWasSelected);
    // The host shows the new pad's values once it reads them again. Never
    // as automation: a host writing automation would record the change.
    updateDisplay();
}

std::list<corvane::Zone*> synthVST::SelectedZones() const
{
    const EditHandOff::ZoneSet& zones = handOff_.SelectedZones();
    return std::list<corvane::Zone*>(zones.begin(), zones.end());
}

bool synthVST::ReplaceZonesOfNote(int note, corvane::Region* region, corvane::Zone* added)
{
    corvane::Instrument* instrument = kiv::FirstInstrument(FirstSynth());
    // A swap still on its way refuses the drop (the host values stay for the
    // next block).
    if (!ready_.load() || !instrument || !region || !added || !handOff_.Settled())
        return false;
    const CPadTrigger* pad = pads_.ById(handOff_.SelectedPad());
    const EditHandOff::ZoneSet before = handOff_.SelectedZones();
    const EditHandOff::Swapped swapped =
        handOff_.Swap(*instrument, note, region, added, pad && pad->note == note, params_.TakePending());
    if (!swapped.handedOver)
        return false;
    AfterHandOver();
    // A selection the drop left as it was keeps what the host reads.
    if (swapped.selectionChanged) {
        params_.ShowSelection(handOff_.FirstSelected(), Holds(before, handOff_.FirstSelected()));
        updateDisplay();
    }
    return true;
}

void synthVST::ReadParameterValues()
{
    params_.DropPending();
    // Pad 1's sample zones, as a strike of pad 1 in the editor selects
    // them: none for a resonator pad. Not ready: the audio thread takes
    // them with the next ready flag.
    const CPadTrigger* pad = pads_.ById(1);
    std::list<corvane::Zone*> zones;
    if (FirstSynth() && pad && pad->note >= 0)
        FirstSynth()->GetZonesForNote(pad->note, &zones);
    handOff_.Start(1, EditHandOff::ZoneSet(zones.begin(), zones.end()));
    params_.ShowSelection(zones.empty() ? nullptr : zones.front(), false);
}
