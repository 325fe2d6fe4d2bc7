#include "engine/model/Trigger.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

using namespace corvane;

namespace {

// Plays notes: each note-on advances the manager, then asks every member in
// turn (as the zones of the group would) and records the one that answers.
std::vector<int> Play(TriggerManager& manager, Trigger* trigger, const std::vector<int>& members,
                      int notes)
{
    std::vector<int> played;
    for (int n = 0; n < notes; ++n) {
        manager.Update();
        int answered = -1;
        for (int m : members)
            if (trigger->IsMemberActive(m, 60, true)) {
                EXPECT_EQ(answered, -1) << "two members answered one note";
                answered = m;
            }
        played.push_back(answered);
    }
    return played;
}

struct ModeCase {
    const char* name;
    unsigned int word;
    std::vector<int> expected;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class TriggerModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TriggerModes, StepsThroughMembersInOrder)
{
    const ModeCase& c = GetParam();
    TriggerManager manager;
    Trigger* t = nullptr;
    for (int m : {2, 3, 1})  // joining order does not matter
        t = manager.AddTrigger(c.word, 7, m);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Play(manager, t, {1, 2, 3}, int(c.expected.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TriggerModes,
    ::testing::Values(ModeCase{"up", 4, {1, 2, 3, 1, 2, 3, 1}},
                      ModeCase{"down", 8, {3, 2, 1, 3, 2, 1, 3}},
                      ModeCase{"pingpong", 16, {1, 2, 3, 2, 1, 2, 3, 2, 1}},
                      // bits outside 2-11 are dropped from the mode word
                      ModeCase{"up_with_other_bits", 0x1004 | 0x3, {1, 2, 3, 1}},
                      // a mode of several bits never advances
                      ModeCase{"unknown_mode", 12, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Trigger, PingPongWithTwoMembersAlternates)
{
    TriggerManager manager;
    manager.AddTrigger(16, 0, 5);
    Trigger* t = manager.AddTrigger(16, 0, 9);
    EXPECT_EQ(Play(manager, t, {5, 9}, 6), (std::vector<int>{5, 9, 5, 9, 5, 9}));
}

TEST(Trigger, UnaskedTriggerKeepsItsMember)
{
    TriggerManager manager;
    manager.AddTrigger(4, 1, 1);
    Trigger* t = manager.AddTrigger(4, 1, 2);
    manager.Update();
    manager.Update();  // nobody asked: no advance
    EXPECT_TRUE(t->IsMemberActive(1));
    EXPECT_FALSE(t->IsMemberActive(2));  // asking another member is no hit
    manager.Update();
    EXPECT_TRUE(t->IsMemberActive(2));
}

TEST(Trigger, RandomDrawsFollowTheDrawArithmeticAndNeverRepeat)
{
    const std::vector<int> members = {10, 20, 30, 40};
    TriggerManager manager;
    Trigger* t = nullptr;
    for (int m : members)
        t = manager.AddTrigger(32, 3, m);
    manager.Seed(12345);
    const std::vector<int> played = Play(manager, t, members, 400);

    // The same draws replayed: index trunc(r x 2^-31 x 4) - 1 in single
    // precision (0 when not positive); a repeat moves to the next larger.
    TriggerRandom replay(12345);
    int current = 40;  // random mode starts on the largest member
    std::vector<int> expected = {current};
    for (size_t n = 1; n < played.size(); ++n) {
        const float r = float(replay());
        int index = int(r * (1.0f / 2147483648.0f) * 4.0f) - 1;
        index = index < 0 ? 0 : index;
        const int drawn = members[size_t(index)];
        current = drawn != current ? drawn : members[(size_t(index) + 1) % members.size()];
        expected.push_back(current);
    }
    EXPECT_EQ(played, expected);

    std::set<int> seen;
    for (size_t n = 1; n < played.size(); ++n) {
        ASSERT_NE(played[n], played[n - 1]) << n;
        seen.insert(played[n]);
    }
    EXPECT_EQ(seen.size(), members.size());
}

TEST(Trigger, SingleMemberAlwaysAnswers)
{
    for (unsigned int mode : {4u, 8u, 16u, 32u}) {
        SCOPED_TRACE(mode);
        TriggerManager manager;
        Trigger* t = manager.AddTrigger(mode, 2, 6);
        EXPECT_EQ(Play(manager, t, {6}, 4), (std::vector<int>{6, 6, 6, 6}));
    }
}

TEST(TriggerManager, RefusesEmptyModesAndNegativeIds)
{
    TriggerManager manager;
    EXPECT_EQ(manager.AddTrigger(0x3 | 0x1000, 1, 1), nullptr);
    EXPECT_EQ(manager.AddTrigger(4, -1, 1), nullptr);
    EXPECT_EQ(manager.AddTrigger(4, 1, -1), nullptr);
    EXPECT_TRUE(manager.triggers.empty());
    EXPECT_FALSE(manager.RemoveTrigger(1, 1));
}

TEST(TriggerManager, MembershipCountsAndRemovalResets)
{
    TriggerManager manager;
    Trigger* t = manager.AddTrigger(4, 5, 1);
    EXPECT_EQ(manager.AddTrigger(8, 5, 1), t) << "same group, same trigger";
    EXPECT_EQ(t->mode, 4u) << "an existing trigger keeps its mode";
    manager.AddTrigger(4, 5, 2);
    manager.AddTrigger(4, 5, 3);

    EXPECT_EQ(Play(manager, t, {1, 2, 3}, 2), (std::vector<int>{1, 2}));
    EXPECT_TRUE(manager.RemoveTrigger(5, 1));  // one of two uses
    EXPECT_EQ(t->members.count(1), 1u);
    EXPECT_EQ(t->currentMember, 1) << "removal resets to the smallest";
    EXPECT_FALSE(t->hit);

    EXPECT_TRUE(manager.RemoveTrigger(5, 1));
    EXPECT_EQ(t->members.count(1), 0u);
    EXPECT_EQ(t->currentMember, 2);
    EXPECT_TRUE(manager.RemoveTrigger(5, 99)) << "not a member: ignored";
    EXPECT_TRUE(manager.RemoveTrigger(5, 2));
    EXPECT_TRUE(manager.RemoveTrigger(5, 3));
    EXPECT_TRUE(manager.triggers.empty()) << "last member gone, trigger deleted";
}

TEST(TriggerManager, DownModeResetsToTheLargestAndRecoversFromALostMember)
{
    TriggerManager manager;
    Trigger* t = nullptr;
    for (int m : {1, 2, 3})
        t = manager.AddTrigger(8, 0, m);
    EXPECT_EQ(t->currentMember, 3);
    // A current member that has gone (set by hand; removal would reset).
    t->currentMember = 7;
    t->hit = true;
    manager.Update();
    EXPECT_EQ(t->currentMember, 3);
}

// A zone taken out of its instrument on the audio thread leaves its group
// as Leave does (the turns go on among the others, from the start), but
// what it frees waits in the parking for the UI thread; the last member
// takes the trigger along (the leak checker sees the parking free both).
TEST(TriggerLinks, LeavingParkedTakesTheMemberOutAndParksWhatItFrees)
{
    TriggerManager manager;
    TriggerLink links[3];
    for (int m = 0; m < 3; ++m) {
        links[m].Attach(&manager);
        ASSERT_NE(links[m].Join(4, 7, m), nullptr);
    }
    Trigger* t = links[0].GetTrigger();
    EXPECT_EQ(Play(manager, t, {0, 1, 2}, 2), (std::vector<int>{0, 1}));

    TriggerParking first;
    links[1].LeaveParked(first);
    EXPECT_EQ(links[1].GetTrigger(), nullptr);
    EXPECT_EQ(links[1].GetManager(), &manager);
    EXPECT_EQ(t->members.count(1), 0u);
    EXPECT_FALSE(first.member.empty());
    EXPECT_TRUE(first.trigger.empty()) << "others are left in the group";
    EXPECT_EQ(Play(manager, t, {0, 1, 2}, 3), (std::vector<int>{0, 2, 0}));
    links[1].LeaveParked(first);  // not in the group any more: nothing
    EXPECT_EQ(t->members.size(), 2u);

    TriggerParking second, last;
    links[0].LeaveParked(second);
    EXPECT_EQ(Play(manager, t, {0, 1, 2}, 2), (std::vector<int>{2, 2}));
    links[2].LeaveParked(last);
    EXPECT_TRUE(manager.triggers.empty());
    EXPECT_FALSE(last.trigger.empty()) << "the trigger waits in the parking";
    EXPECT_EQ(last.trigger.mapped(), t);
    manager.Update();  // the manager no longer steps it
}

TEST(TriggerManager, ClearDeletesEveryTrigger)
{
    TriggerManager manager;
    manager.AddTrigger(4, 1, 1);
    manager.AddTrigger(16, 2, 1);
    manager.Clear();
    EXPECT_TRUE(manager.triggers.empty());
    manager.Update();
}

} // namespace
