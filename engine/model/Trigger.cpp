/*
 * Gives zones that share a group their turns. A link joins through AddTrigger, which counts the
 * member in the group's trigger and restarts the rotation. PassesTrigger then asks IsMemberActive,
 * which compares the member with the current one and sets hit; Update later moves on just the
 * triggers whose hit is set. The manager owns the triggers and links hold plain pointers, so
 * RemoveTrigger, Clear and the destructor null those pointers before they delete.
 */
#include "engine/model/Trigger.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace corvane {

Trigger::Trigger(int group, uint32_t m) : groupID(group), mode(m) {}

bool Trigger::IsMemberActive(int member, int, bool)
{
    // Reset leaves -1 when mode is not exactly one of the four values. Mode 12, for instance,
    // equals neither kUp nor kDown, so the smallest member is picked here and then stays, as
    // updateActive has no case for 12.
    if (currentMember == -1 && !members.empty())
        currentMember = Smallest();
    if (member != currentMember)
        return false;
    hit = true;
    return true;
}

void Trigger::addGroupMember(int member)
{
    // A missing count starts at 0, so the first join gives 1. A member that joined twice needs two
    // removals to go.
    ++members[member];
    Reset();
}

void Trigger::removeGroupMember(int member)
{
    const auto it = members.find(member);
    if (it != members.end() && --it->second == 0)
        members.erase(it);
    Reset();
}

void Trigger::Reset()
{
    currentMember = -1;
    hit = false;
    directionUp = true;
    if (members.empty())
        return;
    if (mode == kUp || mode == kPingPong)
        currentMember = Smallest();
    else if (mode == kDown || mode == kRandom)
        currentMember = Largest();
}

int Trigger::NextUpWrapping(int current) const
{
    const auto next = members.upper_bound(current);
    return next == members.end() ? Smallest() : next->first;
}

void Trigger::updateActive(TriggerRandom& random)
{
    if (!hit)
        return;
    hit = false;
    // A lone member keeps its turn. Past this point there are at least two members, which the
    // ping-pong steps off either end and the random repeat rule depend on.
    if (members.size() <= 1)
        return;

    switch (mode) {
    case kUp:
        currentMember = NextUpWrapping(currentMember);
        break;
    case kDown: {
        if (!members.count(currentMember)) {
            currentMember = Largest();
            break;
        }
        const auto it = members.find(currentMember);
        currentMember = it == members.begin() ? Largest() : std::prev(it)->first;
        break;
    }
    case kPingPong:
        if (directionUp) {
            const auto next = members.upper_bound(currentMember);
            if (next != members.end()) {
                currentMember = next->first;
            } else {
                directionUp = false;
                // The turn goes to the neighbour, so an end member is not played twice running:
                // members 1, 2, 3 give 1, 2, 3, 2, 1, 2.
                currentMember = std::next(members.rbegin())->first;  // second largest
            }
        } else {
            const auto below = members.lower_bound(currentMember);
            if (below != members.begin()) {
                currentMember = std::prev(below)->first;
            } else {
                directionUp = true;
                currentMember = std::next(members.begin())->first;  // second smallest
            }
        }
        break;
    case kRandom: {
        // r x 2^-31 x count - 1 in single precision; index 0 when that is <= 0.
        const float r = float(random());
        const int count = int(members.size());
        // With four members a draw of 2^30 gives 0.5 x 4 - 1 = 1, the second smallest member. The
        // highest draws round up to 2^31 as a float, which gives count - 1.
        int n = int(r * (1.0f / 2147483648.0f) * float(count)) - 1;
        if (n < 0)
            n = 0;
        if (n >= count)
            n = count - 1;
        const int drawn = std::next(members.begin(), n)->first;
        // A repeat moves up instead: with members 0, 1, 2 and current 2, drawing 2 gives 0.
        currentMember = drawn != currentMember ? drawn : NextUpWrapping(currentMember);
        break;
    }
    default:
        break;
    }
}

