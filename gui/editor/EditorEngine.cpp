/*
 * Links control records to the engine. A record's scope decides where its value is read from or
 * written to: the instrument, an effect slot, the selected zones or their resonator filters.
 * BuildZoneList flattens the instrument's tree into lists, and callers pass a zone list back in as
 * the selection. Reads use the first zone of that selection, while writes hand over all of it. The
 * functions keep no state of their own, and work on the first synth in the list.
 */
#include "gui/editor/EditorEngine.h"

#include "engine/control/EngineWrite.h"
#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "gui/editor/ParameterValues.h"

namespace kiveditor {

void ZoneLists::clear()
{
    articulations.clear();
    layers.clear();
    regions.clear();
    zones.clear();
}

corvane::Instrument* firstInstrument(const SynthList& synths)
{
    return synths.empty() ? nullptr : kiv::FirstInstrument(synths.front());
}

bool BuildZoneList(const SynthList& synths, ZoneLists& lists)
{
    // Emptied before anything can fail, so that a false result leaves no pointers to parts of an
    // earlier instrument.
    lists.clear();
    corvane::Instrument* instrument = firstInstrument(synths);
    if (!instrument)
        return false;
    // Walks depth first, so zones come out grouped by region, regions by layer and layers by
    // articulation, each in the instrument's own order.
    for (corvane::Articulation* a : instrument->articulations) {
        lists.articulations.push_back(a);
        for (corvane::Layer* l : a->layers) {
            lists.layers.push_back(l);
            for (corvane::Region* r : l->regions) {
                lists.regions.push_back(r);
                for (corvane::Zone* z : r->zones)
                    lists.zones.push_back(z);
            }
        }
    }
    return true;
}

// Descends along the last element at each level and stops at the first empty one, so a part can be
// null while those above it are set; a region implies a layer, and a layer an articulation.
CurrentParts setArtLayerRegion(const SynthList& synths)
{
    CurrentParts parts;
    corvane::Instrument* instrument = firstInstrument(synths);
    if (!instrument || instrument->articulations.empty())
        return parts;
    parts.articulation = instrument->articulations.back();
    if (parts.articulation->layers.empty())
        return parts;
    parts.layer = parts.articulation->layers.back();
    if (!parts.layer->regions.empty())
        parts.region = parts.layer->regions.back();
    return parts;
}

int GetSynthSampleRate(const SynthList& synths)
{
    // A null first entry counts as no synth.
    return synths.empty() || !synths.front() ? 44100 : synths.front()->sampleRate;
}

float readEngineValue(const guiParam& r, const SynthList& synths, const std::list<corvane::Zone*>& zones)
{
    if (synths.empty() || !synths.front())
        return 0.0f;
    corvane::Synth* synth = synths.front();
    switch (r.scope) {
    case Scope::kInstrument: {
        corvane::Instrument* instrument = firstInstrument(synths);
        return instrument ? float(instrument->GetParamValue(r.engineParamId)) : 0.0f;
    }
    // An effect switch has its value in the slot's enabled flag, so it has to be told apart by
    // kind before the parameter id is used.
    case Scope::kEffect:
        if (r.kind == ControlKind::kEffectSwitch)
            return synth->GetIsEffectEnabled(r.effectSlot) ? 1.0f : 0.0f;
        return float(synth->GetEffectParameter(r.effectSlot, r.engineParamId));
    case Scope::kZone:
        // Only the first selected zone is asked; if the others hold different values, the control
        // does not show it.
        return zones.empty() || !zones.front() ? 0.0f : float(zones.front()->GetParamValue(r.engineParamId));
    case Scope::kResonator:
        return zones.empty() || !zones.front()
                   ? 0.0f
                   : float(zones.front()->GetPFiltParam(r.filterIndex, r.engineParamId));
    // These scopes have no value to read back in the engine, so they give 0.
    case Scope::kEditor:
    case Scope::kUnclampedA:
    case Scope::kUnclampedB:
    case Scope::kIgnored:
        break;
    }
    return 0.0f;
}

kiv::EngineWrite engineWriteOf(const guiParam& r)
{
    // Holds numbers and flags only, no pointer into the record, so the record may change once the
    // copy is made.
    kiv::EngineWrite w;
    w.scope = r.scope;
    w.effectSwitch = r.kind == ControlKind::kEffectSwitch;
    w.engineParamId = r.engineParamId;
    w.effectSlot = r.effectSlot;
    w.filterIndex = r.filterIndex;
    w.engineValue = r.engineValue;
    w.controlValue = r.controlValue;
    w.offsetAmount = r.offsetAmount;
    w.min = r.min;
    w.max = r.max;
    w.offsetFlag = r.offsetFlag;
    return w;
}

void writeEngineValue(const guiParam& r, const SynthList& synths, const std::list<corvane::Zone*>& zones)
{
    if (synths.empty() || !synths.front())
        return;
    corvane::Synth* synth = synths.front();
    const kiv::EngineWrite write = engineWriteOf(r);
    // Effects belong to the synth and need no zones, so this returns before the selection is
    // copied.
    if (r.scope == Scope::kEffect) {
        kiv::ApplyEffectWrite(write, synth);
        return;
    }
    // A copy: a setter may lead the engine to change the list.
    const std::vector<corvane::Zone*> selected(zones.begin(), zones.end());
    // The zones go over as a begin and end pointer. The range may be empty, and the call is still
    // made because an instrument write does not depend on a selection.
    kiv::ApplyEngineWrite(write, synth, selected.data(), selected.data() + selected.size());
}

void updateNoteToNameMap(NoteToNameMap& map, const SynthList& synths, const std::vector<int>& padNotes)
{
    // Cleared before the check, so without a synth the pads lose their old names.
    map.clear();
    if (synths.empty() || !synths.front())
        return;
    for (int note : padNotes) {
        corvane::Zone* zone = nullptr;
        bool resonator = false;
        // A note that no zone answers is skipped and, after the clear above, stays without an
        // entry.
        if (!synths.front()->GetZoneForNote(note, &zone, resonator) || !zone)
            continue;
        if (auto* sample = dynamic_cast<corvane::SamplerZone*>(zone)) {
            std::string path;
            sample->GetFileName(path);
            // Here the map is given the whole path, unlike setName below, which is given a
            // finished name. If there is no sample data, the path is still empty.
            map.set(note, path);
        } else {
            // A zone without a sample shows the name it was given, if any.
            map.setName(note, zone->GetName());
        }
    }
}

bool UpdateSampleName(corvane::Zone* zone)
{
    // The cast gives null for a null zone as well as for a zone of another type, so one test
    // covers both.
    const auto* sample = dynamic_cast<const corvane::SamplerZone*>(zone);
    std::string path;
    if (!sample || !sample->GetFileName(path))
        return false;
    // Works on the local copy of the path; only the yes or no leaves this function.
    return FilePath2FileName(path);
}

float GetParameter(const ControlRecords& records, long index, const SynthList& synths,
                   const std::list<corvane::Zone*>& zones)
{
    // The index is checked as a long before it is narrowed to int, so a large value cannot wrap
    // round to a valid record.
    if (index < 0 || index >= kNumControls || !IsParamUsed(int(index)) || synths.empty())
        return 0.0f;
    const guiParam& r = records[std::size_t(index)];
    if (r.scope == Scope::kIgnored)
        return 0.0f;
    // Reads the engine's current value instead of the record's stored engineValue, then lets the
    // record convert it to the host's range.
    return hostValueOf(r, readEngineValue(r, synths, zones));
}

} // namespace kiveditor
