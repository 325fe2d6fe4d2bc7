// The resonator zone: the zone kind the resonator synth plays. Besides the
// key and velocity ranges and trigger settings every zone has, it holds two
// embedded sample zones whose samples excite the resonators (layer 1 feeds
// channels 0-2, chain A; layer 2 feeds channels 3-5, chain B), six
// resonator channels each described by a TavelinParams block with its own
// transients, the per-layer tuning, a portamento time and the modulation
// connections of the channels (destinations 11 + 4c amplitude, 12 + 4c
// resonator pitch, 13 + 4c resonator height, 14 + 4c channel filter).
//
// The editor, the host parameters and modulation offsets change the zone
// through two id tables in user units: zone-level ids (Get/SetParamValue;
// the sample-layer ids pass to both layers) and per-channel ids
// (Get/SetPFiltParam).
//
// Stored as "PZNE" (version 3) followed by "ZONE", then per channel its four
// "ENVL", four "LFOS" and its transients ("PTRN" + "SDAT" each), then layer
// 1's and layer 2's "SZNE" runs. The connections are not stored.
//
// Threads: built, read, written and edited on the UI (loading) thread while
// the shell keeps rendering away from structural changes (transient lists,
// layers and channels change only while no voice plays the zone); CheckZone,
// SetTimeInfo, the parameter ids of modulation offsets and the voice's reads
// run on the audio thread. Parameter changes (Set*Param*) run on the audio
// thread, or on the UI thread while nothing renders, and store every field
// through StoreShared; the getters may run on any thread (the editor's
// display).
#pragma once

#include "engine/core/EngineContext.h"

#include "engine/model/ControlConnection.h"
#include "engine/model/Trigger.h"
#include "engine/model/Zone.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace corvane {

class Sample;
class SampleData;
class SamplerZone;
class TavelinTransient;

// One resonator channel's settings. Settings named after their per-channel
// id take their meaning from the resonator voice. Owns its transients.
class TavelinParams {
public:
    static constexpr int kNumEnvelopes = 4;
    static constexpr int kNumLFOs = 4;

    // Resonator kinds; values above kThru act as none.
    enum ResonatorType : int32_t { kNone = 0, kThru = 9 };

    TavelinParams();
    // Copies every setting; each transient is copied with sample data of
    // its own (loaded at once: UI thread).
    TavelinParams(const TavelinParams& other);
    TavelinParams& operator=(const TavelinParams&) = delete;
    // Deletes the transients (each releases its data).
    ~TavelinParams();

    // Deletes every transient; selectedTransient to 0.
    void ClearTransients();

    float setting105 = 0.0f;
    float setting106 = 0.0f;    // fraction
    float setting107 = 100.0f;  // fraction
    float setting140 = 0.0f;
    float setting141 = 0.0f;    // fraction
    float setting142 = 0.0f;    // fraction
    float setting157 = 0.0f;
    float setting158 = 0.0f;    // fraction
    float setting159 = 0.0f;    // fraction
    float setting120 = 0.22f;
    float setting124 = 0.0f;    // fraction
    float setting127 = 1.0f;    // fraction
    float setting121 = 0.0f;    // fraction
    float setting122 = 0.0f;    // fraction
    float setting123 = 0.0f;    // fraction
    int32_t setting173 = 0;     // pass-on flag of the chain
    int32_t resonatorType = kNone;
    int32_t setting178 = 0;     // set only by the chunk
    float setting172 = 0.0f;
    float setting155 = 0.0f;
    float setting156 = 0.0f;
    std::array<EnvelopeParams, kNumEnvelopes> envelopes;  // amplitude, pitch, height, filter
    std::array<LFOParams, kNumLFOs> lfos;
    float filterFrequency = 0.0f;  // Hz
    float filterQ = 0.0f;
    int32_t filterType = 0;        // Filter type; 0 bypass
    uint8_t filterFirst = 0;       // 1: the filter runs before the resonator
    std::vector<TavelinTransient*> transients;  // owned, insertion order
    int32_t setting190 = 0;        // controller number
    std::array<float, 7> setting191_197{};
    int32_t selectedTransient = 0;  // index that ids 199-202 address
    float inputGain = 3.0f;
    float setting204 = 0.0f;
    float setting206 = 0.0f;
};

