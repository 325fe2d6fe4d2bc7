/*
 * Keeps a sample zone's settings in step with what hangs on them: the modulation connections it
 * owns, its place in a round-robin group, and its sample data. The multimap owns the connections,
 * while the cache slots in the zone and in its amplitude envelope are plain pointers to them, so a
 * change to the map is followed by a refresh or a clear of the slots. Serialize runs one field
 * order in both directions; a read fills raw values first, then converts and limits them, and only
 * then reads the child chunks. Stored trigger settings join a group once a manager is attached.
 */
#include "engine/sampler/SamplerZone.h"

#include "engine/core/EngineErrors.h"
#include "engine/core/SharedField.h"
#include "engine/io/ChildChunks.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/sampler/SampleDataDFD.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace corvane {

namespace {

constexpr int kLastCachedDestination = 10;  // 0-4 in the zone, 5-10 in the amplitude envelope
// A pan of 50 percent is stored as 32768000, and dividing by this gives the 0.5 that goes into the
// file.
constexpr double kPanUnits = 65536000.0;    // pan / this is percent / 100
// A key tracking of 128 becomes 128 * 6553600 = 838860800, whose upper 16 bits hold 12800;
// Serialize shifts and divides by 100 to get 128 back.
constexpr double kKeyTrackingUnits = 6553600.0;  // 100 << 16
constexpr float kLowestCutoff = 20.0f;
constexpr float kHighestCutoff = 20000.0f;
constexpr float kHighestResonance = 24.0f;

float FiniteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// The amplitude envelope's slot of destinations 5-10.
ControlConnection** EnvelopeSlot(EnvelopeParams& env, int destination)
{
    // Destinations outside 5-10, negative ones included, give null, which RefreshCache takes as
    // having no slot to update.
    switch (destination) {
    case ControlConnection::kDestAmpEnvDelay: return &env.delayConnection;
    case ControlConnection::kDestAmpEnvAttack: return &env.attackConnection;
    case ControlConnection::kDestAmpEnvHold: return &env.holdConnection;
    case ControlConnection::kDestAmpEnvDecay: return &env.decayConnection;
    case ControlConnection::kDestAmpEnvSustain: return &env.sustainConnection;
    case ControlConnection::kDestAmpEnvRelease: return &env.releaseConnection;
    default: return nullptr;
    }
}

// A copied parameter set must not point at the source zone's connections
// or at a voice playing the source.
void ClearConnectionSlots(EnvelopeParams& env)
{
    env.delayConnection = nullptr;
    env.attackConnection = nullptr;
    env.holdConnection = nullptr;
    env.decayConnection = nullptr;
    env.sustainConnection = nullptr;
    env.releaseConnection = nullptr;
    env.voice = nullptr;
}

} // namespace

SamplerZone::SamplerZone() = default;

// The connections, their cache slots and the round-robin link are left out of the initializer list
// on purpose. Copied pointers would be deleted by both zones, so these members start empty and the
// body builds the zone's own.
SamplerZone::SamplerZone(const SamplerZone& other)
    : Zone(other),
      envelopes(other.envelopes),
      lfos(other.lfos),
      gain(other.gain),
      gainScaling(other.gainScaling),
      pitchParam(other.pitchParam),
      pitchEnvAmount(other.pitchEnvAmount),
      pitchScaling(other.pitchScaling),
      filterScaling(other.filterScaling),
      reserved(other.reserved),
      pan(other.pan),
      filterFrequency(other.filterFrequency),
      filterResonance(other.filterResonance),
      filterType(other.filterType),
      pitch(other.pitch),
      triggerWord(other.triggerWord),
      triggerGroup(other.triggerGroup),
      triggerMember(other.triggerMember),
      coarseTune(other.coarseTune),
      fineTune(other.fineTune),
      pitchOctaves(other.pitchOctaves),
      gainScale(other.gainScale),
      useGainScale(other.useGainScale),
      triggerType(other.triggerType),
      triggerParam(other.triggerParam),
      playFlag(other.playFlag),
      sample(other.sample),
      saturation(other.saturation),
      portamento(other.portamento)
{
    // This must come before the slots are refreshed below, because it also wipes the amplitude
    // envelope's slots.
    for (EnvelopeParams& env : envelopes)
        ClearConnectionSlots(env);
    try {
        for (const auto& [destination, connection] : other.connections) {
            auto copy = std::make_unique<ControlConnection>(&connection->GetParams());
            // The unique_ptr keeps ownership until the map holds the pointer, so an emplace that
            // throws does not leak the copy.
            connections.emplace(destination, copy.get());
            copy.release();
        }
        CopySampleDataFrom(other);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, and the map would
        // drop its raw pointers without deleting what they point to.
        DeleteConnections();
        throw;
    }
    // Done once the map is complete, so that the slots point at this zone's connections.
    // Destinations without a connection get null.
    for (int d = 0; d <= kLastCachedDestination; ++d)
        RefreshCache(d);
    if (TriggerManager* manager = other.GetTriggerManager()) {
        roundRobin.Attach(manager);
        roundRobin.Join(other.triggerWord, other.triggerGroup, other.triggerMember);
    }
}

