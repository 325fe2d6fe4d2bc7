// Round-robin triggers: zones that share a trigger group take turns answering
// notes. Each synth owns one TriggerManager holding one Trigger per group; the
// manager advances every trigger once per note-on, and zones ask their
// trigger whether they are its current member.
//
// Modes: 4 up, 8 down, 16 ping-pong, 32 random (never the same member twice
// in a row); any other value never advances.
//
// Threads: audio thread (note handling), or the UI thread while rendering is
// held off (zones joining and leaving as they are read or edited). No locks;
// the random draw uses the manager's own generator, not the C library's
// locked one.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace corvane {

// The generator behind the random mode: draws in 0..2^31-2, as rand() would
// give them, so the member choice follows the same arithmetic.
using TriggerRandom = std::minstd_rand;

class Trigger {
public:
    enum Mode : uint32_t { kUp = 4, kDown = 8, kPingPong = 16, kRandom = 32 };

    Trigger(int groupID, uint32_t mode);

    // Whether member is the current one; asking for the current member marks
    // the trigger as used, so it advances at the next note-on. With no
    // current member yet, the smallest becomes current.
    bool IsMemberActive(int member, int unusedKey = 0, bool unusedNoteOn = true);

    // A zone joins (again) or leaves once; both reset the rotation.
    void addGroupMember(int member);
    void removeGroupMember(int member);
    // Steps to the next member when the current one was used.
    void updateActive(TriggerRandom& random);

    int32_t groupID;
    std::map<int, unsigned int> members;  // member id -> use count
    uint32_t mode;
    bool hit = false;           // the current member was asked for since the last advance
    int32_t currentMember = -1;
    bool directionUp = true;    // ping-pong only

private:
    friend class TriggerLink;
    void Reset();
    int Smallest() const { return members.begin()->first; }
    int Largest() const { return members.rbegin()->first; }
    // The next larger member after current, wrapping to the smallest.
    int NextUpWrapping(int current) const;
};

class TriggerManager;

// What a zone leaving its round-robin group on the audio thread takes out of
// the manager without freeing it there: the member's map node when its last
// use went, and the group's trigger (with its map node) when its last member
// went. The UI thread frees both by destroying the parking.
struct TriggerParking {
    TriggerParking() = default;
    TriggerParking(const TriggerParking&) = delete;
    TriggerParking& operator=(const TriggerParking&) = delete;
    TriggerParking(TriggerParking&&) = default;
    // UI thread: frees what was parked.
    ~TriggerParking();

    std::map<int, unsigned int>::node_type member;
    std::map<int, Trigger*>::node_type trigger;  // owns its Trigger once parked
};

// A zone's membership of one round-robin group in one synth's manager. Zone
// kinds hold one instead of a bare Trigger*: it leaves the old manager's
// trigger when the zone is given another manager, and its manager cuts it
// loose when it deletes the trigger or dies, so a zone never points into a
// manager or trigger that is gone (an instrument can outlive the synth
// whose manager it was given).
//
// Threads: as TriggerManager.
class TriggerLink {
public:
    TriggerLink() = default;
    // A copy starts unlinked: a copied zone joins on its own.
    TriggerLink(const TriggerLink&) {}
    TriggerLink& operator=(const TriggerLink&) = delete;
    ~TriggerLink();

    // Moves to manager (null: none), leaving the trigger of the previous
    // one. Joins nothing by itself.
    void Attach(TriggerManager* manager);
    // Leaves any trigger and joins the manager's trigger of group as member
    // (TriggerManager::AddTrigger rules: nothing without a manager, a mode
    // bit, or with a negative group or member). The trigger, or null.
    Trigger* Join(unsigned int word, int group, int member);
    // Leaves the trigger (one use of the member); keeps the manager.
    void Leave();
    // Audio thread, for a zone taken out of its instrument: leaves the
    // trigger as Leave does, but moves the map nodes and a trigger left
    // without members into parked instead of freeing them (no allocation,
    // no free). The manager's list of links is not touched.
    void LeaveParked(TriggerParking& parked);

    TriggerManager* GetManager() const { return manager_; }
    Trigger* GetTrigger() const { return trigger_; }

private:
    friend class TriggerManager;
    TriggerManager* manager_ = nullptr;
    Trigger* trigger_ = nullptr;
    int32_t group_ = -1;
    int32_t member_ = -1;
};

// Whether a note event passes a zone's trigger: its type (0 note-on, 1 release
// with a velocity above 0, 2 note-on rendered late; any other type never
// passes) and, when the zone takes part in round robin (mode bit 4 or above
// in triggerWord), its turn in the link's group for this key.
// Audio thread (note handling).
bool PassesTrigger(int64_t triggerType, const TriggerLink& link, uint32_t triggerWord,
                   int32_t triggerMember, int key, int velocity, bool noteOn);

// Whether a zone of this trigger type sounds at a note-on (0 note-on, 2
// note-on rendered late), its round-robin turn aside.
constexpr bool TypeAnswersNoteOn(int64_t triggerType) { return triggerType == 0 || triggerType == 2; }

// The editor's round-robin mode of a trigger word: 1 up, 2 down, 3
// ping-pong, 4 random, 0 none (the lowest mode bit set decides).
constexpr double RoundRobinModeOf(uint32_t triggerWord)
{
    return (triggerWord & Trigger::kUp)         ? 1.0
           : (triggerWord & Trigger::kDown)     ? 2.0
           : (triggerWord & Trigger::kPingPong) ? 3.0
           : (triggerWord & Trigger::kRandom)   ? 4.0
                                                : 0.0;
}

class TriggerManager {
public:
    TriggerManager() = default;
    TriggerManager(const TriggerManager&) = delete;
    TriggerManager& operator=(const TriggerManager&) = delete;
    // Cuts every link loose, then deletes the triggers.
    ~TriggerManager();

    // Adds member to group's trigger, creating the trigger with the mode
    // word & 0xffc when the group has none yet (an existing trigger keeps its
    // mode). Null, and nothing created, when the mode bits are 0 or group or
    // member is negative. Zones keep the returned pointer.
    Trigger* AddTrigger(unsigned int word, int group, int member);
    // Removes one use of member; deletes the trigger when its last member
    // leaves (links still holding it drop it). False when the group has no
    // trigger.
    bool RemoveTrigger(int group, int member);
    // Audio thread, on every note-on: advances every trigger in group order.
    void Update();
    // Deletes every trigger; links keep the manager but lose their trigger.
    void Clear();

    // Restarts the random sequence (tests and reproducible renders).
    void Seed(unsigned int seed) { random_.seed(seed); }

    std::map<int, Trigger*> triggers;  // owned

private:
    friend class TriggerLink;
    // Links hold no trigger of group any more.
    void DropTrigger(const Trigger* trigger);

    TriggerRandom random_;
    std::vector<TriggerLink*> links_;  // zones attached to this manager
};

} // namespace corvane