class TavelinZone : public Zone {
public:
    static constexpr int32_t CHUNK_VERSION = 3;
    static constexpr int kNumChannels = 6;
    static constexpr int kNumLayers = 2;
    // Destinations with a quick-lookup slot: four per channel.
    static constexpr int kFirstQuickDestination = 11;
    static constexpr int kNumQuickDestinations = 24;
    static constexpr int kDefaultZonePitch = 838860800;  // 12800 cents x 65536
    static constexpr double kMaxLayerTuneCents = 1200.0;

    enum TriggerType : uint32_t { kTriggerNoteOn = 0, kTriggerRelease = 1, kTriggerDelayed = 2 };
    // Per-channel modulation destinations: base + 4 x channel.
    enum ChannelDestination : int {
        kDestAmplitude = 11,
        kDestPitch = 12,
        kDestHeight = 13,
        kDestFilter = 14,
    };

    TavelinZone();
    // Copies every setting, both layers (new sample zones) and every
    // channel with its transients (each loads sample data of its own: UI
    // thread); joins the source's round-robin group in the same manager.
    // The connections are not copied.
    TavelinZone(const TavelinZone& other);
    TavelinZone& operator=(const TavelinZone&) = delete;
    // Releases both layers, deletes the channels (and their transients) and
    // the connections, and leaves the round-robin group.
    ~TavelinZone() override;

    Zone* Clone() const override;
    ZoneKind GetKind() const override { return ZoneKind::kResonator; }

    // Audio thread: ranges, then the trigger type (0 and 2 answer note-ons,
    // 1 note-offs with a velocity, others nothing), then the round-robin turn.
    bool CheckZone(int key, int velocity, bool noteOn) override;
    // Any thread: the ranges, and a note-on trigger type (0 or 2).
    bool AnswersNoteOn(int key, int velocity) const override;

    // UI thread, or the audio thread for modulation offsets: the zone-level
    // ids. Sample-layer ids set both layers and read layer 1; 87 is
    // accepted and ignored. A NaN value is refused (false). The round-robin
    // ids (97-99) change the trigger manager's groups and are set only
    // while rendering is held off; 97 takes the modes 0-4 only.
    double GetParamValue(int id) override;
    bool SetParamValue(int id, double value) override;
    // Same threads: get + offset, raised to min, lowered to max, then set.
    virtual bool OffsetParamValue(int id, double offset, double min, double max);

    // Per-channel ids for channels 0-5; anything else 0.0 / false. A NaN
    // value is refused.
    double GetPFiltParam(int channel, int id) override;
    bool SetPFiltParam(int channel, int id, double value) override;

    // Audio thread: the host tempo reaches both layers and the four LFOs of
    // every channel.
    void SetTimeInfo(const double& tempo) override;
    float GetPortamento() override { return portamento; }

    // UI thread. Adds a transient with full ranges to a channel (0-5): a
    // path beginning with the sample file directory is made relative to it;
    // the sample is loaded at sampleRate and a sample that does not load
    // adds nothing. An empty path adds a transient with empty data.
    // A path inside the sample folder of the folders set last is kept
    // relative to it.
    void AddTransient(int channel, std::string path, int sampleRate) override;
    // UI thread: the folders of the synth that loads this zone.
    void SetFolders(const SampleFolders& folders) { folders_ = folders; }
    // UI thread: deletes a channel's transient; selectedTransient to 0.
    void RemoveTransient(int channel, int index) override;
    // The paths of a channel's transients that have sample data.
    void GetTransientSamplesPerFilter(const int& channel, std::vector<std::string>* paths) override;

    // Audio thread: for each channel the sample data of the first transient
    // (in list order) whose ranges hold key and velocity, or null. out holds
    // six entries. False for a null out.
    bool GetTransientData(int key, int velocity, SampleData** out) const;
    // The same, giving the transients themselves.
    bool GetTransients(int key, int velocity, TavelinTransient** out) const;
    // UI thread: the sample data of every transient, channel by channel.
    void GetTransientSamples(std::vector<SampleData*>* list) const;
    // UI thread: every transient whose data's path is exactly path is given
    // data (a transient already holding it keeps it).
    void SetTransientSample(const std::string& path, SampleData* data);
    static void formatPath(std::string& path);

    // UI (loading) thread: reads or writes the zone's run of chunks (see
    // the file comment). A negative count is "Error in file format"; counts
    // above 6 channels, 4 envelopes or 4 LFOs are read and the surplus
    // dropped; another kind of chunk among the children once "PZNE" has
    // been read is "Error in file format".
    void Serialize(std::iostream* stream, bool write) override;