// The map holds raw pointers, so the connections have to be deleted by hand. Detaching from the
// manager keeps the group from counting a member whose zone is gone.
SamplerZone::~SamplerZone()
{
    DeleteConnections();
    roundRobin.Attach(nullptr);
}

Zone* SamplerZone::Clone() const { return new SamplerZone(*this); }

// Clears the map and both sets of slots together, since a slot left set would point at a deleted
// connection. The zone can be filled again afterwards, as a read does.
void SamplerZone::DeleteConnections()
{
    for (auto& [destination, connection] : connections)
        delete connection;
    connections.clear();
    destConnections.fill(nullptr);
    ClearConnectionSlots(envelopes[kAmpEnv]);
}

bool SamplerZone::CheckZone(int key, int velocity, bool noteOn)
{
    // The order matters: the ranges are tested first, and the short circuit keeps notes outside
    // them from reaching the round-robin state at all.
    return Zone::CheckZone(key, velocity, noteOn) &&
           PassesTrigger(triggerType, roundRobin, triggerWord, triggerMember, key, velocity, noteOn);
}

bool SamplerZone::AnswersNoteOn(int key, int velocity) const
{
    // Leaves the round-robin turn out, so a true result means the zone could answer, not that it
    // is next. The type goes through LoadShared because other threads may call this.
    return Zone::AnswersNoteOn(key, velocity) && TypeAnswersNoteOn(LoadShared(triggerType));
}

void SamplerZone::SetTimeInfo(const double& tempo)
{
    for (int i = 0; i < kNumTempoLFOs; ++i)
        lfos[size_t(i)].tempo = tempo;
}

// --- Connections -------------------------------------------------------------

ControlConnection* SamplerZone::GetConnection(int destination) const
{
    const auto it = connections.find(destination);
    return it == connections.end() ? nullptr : it->second;
}

void SamplerZone::RefreshCache(int destination)
{
    // Looks the connection up again rather than taking it from the caller, so after a removal the
    // slot moves to a remaining connection of the same destination, or to null.
    ControlConnection* first = GetConnection(destination);
    if (destination >= 0 && destination < kNumCachedDestinations)
        destConnections[size_t(destination)] = first;
    else if (ControlConnection** slot = EnvelopeSlot(envelopes[kAmpEnv], destination))
        *slot = first;
}

// Handles four cases: an existing connection is removed for source -1 and otherwise changed in
// place, so its address stays valid; a missing one is created, or for source -1 nothing happens. A
// file can hold several connections for one destination, and an edit here touches a single one of
// them.
int SamplerZone::SetConnection(ControlConnectionParams params)
{
    const int destination = params.destination;
    const auto it = connections.find(destination);
    if (it != connections.end()) {
        if (params.source == -1) {
            delete it->second;
            connections.erase(it);
        } else {
            it->second->SetParams(params);
        }
    } else if (params.source != -1) {
        auto made = std::make_unique<ControlConnection>(&params);
        connections.emplace(destination, made.get());
        made.release();
    }
    RefreshCache(destination);
    return destination;
}

// --- Round robin ---------------------------------------------------------------

void SamplerZone::SetTriggerManager(TriggerManager* manager)
{
    // Joining a second time under the same manager would add another use of the member, so this
    // case ends early.
    if (manager == roundRobin.GetManager())
        return;
    roundRobin.Attach(manager);
    roundRobin.Join(triggerWord, triggerGroup, triggerMember);
}

