// The playable leaf of an instrument: a key and velocity range with an
// exclusive group. The zone kinds that make sound (sample zones, resonator
// zones) derive from Zone; a plain Zone plays nothing and is made only when a
// region meets a "ZONE" chunk that no registered kind claims.
//
// Zone kinds register themselves in ZoneKindRegistry; a region reading its
// zones tries the registered kinds in rank order and falls back to a plain
// Zone.
//
// Threads: zones are built and read from files on the UI (loading) thread;
// voices read their fields on the audio thread while the shell keeps
// structural changes away from rendering. Parameter writes (SetParamValue
// and the kinds' parameter setters) run on the audio thread while it plays,
// or on the UI thread while nothing renders; they store every field through
// StoreShared, so the editor's display reads (GetParamValue and the kinds'
// parameter getters, HoldsKey, AnswersNoteOn) may run on the UI thread at
// any time.
#pragma once

#include "engine/io/Serializable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class TriggerLink;

// Parameter ids every zone answers.
enum ZoneParam : int {
    kZoneParamKeyLow = 80,
    kZoneParamKeyHigh = 81,
    kZoneParamVelocityLow = 82,
    kZoneParamVelocityHigh = 83,
    kZoneParamExclusiveGroup = 85,
};

// What a zone plays: the editor's queries tell sample zones from resonator
// zones; a plain zone plays nothing.
enum class ZoneKind { kPlain, kSample, kResonator };

class Zone : public velmora::RefCount, public velmora::Identifier, public velmora::Serializable {
public:
    static constexpr int32_t CHUNK_VERSION = 0;

    Zone() = default;
    // A copy has a new id, a zero count, fresh chunk fields and is active.
    Zone(const Zone& other);
    Zone& operator=(const Zone&) = delete;
    ~Zone() override = default;

    // A new zone of the same kind as this one, copied from it (count 0).
    // Every zone kind overrides it so that copies keep their kind.
    virtual Zone* Clone() const;

    // Audio thread: whether the zone answers this key and velocity. A zone
    // in a round-robin group also marks its turn as taken (see Trigger).
    virtual bool CheckZone(int key, int velocity, bool noteOn);
    // Any thread (the editor's queries): whether the key range holds key.
    bool HoldsKey(int key) const;
    // Any thread (the editor's queries): whether a note-on of this key and
    // velocity would find the zone, its round-robin turn aside: the ranges
    // and, in the kinds, the trigger type. Reads nothing the audio thread
    // writes but the settings, and writes nothing.
    virtual bool AnswersNoteOn(int key, int velocity) const;
    // UI thread (or the audio thread for modulation offsets): values in user
    // units by parameter id. The base handles 80-83 and 85.
    virtual double GetParamValue(int id);
    virtual bool SetParamValue(int id, double value);
    virtual void SetTimeInfo(const double& tempo);
    // Resonator operations; the base does nothing.
    virtual double GetPFiltParam(int channel, int id);
    virtual bool SetPFiltParam(int channel, int id, double value);
    virtual void AddTransient(int channel, std::string path, int sampleRate);
    virtual void RemoveTransient(int channel, int index);
    virtual void GetTransientSamplesPerFilter(const int& channel, std::vector<std::string>* paths);
    virtual float GetPortamento();
    virtual ZoneKind GetKind() const { return ZoneKind::kPlain; }
    // Whether the zone's sample data is loaded (sample zones only).
    virtual bool HasSampleData() const { return false; }
    // The zone's round-robin membership (null for kinds without one).
    virtual TriggerLink* RoundRobinLink() { return nullptr; }
    virtual bool IsActive();
    virtual void Activate();
    virtual void Deactivate();
    // Reads or writes the "ZONE" chunk. Zone kinds write it as part of their
    // own run of chunks.
    void Serialize(std::iostream* stream, bool write) override;

    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t velocityLow = 0;
    int32_t velocityHigh = 127;
    int32_t exclusiveGroup = 0;  // 0: none
    bool active = true;
};

// Drops one reference of a zone and deletes it when none is left.
void ReleaseZone(Zone* zone);

// Converts a parameter value to an integer field: truncated toward zero,
// saturated to the int32 range, NaN as 0.
int32_t ParamToInt(double value);

// The zone kinds a region can read, tried in rank order (lowest first).
// Sample zones register with kSamplerZoneRank, resonator zones with
// kResonatorZoneRank; a plain "ZONE" is always the last resort and is not
// registered. Registration happens on the UI thread while no instrument is
// being read (the engine's set-up); lookups are locked, never on the audio
// thread.
class ZoneKindRegistry {
public:
    using Factory = std::function<std::unique_ptr<Zone>()>;

    static constexpr int kSamplerZoneRank = 100;
    static constexpr int kResonatorZoneRank = 200;

    // Adds a kind, or replaces the kind already registered under that name.
    static void Register(const std::string& name, int rank, Factory make);
    static void Unregister(const std::string& name);
    static std::vector<std::string> RegisteredNames();

    // Reads the zone chunk run at the stream's read position: each kind in
    // turn; a kind that meets a chunk of another kind (QRVChunkTypeException)
    // is discarded and the read position goes back to where it started.
    // A plain Zone is tried last. Any other failure, or the plain zone's,
    // propagates. Returns the zone with count 0.
    static std::unique_ptr<Zone> ReadZone(std::iostream* stream);
};

} // namespace corvane