    // UI thread: loads both layers' sample data at sampleRate.
    virtual void LoadSampleData(int sampleRate);

    // Layer 0 or 1; null (or nothing) for any other layer.
    Sample* GetSample(int layer);
    SampleData* GetSampleData(int layer);
    void SetSampleData(int layer, SampleData* data);
    SamplerZone* GetLayer(int layer) const
    {
        return layer >= 0 && layer < kNumLayers ? layers[size_t(layer)] : nullptr;
    }
    TavelinParams* GetParams(int channel) const
    {
        return channel >= 0 && channel < kNumChannels ? params[size_t(channel)] : nullptr;
    }
    // Resets both layers' samples.
    void ResetSamples();

    // UI thread, rendering held off: moves the zone to a synth's
    // round-robin manager (null: none), joining its group there. The same
    // manager again changes nothing.
    void SetTriggerManager(TriggerManager* manager);
    TriggerManager* GetTriggerManager() const { return roundRobin.GetManager(); }
    Trigger* GetTrigger() const { return roundRobin.GetTrigger(); }
    TriggerLink* RoundRobinLink() override { return &roundRobin; }
    // Audio thread: the zone starts sounding at the note-off.
    bool IsRenderDelayed() const { return triggerType == kTriggerDelayed; }

    // UI thread, rendering held off: creates, changes or (source -1)
    // removes the first connection of params.destination and points the
    // destination's quick slot (11-34) at the result. Returns the
    // destination.
    int SetConnection(ControlConnectionParams params);
    // The first connection of a destination, or null.
    ControlConnection* GetConnection(int destination) const;
    // Audio thread: the quick slot of destination 11-34, or null.
    ControlConnection* QuickConnection(int destination) const
    {
        const int i = destination - kFirstQuickDestination;
        return i >= 0 && i < kNumQuickDestinations ? connectionByDestination[size_t(i)] : nullptr;
    }

    // layerTune of a layer from its coarse and fine fields, within +-1200 cents.
    void UpdateLayerTune(int layer);

    uint32_t triggerWord = 0;    // round-robin mode bit: 4 up, 8 down, 16 ping-pong, 32 random
    int32_t triggerGroup = -1;
    int32_t triggerMember = -1;
    uint32_t triggerType = kTriggerNoteOn;
    int32_t setting79 = -1;
    int32_t setting174 = 0;      // cross mode of stage 0
    int32_t setting175 = 0;      // stage 1
    int32_t setting176 = 0;      // stage 2
    std::array<TavelinParams*, kNumChannels> params{};  // owned, never null
    std::array<SamplerZone*, kNumLayers> layers{};      // one reference held on each, never null
    float setting179 = 0.125f;
    float setting180 = 0.125f;
    int32_t zonePitch = kDefaultZonePitch;   // cents x 65536, whole hundreds of cents
    std::array<int32_t, kNumLayers> layerTune{};  // cents x 65536
    float velocitySensitivity1 = 0.0f;  // percent
    float setting182 = 0.0f;
    float velocitySensitivity2 = 0.0f;  // percent
    float setting184 = 0.0f;
    float layerCoarse1 = 0.0f;  // cents, whole hundreds
    float layerFine1 = 0.0f;    // cents
    float layerCoarse2 = 0.0f;
    float layerFine2 = 0.0f;
    float portamento = 0.0f;
    std::multimap<int, ControlConnection*> connections;  // owned, by destination
    std::array<ControlConnection*, kNumQuickDestinations> connectionByDestination{};

private:
    void DeleteConnections();
    void RefreshQuickSlot(int destination);
    bool SetRoundRobinMode(double value);
    void SetTriggerGroup(double value);
    void SetTriggerMember(double value);
    // Reads or writes one channel's record of the "PZNE" body.
    void ioChannelRecord(std::iostream* stream, TavelinParams& p, int32_t& transientCount, bool write);
    void ReadChildren(std::iostream* stream, int32_t channelCount, int32_t envelopeCount,
                      int32_t lfoCount, const std::vector<int32_t>& transientCounts);

    TriggerLink roundRobin;

private:
    SampleFolders folders_;  // UI thread: where transient paths are resolved
};

// Registers the resonator zone kind with ZoneKindRegistry (rank
// kResonatorZoneRank). UI thread, while no instrument is being read;
// calling it again changes nothing.
void RegisterTavelinZoneKind();

} // namespace corvane