Trigger* TriggerManager::AddTrigger(unsigned int word, int group, int member)
{
    // Word 7 gives mode 4; word 3 gives 0 and joins nothing.
    const uint32_t mode = word & 0xffcu;
    if (mode == 0 || group < 0 || member < 0)
        return nullptr;
    const auto it = triggers.find(group);
    if (it != triggers.end()) {
        it->second->addGroupMember(member);
        return it->second;
    }
    // The unique_ptr keeps the trigger until the map holds it, so an exception from either
    // insertion frees it.
    auto trigger = std::make_unique<Trigger>(group, mode);
    trigger->addGroupMember(member);
    triggers.emplace(group, trigger.get());
    return trigger.release();
}

bool TriggerManager::RemoveTrigger(int group, int member)
{
    const auto it = triggers.find(group);
    if (it == triggers.end())
        return false;
    Trigger* trigger = it->second;
    trigger->removeGroupMember(member);
    if (trigger->members.empty()) {
        DropTrigger(trigger);
        delete trigger;
        triggers.erase(it);
    }
    return true;
}

void TriggerManager::DropTrigger(const Trigger* trigger)
{
    for (TriggerLink* link : links_)
        if (link->trigger_ == trigger)
            link->trigger_ = nullptr;
}

TriggerManager::~TriggerManager()
{
    for (TriggerLink* link : links_) {
        link->trigger_ = nullptr;
        link->manager_ = nullptr;
    }
    // With the list empty, Clear has just the triggers left to delete. A link destroyed later
    // finds a null manager_ and does not reach into this object.
    links_.clear();
    Clear();
}

void TriggerManager::Update()
{
    for (auto& [group, trigger] : triggers)
        trigger->updateActive(random_);
}

void TriggerManager::Clear()
{
    for (TriggerLink* link : links_)
        link->trigger_ = nullptr;
    for (auto& [group, trigger] : triggers)
        delete trigger;
    triggers.clear();
}

TriggerLink::~TriggerLink() { Attach(nullptr); }

void TriggerLink::Attach(TriggerManager* manager)
{
    if (manager == manager_)
        return;
    // Must come before manager_ changes, because Leave removes the member through the old manager.
    Leave();
    if (manager_)
        std::erase(manager_->links_, this);
    manager_ = manager;
    if (manager_)
        manager_->links_.push_back(this);
}

Trigger* TriggerLink::Join(unsigned int word, int group, int member)
{
    Leave();
    if (!manager_)
        return nullptr;
    trigger_ = manager_->AddTrigger(word, group, member);
    group_ = group;
    member_ = member;
    return trigger_;
}

TriggerParking::~TriggerParking()
{
    if (!trigger.empty())
        delete trigger.mapped();
}

void TriggerLink::LeaveParked(TriggerParking& parked)
{
    if (!trigger_ || !manager_)
        return;
    Trigger* trigger = trigger_;
    trigger_ = nullptr;
    const auto it = manager_->triggers.find(group_);
    if (it == manager_->triggers.end() || it->second != trigger)
        return;
    const auto member = trigger->members.find(member_);
    // extract unlinks the node without freeing it, and parked takes it over. A count of 2 only
    // drops to 1 and parks nothing.
    if (member != trigger->members.end() && --member->second == 0)
        parked.member = trigger->members.extract(member);
    trigger->Reset();
    if (trigger->members.empty())
        parked.trigger = manager_->triggers.extract(it);
}

void TriggerLink::Leave()
{
    if (!trigger_ || !manager_)
        return;
    // Cleared first, since RemoveTrigger may delete the trigger.
    trigger_ = nullptr;
    manager_->RemoveTrigger(group_, member_);
}

bool PassesTrigger(int64_t triggerType, const TriggerLink& link, uint32_t triggerWord,
                   int32_t triggerMember, int key, int velocity, bool noteOn)
{
    // The type is checked before the trigger because IsMemberActive sets hit: an event refused
    // here must not use up the zone's turn.
    switch (triggerType) {
    case 0:  // note-on
    case 2:  // note-on, rendered late
        if (!noteOn)
            return false;
        break;
    case 1:  // release
        if (noteOn || velocity <= 0)
            return false;
        break;
    default: return false;
    }
    Trigger* trigger = link.GetTrigger();
    if (!trigger || triggerWord < 4)
        return true;
    return trigger->IsMemberActive(triggerMember, key);
}

} // namespace corvane