// Each change leaves the group before joining again, so the zone holds at
// most one use of its member: a second use would outlive the zone as a
// member that no zone answers, and round robin would land on it.
void SamplerZone::SetRoundRobinMode(double value)
{
    // Values outside 0-4 count as off. For example, value 3 gives bit 1 << 4 = 16, and a trigger
    // word of 4 becomes 16: the old mode bit is masked out and only the two lowest bits survive.
    int mode = ParamToInt(value);
    if (mode < 0 || mode > 4)
        mode = 0;
    if (mode == 0)
        roundRobin.Leave();
    const uint32_t bit = 1u << (mode + 1);  // 1 up (4) .. 4 random (32); 0 gives 2, off
    StoreShared(triggerWord, (triggerWord & 3u) | bit);
    // A zone that already holds a trigger changes its mode in place instead of joining again,
    // which keeps it at a single use of its member.
    if (Trigger* trigger = roundRobin.GetTrigger()) {
        trigger->mode = bit;
        return;
    }
    if (triggerGroup >= 0 && triggerMember >= 0)
        roundRobin.Join(bit, triggerGroup, triggerMember);
}

void SamplerZone::SetTriggerGroup(double value)
{
    const int32_t group = ParamToInt(value);
    // The same group is skipped only while a trigger is held. A zone that is not in a group goes
    // on, so setting the value again can still join it.
    if (roundRobin.GetTrigger() && group == triggerGroup)
        return;
    roundRobin.Leave();
    StoreShared(triggerGroup, group);
    // Group and member arrive as separate parameters. With both at -1, setting group 2 only stores
    // it, and setting member 0 afterwards makes the join.
    if (triggerMember >= 0)
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
}

void SamplerZone::SetTriggerMember(double value)
{
    const int32_t member = ParamToInt(value);
    if (roundRobin.GetTrigger() && member == triggerMember)
        return;
    roundRobin.Leave();
    StoreShared(triggerMember, member);
    if (triggerGroup >= 0)
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
}

// --- Serialisation ---------------------------------------------------------------

