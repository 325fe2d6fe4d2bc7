/*
 * Keeps an instrument's articulation tree, group selection and stored effect settings in step with
 * notes, parameters and the stream. On each note UpdateActiveArticulation collects the matching
 * groups in a scratch set and then replaces, keeps or restores activeGroups, with latchedGroups
 * and savedGroups as its memory between notes. Groups enter through StoreGroup, which also
 * enlarges the sets' storage, so note handling has room without allocating. Serialize reads
 * children in the order they were written and holds effect records back until the articulations
 * have read; ApplyEffectSettings then uses them up.
 */
#include "engine/model/Instrument.h"

#include "engine/io/ChildChunks.h"
#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/core/EngineErrors.h"
#include "engine/io/QRVFileTypes.h"

#include <climits>
#include <memory>
#include <string>

namespace corvane {

Instrument::Instrument(EffectsMixer* effects) : effectsMixer(effects) {}

Instrument::~Instrument()
{
    // The effect chain is only borrowed and is left alone here.
    for (Articulation* articulation : articulations)
        delete articulation;
    for (auto& [id, group] : performanceGroups)
        delete group;
}

bool Instrument::SetParamValue(int id, double value)
{
    switch (id) {
    // The value is stored before the flag is raised, so a thread that sees the flag also sees the
    // new value. An input of 50 gives a volume of 0.5, and a pan input of -100 gives -0.5.
    case kParamVolume:
        volume.store(value / 100.0);
        changed.store(true);
        break;
    case kParamPan:
        pan.store(value / 200.0);
        changed.store(true);
        break;
    default:
        for (Articulation* articulation : articulations)
            articulation->SetParamValue(id, value);
        break;
    }
    return true;
}

double Instrument::GetParamValue(int id) const
{
    switch (id) {
    case kParamVolume: return volume.load() * 100.0;
    case kParamPan: return pan.load() * 200.0;
    default: return 0.0;
    }
}

void Instrument::SetTimeInfo(const double& tempo)
{
    for (LFOParams& params : lfoParams)
        params.tempo = tempo;
    for (Articulation* articulation : articulations)
        articulation->SetTimeInfo(tempo);
}

void Instrument::StartLFO(const ControlClockSource* owner)
{
    for (int i = 0; i < kNumLFOs; ++i)
        lfos[size_t(i)].Start(owner, &lfoParams[size_t(i)]);
}

// Group ids are unique and a group enters the dependent list at most once per note, so room for
// one entry per group is enough.
void Instrument::ReserveGroupSets()
{
    const size_t n = performanceGroups.size();
    activeGroups.Reserve(n);
    latchedGroups.Reserve(n);
    savedGroups.Reserve(n);
    scratchActive_.Reserve(n);
    scratchDependent_.reserve(n);
}

void Instrument::StoreGroup(PerformanceGroup* group)
{
    const int id = group->groupID;
    auto found = performanceGroups.find(id);
    if (found != performanceGroups.end()) {
        // The old group is freed and its id leaves the active set, because the replacement need
        // not be a default group. A caller that wants it active inserts the id afterwards.
        delete found->second;
        found->second = group;
        activeGroups.erase(id);
    } else {
        performanceGroups.emplace(id, group);
    }
    ReserveGroupSets();
}

PerformanceGroup* Instrument::AddPerformanceGroup()
{
    int id = 0;
    if (!performanceGroups.empty()) {
        // The map is sorted by id, so its last key is the largest. Groups 0, 1 and 7 lead to 8;
        // gaps are not filled. INT_MAX has no successor, and adding 1 would overflow.
        const int largest = performanceGroups.rbegin()->first;
        if (largest == INT_MAX)
            return nullptr;
        id = largest + 1;
    }
    auto group = std::make_unique<PerformanceGroup>();
    group->groupID = id;
    group->parentGroupID = -1;
    group->isDefault = true;
    group->minimum = 0.0;
    group->maximum = 0.0;
    group->type = 0;
    group->source = -1;
    group->name = "Articulation Group " + std::to_string(id);
    PerformanceGroup* made = group.release();
    StoreGroup(made);
    return made;
}

// Visits the groups in id order, gathers those that match, then settles the active set. Some paths
// return before activeGroups is touched, which leaves the current selection in force.
bool Instrument::UpdateActiveArticulation(int key, int velocity, bool noteOn,
                                          const ChannelControls* channel)
{
    bool result = false;
    bool hasDefault = false;
    int defaultGroup = -1;
    bool momentarySeen = false;
    bool restore = false;
    GroupSet& matched = scratchActive_;
    matched.clear();
    scratchDependent_.clear();

    for (auto& [id, group] : performanceGroups) {
        // With several default groups, the one with the highest id is the fallback.
        if (group->isDefault) {
            hasDefault = true;
            defaultGroup = id;
        }
        bool keySwitch = false;
        if (!group->CheckGroup(key, velocity, noteOn, channel, keySwitch))
            continue;
        if (keySwitch)
            result = true;
        if (group->type == PerformanceGroup::kLatched) {
            // Releasing a latched switch only removes it from the held set. The return skips the
            // update of activeGroups, so the selection outlasts the key.
            if (!noteOn) {
                latchedGroups.erase(id);
                return true;
            }
            // Latched switches held together combine: with group 3 still held, pressing the switch
            // of group 5 selects both.
            latchedGroups.insert(id);
            matched.assign(latchedGroups);
            continue;
        }
        if (group->type == PerformanceGroup::kMomentary) {
            // A momentary release does not match anything itself; it only asks for the saved
            // selection, if there is one.
            if (!noteOn) {
                if (!savedGroups.empty())
                    restore = true;
                continue;
            }
            momentarySeen = true;
        }
        // A parent can have a higher id than its dependent, so the parent test waits until the
        // loop has visited every group.
        if (group->parentGroupID != -1)
            scratchDependent_.push_back(group);
        else
            matched.insert(id);
    }

    for (PerformanceGroup* group : scratchDependent_)
        if (matched.contains(group->parentGroupID))
            matched.insert(group->groupID);

    // Restoring overrides whatever else matched on this release. If group 4 replaced {0}, its
    // release brings {0} back; clearing the saved set makes a second evaluation of the same
    // release restore nothing.
    if (restore) {
        activeGroups.assign(savedGroups);
        savedGroups.clear();
        return result;
    }
    // A note that matches no group keeps the current selection. The default group steps in only
    // when nothing is active yet.
    if (matched.empty()) {
        if (!activeGroups.empty() || !hasDefault)
            return result;
        activeGroups.clear();
        activeGroups.insert(defaultGroup);
        return result;
    }
    // A set that the switch does not change is not saved over the one to
    // restore: both synths evaluate each note of an instrument they share,
    // and the second must not save what the first has just switched to.
    if (momentarySeen && !(activeGroups == matched))
        savedGroups.assign(activeGroups);
    activeGroups.assign(matched);
    return result;
}

void Instrument::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::INST_CHUNK;
    chunkVersion = CHUNK_VERSION;

