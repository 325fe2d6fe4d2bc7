#include "gui/editor/SampleDrop.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"
#include "engine/sampler/SamplerSynth.h"
#include "engine/sampler/SamplerZone.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kiveditor {

std::string dropPath(const void* text, long length)
{
    if (!text || length <= 0)
        return {};
    const auto* bytes = static_cast<const char*>(text);
    const std::size_t n = std::size_t(std::min(length, kMaxDropPath));
    const void* zero = std::memchr(bytes, 0, n);
    return std::string(bytes, zero ? std::size_t(static_cast<const char*>(zero) - bytes) : n);
}

void setDroppedZoneParameters(corvane::SamplerZone& zone, int note, int lowKey, int highKey)
{
    const std::pair<int, double> settings[] = {
        {84, note}, {80, lowKey}, {81, highKey}, {82, 0}, {83, 127}, {85, 0},
        {87, 200},  {88, 0},      {8, 0.85},     {3, 0},  {5, 2.0},  {6, 0},
        {7, 2.0},   {53, 0},      {54, 0},       {61, 0}, {56, 0},   {58, 0},
        {59, 0},    {60, 0.2},    {26, 9},       {27, 19999}, {28, 0}, {36, 0},
        {35, 0},    {30, 0.1},    {32, 1.0},     {33, 50}, {34, 2.0},
    };
    for (const auto& [id, value] : settings)
        zone.SetParamValue(id, value);
    if (zone.GetParamValue(93) != 0.0 || zone.GetParamValue(94) > 4.0)
        zone.SetParamValue(95, 1.0);
}

bool deleteZone(const SynthList& synths, int note)
{
    corvane::Instrument* instrument = firstInstrument(synths);
    if (!instrument)
        return false;
    bool removed = false;
    for (corvane::Articulation* a : instrument->articulations)
        for (corvane::Layer* l : a->layers)
            for (corvane::Region* r : l->regions)
                for (auto it = r->zones.begin(); it != r->zones.end();) {
                    corvane::Zone* z = *it;
                    const int low = corvane::ParamToInt(z->GetParamValue(corvane::kZoneParamKeyLow));
                    const int high = corvane::ParamToInt(z->GetParamValue(corvane::kZoneParamKeyHigh));
                    if (low <= note && note <= high) {
                        it = r->zones.erase(it);
                        corvane::ReleaseZone(z);
                        removed = true;
                    } else {
                        ++it;
                    }
                }
    return removed;
}

bool doLoadSample(DropTarget& target, int note, int lowKey, int highKey, const std::string& path)
{
    if (path.empty())
        return false;
    target.selectedPad = -1;
    corvane::Region* region = target.current.region;
    auto* sampler = dynamic_cast<corvane::SamplerSynth*>(target.host.GetSamplerSynth());
    if (!region || !sampler)
        return false;

    // Everything about the new zone is settled before the instrument is
    // touched: a file that does not load leaves the pad as it was.
    std::unique_ptr<corvane::SamplerZone> zone = std::make_unique<corvane::SamplerZone>();
    zone->SetName("Zone_" + std::to_string(note));
    if (!sampler->LoadZoneSample(*zone, path))
        return false;
    zone->SetName(padSampleName(path));
    zone->sample.Reset();
    setDroppedZoneParameters(*zone, note, lowKey, highKey);

    // A dropped zone is in no round-robin group: joining the manager
    // changes nothing the audio thread reads.
    zone->SetTriggerManager(sampler->triggerManager.get());
    // The audio thread swaps it in for the note's zones at a block start.
    if (!target.host.ReplaceZonesOfNote(note, region, zone.get()))
        return false;
    zone.release();  // the region's reference keeps it
    target.names.set(note, path);
    return true;
}

bool LoadSampleAndUpdateOnDrop(DropTarget& target, int note, const std::string& path)
{
    if (target.synths.empty())
        return false;
    corvane::Instrument* instrument = firstInstrument(target.synths);
    if (!instrument)
        return false;
    target.current = setArtLayerRegion(target.synths);
    if (!target.current.articulation || !target.current.layer || !target.current.region)
        return false;
    const bool loaded = doLoadSample(target, note, note, note, path);
    // Rebuilt whatever happened, so that the lists never point at a zone
    // the drop took away; or, while the audio thread has still to make the
    // swap, by the host's call once it has.
    if (target.host.ZonesSettled())
        BuildZoneList(target.synths, target.lists);
    return loaded;
}

bool DropSampleOnPad(DropTarget& target, int pad, const std::string& path)
{
    const int note = target.host.GetPadNote(pad);
    if (note < 0)
        return false;
    return LoadSampleAndUpdateOnDrop(target, note, path);
}

} // namespace kiveditor