void SamplerZone::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::SZNE_CHUNK;
    chunkVersion = CHUNK_VERSION;  // what is written; restored after a read
    // Stands outside the try block further down, so a chunk type exception raised here reaches the
    // caller unchanged, while one raised by a child chunk becomes a file format error.
    beginSerialization(stream, &fourcc, write);
    // This one value steers both the field list and the conversions after it. Fields that an older
    // file lacks keep what the zone already holds.
    const int32_t version = chunkVersion;

    ioString(stream, name, write);
    if (!write) {
        // The size of the fixed fields: 26 values of four bytes make 104, and a file of version 6
        // or later reaches 162. A field added below needs its bytes added here under the same
        // version test.
        uint64_t body = 104;
        if (version >= 1)
            body += 12;
        if (version >= 2)
            body += 24;
        if (version >= 3)
            body += 5;
        if (version >= 4)
            body += 8;
        if (version >= 5)
            body += 1;
        if (version >= 6)
            body += 8;
        CheckFitsInChunk(stream, body, 1);
    }

    // These locals hold the file's units, so a save converts without touching the fields that
    // voices are reading. Hard zero is stored as 0.0 and turned back into kHardZero on a read.
    float linearGain = gain == kHardZero ? 0.0f : float(EngineUnitsToRatio(double(gain)));
    int32_t keyTracking = (pitchParam >> 16) / 100;
    float panFraction = float(double(pan) / kPanUnits);
    int32_t connectionCount = int32_t(connections.size());
    int32_t envelopeCount = kNumEnvelopes;
    int32_t lfoCount = kNumLFOs;
    int32_t pitchCents = pitch / 65536;
    // The low two bits give the trigger type to readers before version 4. A delayed zone (type 2)
    // is written with bit 2, which alone reads as release; the separate type field restores it as
    // delayed.
    uint32_t word = triggerWord | (triggerType != kTriggerNoteOn ? 2u : 1u);
    uint32_t storedTriggerType = uint32_t(triggerType);

    ioData(stream, linearGain, write);
    for (int i = 0; i < 3; ++i)
        ioData(stream, gainScaling[size_t(i)], write);
    ioData(stream, keyTracking, write);
    ioData(stream, pitchEnvAmount, write);
    for (int i = 0; i < 3; ++i)
        ioData(stream, pitchScaling[size_t(i)], write);
    for (int i = 0; i < 5; ++i)
        ioData(stream, filterScaling[size_t(i)], write);
    ioData(stream, reserved, write);
    ioData(stream, panFraction, write);
    ioData(stream, filterFrequency, write);
    ioData(stream, filterResonance, write);
    ioData(stream, filterType, write);
    ioData(stream, connectionCount, write);
    ioData(stream, envelopeCount, write);
    ioData(stream, lfoCount, write);
    // The last element of each of these three arrays comes after the counts in the file, not
    // beside its neighbours. Folding them into the loops above would shift every field that
    // follows.
    ioData(stream, filterScaling[5], write);
    ioData(stream, pitchScaling[3], write);
    ioData(stream, gainScaling[3], write);
    ioData(stream, pitchCents, write);
    if (version >= 1) {
        ioData(stream, word, write);
        ioData(stream, triggerGroup, write);
        ioData(stream, triggerMember, write);
    }
    if (version >= 2) {
        ioData(stream, coarseTune, write);
        ioData(stream, fineTune, write);
        for (float& octaves : pitchOctaves)
            ioData(stream, octaves, write);
    }
    if (version >= 3) {
        ioData(stream, gainScale, write);
        ioData(stream, useGainScale, write);
    }
    if (version >= 4) {
        ioData(stream, storedTriggerType, write);
        ioData(stream, triggerParam, write);
    }
    if (version >= 5)
        ioData(stream, playFlag, write);
    if (version >= 6) {
        ioData(stream, saturation, write);
        ioData(stream, portamento, write);
    }
    endSerialization(stream, write);

    if (write) {
        // Writing changes nothing in the zone: the UI thread saves it while
        // voices read it on the audio thread.
        Zone::Serialize(stream, true);
        for (auto& [destination, connection] : connections)
            connection->Serialize(stream, true);
        for (EnvelopeParams& env : envelopes)
            env.Serialize(stream, true);
        for (LFOParams& lfo : lfos)
            lfo.Serialize(stream, true);
        sample.Serialize(stream, true);
        chunkVersion = CHUNK_VERSION;
        return;
    }

    // The counts decide how many chunks follow: more envelopes or LFOs than
    // the zone holds, or a negative count, is a damaged file.
    if (connectionCount < 0 || envelopeCount < 0 || envelopeCount > kNumEnvelopes ||
        lfoCount < 0 || lfoCount > kNumLFOs)
        throw FileIOException(errorStringInvalidFileFormat);

    // Every float is checked where it is read: a NaN or infinity takes the
    // field's default or its bound.
    gain = std::isfinite(linearGain) ? (linearGain == 0.0f ? kHardZero : LinearToEngineUnits(linearGain))
                                     : -k96dB;
    for (float& g : gainScaling)
        g = FiniteOr(g, 0.0f);
    pitchParam = SaturateToInt32(double(keyTracking) * kKeyTrackingUnits);
    pitchEnvAmount = FiniteOr(pitchEnvAmount, 0.0f);
    for (float& p : pitchScaling)
        p = FiniteOr(p, 0.0f);
    filterScaling[0] = FiniteOr(filterScaling[0], 1.0f);
    filterScaling[1] = FiniteOr(filterScaling[1], 100.0f);
    for (size_t i = 2; i < filterScaling.size(); ++i)
        filterScaling[i] = FiniteOr(filterScaling[i], 0.0f);
    // To the nearest unit: truncation would move a stored pan by one unit on
    // every save and load.
    pan = std::isfinite(panFraction) ? SaturateToInt32(std::round(double(panFraction) * kPanUnits)) : 0;
    // The clamp brings an infinity to a bound, but comparisons with NaN are false, so a NaN would
    // pass through it and has to be replaced first.
    if (std::isnan(filterFrequency))
        filterFrequency = kLowestCutoff;
    filterFrequency = std::clamp(filterFrequency, kLowestCutoff, kHighestCutoff);
    if (std::isnan(filterResonance))
        filterResonance = 0.0f;
    filterResonance = std::clamp(filterResonance, 0.0f, kHighestResonance);

    pitch = SaturateToInt32(double(pitchCents) * 65536.0);
    if (version < 2) {
        // Older files hold only the total: whole semitones and the rest,
        // then limited as every pitch is (unlimited, the first save wrote a
        // total that the next load no longer played).
        coarseTune = (pitchCents / 100) * 100;
        fineTune = pitchCents - coarseTune;
        UpdatePitch();
    }
    if (version >= 1) {
        if (word & 1u)
            triggerType = kTriggerNoteOn;
        else if (word & 2u)
            triggerType = kTriggerRelease;
        triggerWord = word & 0xFFCu;
        // Without a manager the settings are only stored, and SetTriggerManager joins with them
        // later.
        if (roundRobin.GetManager())
            roundRobin.Join(word, triggerGroup, triggerMember);
    }
    if (version >= 2) {
        for (float& octaves : pitchOctaves)
            octaves = FiniteOr(octaves, 0.0f);
        UpdatePitch();
    }
    if (version >= 3)
        gainScale = FiniteOr(gainScale, 1.0f);
    // Overrides the type derived from the word's low bits, so it has to come after that step.
    if (version >= 4)
        triggerType = int32_t(storedTriggerType);
    if (version >= 6) {
        saturation = FiniteOr(saturation, 0.0f);
        portamento = FiniteOr(portamento, 0.0f);
    }

    try {
        Zone::Serialize(stream, false);
        // The multimap accepts duplicates, so reading into a zone that already has connections
        // would add to them instead of replacing them.
        DeleteConnections();
        // The count comes from the file, so it is checked against the stream before the loop
        // allocates an object for each connection.
        CheckChildCount(stream, uint64_t(connectionCount));
        for (int32_t i = 0; i < connectionCount; ++i) {
            auto connection = std::make_unique<ControlConnection>();
            connection->Serialize(stream, false);
            // Taken before release(), which leaves the unique_ptr null.
            const int destination = connection->destination;
            connections.emplace(destination, connection.get());
            connection.release();
            RefreshCache(destination);
        }
        // Both counts have passed the range check above. Fewer than the zone holds is accepted,
        // and the remaining envelopes and LFOs are then not read.
        CheckChildCount(stream, uint64_t(envelopeCount) + uint64_t(lfoCount));
        for (int32_t i = 0; i < envelopeCount; ++i)
            envelopes[size_t(i)].Serialize(stream, false);
        for (int32_t i = 0; i < lfoCount; ++i)
            lfos[size_t(i)].Serialize(stream, false);
        ReadSample(stream);
    } catch (const QRVChunkTypeException&) {
        // The zone's own chunk has been read: another kind of chunk among
        // its children is a damaged file, not another zone kind.
        throw FileIOException(errorStringInvalidFileFormat);
    }
    chunkVersion = CHUNK_VERSION;
}

