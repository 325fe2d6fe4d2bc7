/*
 * Holds the range test, parameter access and file format shared by zones, plus the registry that
 * turns a stream into the right kind of zone. ReadZone lets each registered factory make a zone
 * and has that zone read itself, rewinding when the chunk type does not fit, and ends with a plain
 * Zone. Parameter values arrive as doubles and pass through ParamToInt on their way into 32-bit
 * fields. The list of kinds is shared state behind one mutex and stays sorted by rank, which both
 * insertion and lookup order depend on.
 */
#include "engine/model/Zone.h"
#include "engine/model/ZoneParams.h"
#include "engine/modulation/LFO.h"

#include "engine/core/EngineErrors.h"
#include "engine/core/SharedField.h"
#include "engine/io/QRVFileTypes.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <mutex>
#include <type_traits>
#include <variant>

namespace corvane {

Zone::Zone(const Zone& other)
    : velmora::RefCount(other),
      velmora::Identifier(other),
      velmora::Serializable(),
      keyLow(other.keyLow),
      keyHigh(other.keyHigh),
      velocityLow(other.velocityLow),
      velocityHigh(other.velocityHigh),
      exclusiveGroup(other.exclusiveGroup),
      active(true)
{
}

Zone* Zone::Clone() const { return new Zone(*this); }

// Both ends of each range count, so 60 to 60 answers key 60 alone, and a low bound above the high
// one answers nothing.
bool Zone::CheckZone(int key, int velocity, bool /*noteOn*/)
{
    return keyLow <= key && key <= keyHigh && velocityLow <= velocity && velocity <= velocityHigh;
}

bool Zone::HoldsKey(int key) const
{
    return LoadShared(keyLow) <= key && key <= LoadShared(keyHigh);
}

// Does not go through CheckZone, whose overrides may mark a round-robin turn as taken. The bounds
// are loaded one by one, so a write in between can pair an old bound with a new one.
bool Zone::AnswersNoteOn(int key, int velocity) const
{
    return HoldsKey(key) && LoadShared(velocityLow) <= velocity && velocity <= LoadShared(velocityHigh);
}

double Zone::GetParamValue(int id)
{
    switch (id) {
    case kZoneParamKeyLow: return LoadShared(keyLow);
    case kZoneParamKeyHigh: return LoadShared(keyHigh);
    case kZoneParamVelocityLow: return LoadShared(velocityLow);
    case kZoneParamVelocityHigh: return LoadShared(velocityHigh);
    case kZoneParamExclusiveGroup: return LoadShared(exclusiveGroup);
    default: return 0.0;
    }
}

// The limits are tested before the cast because converting an out-of-range double or NaN to an
// integer is undefined. 63.9 gives 63, -0.5 gives 0 and 3e9 gives 2147483647.
int32_t ParamToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

bool Zone::SetParamValue(int id, double value)
{
    switch (id) {
    case kZoneParamKeyLow: StoreShared(keyLow, ParamToInt(value)); return true;
    case kZoneParamKeyHigh: StoreShared(keyHigh, ParamToInt(value)); return true;
    case kZoneParamVelocityLow: StoreShared(velocityLow, ParamToInt(value)); return true;
    case kZoneParamVelocityHigh: StoreShared(velocityHigh, ParamToInt(value)); return true;
    case kZoneParamExclusiveGroup: StoreShared(exclusiveGroup, ParamToInt(value)); return true;
    default: return false;
    }
}

void Zone::SetTimeInfo(const double& /*tempo*/) {}
double Zone::GetPFiltParam(int, int) { return 0.0; }
bool Zone::SetPFiltParam(int, int, double) { return false; }
void Zone::AddTransient(int, std::string, int) {}
void Zone::RemoveTransient(int, int) {}
void Zone::GetTransientSamplesPerFilter(const int&, std::vector<std::string>*) {}
float Zone::GetPortamento() { return 0.0f; }
bool Zone::IsActive() { return active; }
void Zone::Activate() { active = true; }
void Zone::Deactivate() { active = false; }

void Zone::Serialize(std::iostream* stream, bool write)
{
    // One routine serves both directions, so the order of the calls below is the chunk's layout;
    // moving one changes the file format.
    unsigned int fourcc = QRVFileTypes::ZONE_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    ioString(stream, name, write);
    ioData(stream, keyLow, write);
    ioData(stream, keyHigh, write);
    ioData(stream, velocityLow, write);
    ioData(stream, velocityHigh, write);
    ioData(stream, exclusiveGroup, write);
    endSerialization(stream, write);
}

void ReleaseZone(Zone* zone)
{
    if (!zone)
        return;
    // Zones start with count 0, so releasing one that was never referenced gives -1 and still
    // deletes it.
    if (--zone->refCount <= 0)
        delete zone;
}

namespace {

struct RegisteredKind {
    std::string name;
    int rank;
    ZoneKindRegistry::Factory make;
};

std::mutex& KindsMutex()
{
    static std::mutex m;
    return m;
}

std::vector<RegisteredKind>& Kinds()
{
    // Built on first use, so a registration made during static initialisation finds a ready list.
    // Callers hold KindsMutex while they use the reference.
    static std::vector<RegisteredKind> kinds;
    return kinds;
}

} // namespace

void ZoneKindRegistry::Register(const std::string& name, int rank, Factory make)
{
    std::lock_guard<std::mutex> lock(KindsMutex());
    auto& kinds = Kinds();
    // Removing the old entry first makes a second registration a replacement, and it moves behind
    // the others of its rank. With ranks 100 and 200 present, a new 100 goes between them.
    std::erase_if(kinds, [&](const RegisteredKind& k) { return k.name == name; });
    // Equal ranks keep their registration order.
    auto at = std::upper_bound(kinds.begin(), kinds.end(), rank,
                               [](int r, const RegisteredKind& k) { return r < k.rank; });
    kinds.insert(at, RegisteredKind{name, rank, std::move(make)});
}

void ZoneKindRegistry::Unregister(const std::string& name)
{
    std::lock_guard<std::mutex> lock(KindsMutex());
    std::erase_if(Kinds(), [&](const RegisteredKind& k) { return k.name == name; });
}

std::vector<std::string> ZoneKindRegistry::RegisteredNames()
{
    std::lock_guard<std::mutex> lock(KindsMutex());
    std::vector<std::string> names;
    for (const auto& k : Kinds())
        names.push_back(k.name);
    return names;
}

std::unique_ptr<Zone> ZoneKindRegistry::ReadZone(std::iostream* stream)
{
    // The factories are copied so that making and reading zones happens without the lock; a slow
    // read does not block registration, and a factory may itself use the registry.
    std::vector<Factory> makers;
    {
        std::lock_guard<std::mutex> lock(KindsMutex());
        for (const auto& k : Kinds())
            makers.push_back(k.make);
    }
    const std::streampos start = stream->tellg();
    if (start == std::streampos(-1))
        throw FileIOException(errorStringFileReadError);

    for (const auto& make : makers) {
        std::unique_ptr<Zone> zone = make();
        if (!zone)
            continue;
        try {
            zone->Serialize(stream, false);
            return zone;
        } catch (const QRVChunkTypeException&) {
            // The error state has to go first, since seekg does not move a stream whose fail bit
            // is set. Without the rewind the next kind would start in the middle of the chunk.
            stream->clear();
            stream->seekg(start);
            if (!stream->good())
                throw FileIOException(errorStringFileReadError);
        }
    }
    // Nothing is caught here, so a chunk that is no plain zone either ends in an exception for the
    // caller; the unique_ptr frees the zone.
    auto zone = std::make_unique<Zone>();
    zone->Serialize(stream, false);
    return zone;
}

// ZoneParamTable

double ZoneParamTable::Read(const Field& field)
{
    // An empty field (monostate) reads as 0, and Write ignores it.
    return std::visit(
        [](auto p) -> double {
            if constexpr (std::is_same_v<decltype(p), std::monostate>)
                return 0.0;
            else
                return double(LoadShared(*p));
        },
        field);
}

void ZoneParamTable::SetSyncNoteValue(LFOParams& lfo, double value)
{
    StoreShared(lfo.syncFactor, float(value));
    float restart = 1.0f;
    int32_t locked = 1;
    if (value == 0.75)
        restart = 0.25f;
    else if (value == 1.5)
        restart = 0.5f;
    else if (value == 3.0)
        restart = 1.0f;
    else
        locked = 0;
    StoreShared(lfo.retrigFactor, restart);
    StoreShared(lfo.retrigSync, locked);
}

void ZoneParamTable::Write(const Field& field, double value)
{
    std::visit(
        [value](auto p) {
            using T = decltype(p);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return;
            } else if constexpr (std::is_same_v<T, float*>) {
                StoreShared(*p, float(value));
            } else if constexpr (std::is_same_v<T, long long*>) {
                // The largest long long rounds up to 2^63 as a double, which no longer fits, so
                // the clamp stops lower. NaN needs its own branch because clamp would let it
                // through to the cast.
                constexpr double kHighest = 9.2e18;  // within long long, exactly representable
                if (std::isnan(value))
                    StoreShared(*p, 0LL);
                else
                    StoreShared(*p, (long long)std::clamp(std::trunc(value), -kHighest, kHighest));
            } else {
                StoreShared(*p, static_cast<std::remove_pointer_t<T>>(ParamToInt(value)));
            }
        },
        field);
}

} // namespace corvane