    // Counts and values as written; a reader overwrites what its version has.
    unsigned int articulationCount = write ? static_cast<unsigned int>(articulations.size()) : 0;
    unsigned int lfoCount = write ? kNumLFOs : 0;
    // Volume and pan go through locals and reach the atomics only after the chunk has closed, so a
    // failure in the header leaves them unchanged.
    double volumeValue = volume.load();
    double panValue = pan.load();
    unsigned int groupCount = write ? static_cast<unsigned int>(performanceGroups.size()) : 0;
    unsigned int effectCount =
        write && effectsMixer ? static_cast<unsigned int>(effectsMixer->GetNumEffects()) : 0;

    beginSerialization(stream, &fourcc, write);
    const int32_t version = chunkVersion;
    ioString(stream, name, write);
    ioData(stream, articulationCount, write);
    ioData(stream, lfoCount, write);
    if (version >= 1) {
        // A number that is none reads as the default: full volume, centre.
        ioFinite(stream, volumeValue, 1.0, write);
        ioFinite(stream, panValue, 0.0, write);
    }
    if (version >= 2)
        ioData(stream, groupCount, write);
    if (version >= 3)
        ioData(stream, effectCount, write);
    endSerialization(stream, write);

    if (write) {
        // The reader expects this same order: LFOs, groups, effects, articulations.
        for (LFOParams& params : lfoParams)
            params.Serialize(stream, true);
        for (auto& [id, group] : performanceGroups)
            group->Serialize(stream, true);
        for (unsigned int i = 0; i < effectCount; ++i)
            effectsMixer->GetEffect(int(i))->Serialize(stream, true);
        for (Articulation* articulation : articulations)
            articulation->Serialize(stream, true);
        return;
    }