// --- Sample ----------------------------------------------------------------------

bool SamplerZone::HasSampleData() const
{
    const SampleData* data = sample.GetSampleData();
    return data && data->IsDataLoaded();
}

bool SamplerZone::GetFileName(std::string& path) const
{
    const SampleData* data = sample.GetSampleData();
    if (!data)
        return false;
    path = data->GetFilePath();
    return true;
}

bool SamplerZone::LoadSampleData(int sampleRate)
{
    if (!sample.GetSampleData())
        return false;
    return sample.LoadSampleData(sampleRate);
}

void SamplerZone::CopySampleDataFrom(const SamplerZone& other)
{
    // The Sample copy already shares the source's data (one reference of
    // its own). Streamed data holds preloads at its zone's start and loop
    // start, so the copy gets streamed data of its own over the same file,
    // described from the source's data: made from the file alone it would
    // lose the path, frame count and rate.
    SampleData* source = other.sample.GetSampleData();
    // Data without a mapped file stays shared with the source zone through the reference the
    // Sample copy holds.
    if (!source || !source->GetMappedFile())
        return;
    SampleData* own = CopyStreamedSampleData(*source, sample.start,
                                             sample.loopFlag == 1 ? sample.loopStart : -1);
    if (own) {
        // New streamed data starts with a count of 0, so the zone takes its reference here. It
        // then gives up the one on the source's data before the pointer is overwritten.
        ++own->refCount;
        ReleaseSampleData(sample.sampleData);
        sample.sampleData = own;
    }
}

void SamplerZone::ReadSample(std::iostream* stream)
{
    sample.Serialize(stream, false);
}

SampleData* CopyStreamedSampleData(SampleData& source, long long startFrame,
                                   long long loopStartFrame)
{
    DFDFile* file = source.GetMappedFile();
    if (!file)
        return nullptr;
    // The caller receives the object with no reference counted and has to add its own.
    return new SampleDataDFD(source, file, startFrame, loopStartFrame);
}

void RegisterSamplerZoneKind()
{
    // Registers a factory that makes an empty zone, which a reader can then fill through
    // Serialize.
    ZoneKindRegistry::Register("sampler", ZoneKindRegistry::kSamplerZoneRank,
                               [] { return std::make_unique<SamplerZone>(); });
}

} // namespace corvane
