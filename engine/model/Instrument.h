// An instrument: the root of the tree Instrument > Articulation > Layer >
// Region > Zone, with four instrument-wide LFOs, master volume and pan, the
// articulation groups that switch articulations on and off, and a pointer to
// the engine's effect chain whose settings it stores.
//
// Persisted as "INST" followed by its LFO settings ("LFOS"), its groups
// ("PERF"), the effect settings ("EFFX") and the articulation subtrees.
// Reading the effect settings switches the chain's effects off and applies
// each stored record's state and enabled flag to the effects of the same id;
// the chain itself is not rebuilt. That happens only once the whole tree has
// read, so a damaged file leaves the chain as it was.
//
// Threads: built, read, written and edited on the UI (loading) thread while
// the shell keeps structural changes away from rendering. SetParamValue for
// volume and pan may run while audio runs (the values and the changed flag
// are atomic). UpdateActiveArticulation, StartLFO and SetTimeInfo run on the
// audio thread and never allocate (the group sets keep room for every group).
#pragma once

#include "engine/model/Articulation.h"
#include "engine/effects/Effect.h"
#include "engine/modulation/LFO.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/io/Serializable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace corvane {

class EffectsMixer;
class ControlClockSource;
struct ChannelControls;

// A set of articulation-group ids kept sorted in storage reserved ahead, so
// the audio thread can change it without allocating.
class GroupSet {
public:
    void Reserve(size_t n) { ids.reserve(n); }
    bool contains(int id) const { return std::binary_search(ids.begin(), ids.end(), id); }
    size_t count(int id) const { return contains(id) ? 1 : 0; }
    void insert(int id)
    {
        auto at = std::lower_bound(ids.begin(), ids.end(), id);
        if (at == ids.end() || *at != id)
            ids.insert(at, id);
    }
    void erase(int id)
    {
        auto at = std::lower_bound(ids.begin(), ids.end(), id);
        if (at != ids.end() && *at == id)
            ids.erase(at);
    }
    // Copies within the reserved storage.
    void assign(const GroupSet& other) { ids.assign(other.ids.begin(), other.ids.end()); }
    void clear() { ids.clear(); }
    bool empty() const { return ids.empty(); }
    size_t size() const { return ids.size(); }
    std::vector<int>::const_iterator begin() const { return ids.begin(); }
    std::vector<int>::const_iterator end() const { return ids.end(); }
    bool operator==(const GroupSet&) const = default;

private:
    std::vector<int> ids;
};

class Instrument : public velmora::RefCount, public velmora::Identifier, public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 3;
    static constexpr int kNumLFOs = 4;
    static constexpr int kParamVolume = 101;
    static constexpr int kParamPan = 102;

    explicit Instrument(EffectsMixer* effects = nullptr);
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;
    // Deletes the articulations and the groups.
    ~Instrument() override;

    // 101 sets volume (value / 100), 102 pan (value / 200), both raising the
    // changed flag; any other id goes down the tree to every zone. Always
    // true.
    virtual bool SetParamValue(int id, double value);
    // 101 volume x 100, 102 pan x 200, else 0.
    double GetParamValue(int id) const;
    // Passes the host tempo to the tree and to the instrument's LFO settings.
    virtual void SetTimeInfo(const double& tempo);
    // Reads or writes "INST" and everything below it. Versions 0-2 read with
    // the defaults of what they lack; more than four LFO records are read
    // and dropped; a later group with an id already read replaces the
    // earlier one.
    void Serialize(std::iostream* stream, bool write) override;

    // Audio thread: restarts the four LFOs with their settings.
    void StartLFO(const ControlClockSource* owner);
    // UI thread: a new group with the next free id (largest + 1, or 0),
    // named "Articulation Group <id>", default set, source none. Null when
    // no id is left above the largest.
    PerformanceGroup* AddPerformanceGroup();
    // Audio thread: evaluates the articulation groups for a note; true when
    // the note was a key switch that must not sound.
    bool UpdateActiveArticulation(int key, int velocity, bool noteOn, const ChannelControls* channel);

    // UI thread: hands the effect settings of the last read to the effect
    // chain: its effects are switched off, then each stored record's state
    // and enabled flag go to every effect of the record's id. Serialize does
    // this once the whole tree has read; a reader that reads instruments
    // without a chain (so that a larger read can still fail without touching
    // it) sets the chain afterwards and calls this. Nothing without a chain
    // or without an effect section in the last read.
    void ApplyEffectSettings();

    EffectsMixer* GetEffectsMixer() const { return effectsMixer; }
    void SetEffectsMixer(EffectsMixer* effects) { effectsMixer = effects; }

    EffectsMixer* effectsMixer = nullptr;              // not owned
    std::list<Articulation*> articulations;           // owned
    std::atomic<double> volume{1.0};                   // linear gain
    std::atomic<double> pan{0.0};
    std::map<int, PerformanceGroup*> performanceGroups;  // owned, by group id
    std::array<LFO, kNumLFOs> lfos{};
    std::array<LFOParams, kNumLFOs> lfoParams{};
    std::atomic<bool> changed{true};                   // volume or pan set; the channel clears it
    GroupSet activeGroups;
    GroupSet latchedGroups;
    GroupSet savedGroups;
    // Audio thread: the engine control block in which the LFOs last
    // advanced. Several channels (of one synth or of both) can hold the
    // instrument; its LFOs advance once per block all the same.
    uint64_t lfoControlBlock = UINT64_MAX;

private:
    // Gives every group set room for every group, so the audio thread never
    // allocates in them.
    void ReserveGroupSets();
    // Puts a group read or made under its id, replacing (and freeing) one
    // already there.
    void StoreGroup(PerformanceGroup* group);

    std::vector<std::unique_ptr<Effect>> readEffects_;  // effect records of the last read
    bool effectSectionRead_ = false;
    GroupSet scratchActive_;
    std::vector<PerformanceGroup*> scratchDependent_;
};

// Every zone of kind Z in the instrument, in tree order (articulations,
// layers, regions, zones). UI thread or with rendering held off.
template <class Z> std::vector<Z*> ZonesOfKind(Instrument* instrument)
{
    std::vector<Z*> out;
    for (Articulation* a : instrument->articulations)
        for (Layer* l : a->layers)
            for (Region* r : l->regions)
                for (Zone* z : r->zones)
                    if (auto* kind = dynamic_cast<Z*>(z))
                        out.push_back(kind);
    return out;
}

} // namespace corvane