    volume.store(volumeValue);
    pan.store(panValue);
    // The sum is formed in 64 bits because four 32-bit counts could wrap to a small number and
    // pass the check.
    CheckChildCount(stream, uint64_t(articulationCount) + lfoCount + groupCount + effectCount);

    for (unsigned int i = 0; i < lfoCount; ++i) {
        if (i < unsigned(kNumLFOs)) {
            lfoParams[i].Serialize(stream, false);
        } else {
            // The instrument has four LFOs; further records are read past.
            LFOParams dropped;
            dropped.Serialize(stream, false);
        }
    }

    for (unsigned int i = 0; i < groupCount; ++i) {
        auto group = std::make_unique<PerformanceGroup>();
        group->Serialize(stream, false);
        PerformanceGroup* stored = group.release();
        // StoreGroup takes ownership and must run before the insert below: it makes room in the
        // sets and, for a repeated id, erases the old entry from activeGroups.
        StoreGroup(stored);
        if (stored->isDefault)
            activeGroups.insert(stored->groupID);
    }

    // The records are stand-alone Effect objects that carry id, state and enabled flag; they are
    // not part of the chain.
    std::vector<std::unique_ptr<Effect>> effectRecords;
    for (unsigned int i = 0; i < effectCount; ++i) {
        effectRecords.push_back(std::make_unique<Effect>());
        effectRecords.back()->Serialize(stream, false);
    }

    ReadChildren(articulations, stream, articulationCount);

    // The whole tree has read: now the effect chain may take the settings.
    readEffects_ = std::move(effectRecords);
    // A version 3 file with no effect records still counts as having the section, so it switches
    // the whole chain off. An older file leaves the chain untouched.
    effectSectionRead_ = version >= 3;
    ApplyEffectSettings();
}

void Instrument::ApplyEffectSettings()
{
    // Without a chain the records stay stored, so a call after SetEffectsMixer can still apply
    // them.
    if (!effectSectionRead_ || !effectsMixer)
        return;
    effectsMixer->EnableAllEffects(false);
    for (const auto& record : readEffects_) {
        const std::vector<unsigned char>& state = record->GetStoredState();
        for (int i = 0; i < effectsMixer->GetNumEffects(); ++i) {
            Effect* effect = effectsMixer->GetEffect(i);
            // The search goes on after a match, so each effect with this id gets the settings. If
            // two records share an id, the later one has the last word.
            if (!effect || effect->GetID() != record->GetID())
                continue;
            // An empty state leaves the effect's present settings in place; only the enabled flag
            // is applied.
            if (!state.empty())
                effect->SetState(static_cast<unsigned int>(state.size()), state.data());
            effect->SetEnabled(record->GetEnabled());
        }
    }
    // Using up the records makes a repeated call do nothing, so later changes to the chain are not
    // overwritten.
    readEffects_.clear();
    effectSectionRead_ = false;
}

} // namespace corvane
