// Zone parameter ids that more than one reader shares (the host parameter
// table, the sample zone, the resonator zone and its sample layers), and the
// table mechanism both zone kinds drive their numbered parameters with: an
// entry per id naming the field it reads and writes and its conversion.
//
// Threads: the tables are constant; reads and writes of the fields happen
// where the zone's own parameter calls happen (UI thread).
#pragma once

#include "engine/model/Zone.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

namespace corvane {

namespace ZoneParamId {
// Amplitude envelope.
constexpr int kAmpAttack = 3;
constexpr int kAmpDecay = 5;
// Filter and its envelope.
constexpr int kFilterType = 26;
constexpr int kFilterFrequency = 27;
constexpr int kFilterResonance = 28;
constexpr int kFilterAttack = 30;
constexpr int kFilterDecay = 32;
constexpr int kFilterSustain = 33;
constexpr int kFilterRelease = 34;
constexpr int kFilterEnvAmount = 35;
// Tuning and the pitch envelope.
constexpr int kFineTune = 54;
constexpr int kPitchDecay = 58;
constexpr int kPitchEnvAmount = 61;
// Trigger and sample settings.
constexpr int kTriggerSetting = 79;
constexpr int kRootKey = 84;
constexpr int kSampleTune = 86;
constexpr int kSampleVolume = 87;
constexpr int kPan = 88;
constexpr int kLoopFlag = 95;
// Round robin.
constexpr int kTriggerType = 96;
constexpr int kRoundRobinMode = 97;
constexpr int kTriggerGroup = 98;
constexpr int kTriggerMember = 99;
} // namespace ZoneParamId

class LFOParams;

namespace ZoneParamTable {

// A field an id reads and writes; monostate for an id with no field.
using Field = std::variant<std::monostate, int32_t*, uint32_t*, float*, uint8_t*, long long*>;

// The field's value.
double Read(const Field& field);
// Stores a value: floats as given; integers truncated and saturated to the
// 32-bit range (a byte keeps the low eight bits of that; a 64-bit field
// saturates to its own range). NaN stores 0 in an integer field.
void Write(const Field& field, double value);

// An LFO's tempo-sync note value: kept as its sync factor; the dotted and
// plain note values (0.75, 1.5, 3) also lock its cycle restart to the beat.
void SetSyncNoteValue(LFOParams& lfo, double value);

template <typename Owner, typename Conv> struct Entry {
    int id;
    Field (*field)(Owner&);
    Conv conv;
};

// Whether the ids ascend (unique) within first..last.
template <typename E, std::size_t N>
constexpr bool IdsAscendWithin(const E (&entries)[N], int first, int last)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (entries[i].id < first || entries[i].id > last)
            return false;
        if (i > 0 && entries[i - 1].id >= entries[i].id)
            return false;
    }
    return true;
}

// The position of each id 0..Last in entries, -1 for none.
template <int Last, typename E, std::size_t N>
constexpr std::array<int, Last + 1> BuildIndex(const E (&entries)[N])
{
    std::array<int, Last + 1> index{};
    for (int& i : index)
        i = -1;
    for (std::size_t i = 0; i < N; ++i)
        index[std::size_t(entries[i].id)] = int(i);
    return index;
}

// The entry of id, or null.
template <typename E, std::size_t N, std::size_t M>
const E* Find(const E (&entries)[N], const std::array<int, M>& index, int id)
{
    if (id < 0 || std::size_t(id) >= M || index[std::size_t(id)] < 0)
        return nullptr;
    return &entries[index[std::size_t(id)]];
}

} // namespace ZoneParamTable

} // namespace corvane
