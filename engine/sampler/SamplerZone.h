// The sample zone: one key and velocity range of an instrument bound to one
// sample, with three envelopes (amplitude, pitch, filter), seven LFOs, a
// filter, pitch, gain and pan settings, trigger settings (note-on, release
// or delayed trigger, round-robin membership) and the modulation
// connections that route sources into the voice.
//
// The sample voice reads the fields directly while it plays. The editor, the
// host parameters and modulation offsets change them through numbered
// parameters in user units (seconds, Hz, percent, semitones, cents, dB);
// the zone converts at that boundary into the engine's stored units. The
// instrument file stores a zone as the chunk "SZNE" followed by "ZONE", one
// "CCON" per connection, three "ENVL", seven "LFOS" and the sample's
// "SAMP"/"SDAT".
//
// Threads: zones are built, read, written and edited on the UI (loading)
// thread while the shell keeps rendering away from structural changes;
// CheckZone, SetTimeInfo, the Get/Set/OffsetParamValue of modulation offsets
// and the voice's reads run on the audio thread. No field is shared with a
// third thread.
#pragma once

#include "engine/model/ControlConnection.h"
#include "engine/model/Trigger.h"
#include "engine/model/Zone.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"
#include "engine/sampler/SampleData.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace corvane {

class SamplerZone : public Zone {
public:
    static constexpr int32_t CHUNK_VERSION = 7;
    static constexpr int kNumEnvelopes = 3;
    static constexpr int kNumLFOs = 7;
    // LFOs that follow the host tempo and have tempo-sync parameters.
    static constexpr int kNumTempoLFOs = 3;
    static constexpr int kLastParam = 222;
    // Destinations 0-4 cached in the zone; 5-10 in the amplitude envelope.
    static constexpr int kNumCachedDestinations = 5;

    enum EnvelopeIndex : int { kAmpEnv = 0, kPitchEnv = 1, kFilterEnv = 2 };
    enum TriggerType : int32_t { kTriggerNoteOn = 0, kTriggerRelease = 1, kTriggerDelayed = 2 };

    SamplerZone();
    // Copies every setting, the connections and the sample; joins the
    // source's round-robin group in the same manager; shares the source's
    // sample data (a streamed source gets a view of its own over the same
    // file).
    SamplerZone(const SamplerZone& other);
    SamplerZone& operator=(const SamplerZone&) = delete;
    // Deletes the connections, leaves the round-robin group and lets go of
    // the sample data.
    ~SamplerZone() override;

    Zone* Clone() const override;
    ZoneKind GetKind() const override { return ZoneKind::kSample; }
    // The sample data exists and is loaded.
    bool HasSampleData() const override;

    // Audio thread: key and velocity range, then the trigger type (0 and 2
    // answer note-ons, 1 answers note-offs with a velocity; other types
    // nothing), then the round-robin turn when the zone is in a group.
    bool CheckZone(int key, int velocity, bool noteOn) override;
    // Any thread: the ranges, and a note-on trigger type (0 or 2).
    bool AnswersNoteOn(int key, int velocity) const override;

    // Values in user units by id (0-222); ids the zone does not know go to
    // the Zone base (80-83, 85; others: set false, get 0.0). A NaN value is
    // refused (false) and changes nothing. The round-robin ids (97-99)
    // change the trigger manager's groups. Set: the audio thread (editor,
    // host parameters, modulation offsets), or the UI thread while nothing
    // renders; every field is stored through StoreShared. Get: any thread
    // (the editor shows the values on the UI thread).
    double GetParamValue(int id) override;
    bool SetParamValue(int id, double value) override;
    // Same threads: get + offset, raised to min, lowered to max, then set.
    virtual bool OffsetParamValue(int id, double offset, double min, double max);

    // Audio thread: the host tempo reaches LFOs 0-2 (3-6 do not follow it).
    void SetTimeInfo(const double& tempo) override;
    float GetPortamento() override { return portamento; }  // audio thread

    // UI (loading) thread: reads or writes the zone's run of chunks (see the
    // file comment). Reading a stored count of more than 3 envelopes or 7
    // LFOs, or a negative count, is "Error in file format"; so is another
    // kind of chunk among the children once "SZNE" has been read.
    void Serialize(std::iostream* stream, bool write) override;

    // UI thread: loads the sample data for the engine rate; false when the
    // zone has no sample data or the load failed.
    virtual bool LoadSampleData(int sampleRate);

    // UI thread, rendering held off: creates, changes or (source -1)
    // removes the first connection of params.destination, and points the
    // destination's cache slot at its first connection. Returns the
    // destination.
    int SetConnection(ControlConnectionParams params);
    // Audio thread (the voice) or UI thread: the first connection of a
    // destination (map order), or null.
    ControlConnection* GetConnection(int destination) const;

    // UI thread, rendering held off: moves the zone to a synth's round-robin
    // manager (null: none), joining its group there with the zone's trigger
    // settings. The same manager again changes nothing.
    void SetTriggerManager(TriggerManager* manager);
    TriggerManager* GetTriggerManager() const { return roundRobin.GetManager(); }
    Trigger* GetTrigger() const { return roundRobin.GetTrigger(); }
    TriggerLink* RoundRobinLink() override { return &roundRobin; }

    // Audio thread: gainScale when useGainScale is set, else 1.0.
    float GetGainScale() const { return useGainScale ? gainScale : 1.0f; }
    // UI thread: copies the sample data's file path; false without sample
    // data.
    bool GetFileName(std::string& path) const;
    // Audio thread: the zone starts sounding at the note-off (trigger type 2).
    bool IsRenderDelayed() const { return triggerType == kTriggerDelayed; }

    // Recomputes `pitch` from the coarse and fine tune and the octave
    // fields, limited to one octave either way.
    void UpdatePitch();

    std::array<EnvelopeParams, kNumEnvelopes> envelopes;
    std::array<LFOParams, kNumLFOs> lfos;
    int32_t gain = -k96dB;              // velocity-to-gain amount, log form
    std::array<float, 4> gainScaling{}; // tremolo depths: base (18), wheel (11), pressure (12), poly (13); value/100
    int32_t pitchParam = 128 * 100 << 16;  // key tracking x 100 in the upper 16 bits (128: 100 cents a key)
    float pitchEnvAmount = 0.0f;        // value/100
    std::array<float, 4> pitchScaling{};   // vibrato depths: base (72), wheel (65), pressure (66), poly (67)
    // Filter amounts: [0] velocity (36, as given), [1] envelope amount (35),
    // [2] LFO base (46), [3] wheel (39), [4] pressure (40), [5] poly (41); value/100.
    std::array<float, 6> filterScaling{1.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    int32_t reserved = 0;               // stored and copied only
    int32_t pan = 0;                    // percent x 655360
    float filterFrequency = 20.0f;      // Hz; the voice limits it where it takes its logarithm
    float filterResonance = 0.0f;       // dB, 0-24
    int32_t filterType = 0;             // Filter type 0-18
    int32_t pitch = 0;                  // cents x 65536, from coarse, fine and octaves
    uint32_t triggerWord = 0;           // round-robin mode bit: 4 up, 8 down, 16 ping-pong, 32 random
    int32_t triggerGroup = -1;
    int32_t triggerMember = -1;
    int32_t coarseTune = 0;             // cents, whole semitones
    int32_t fineTune = 0;               // cents
    std::array<float, 4> pitchOctaves{};   // [0] and [1] add an octave per unit
    float gainScale = 1.0f;
    uint8_t useGainScale = 0;
    int32_t triggerType = kTriggerNoteOn;
    int32_t triggerParam = -1;
    uint8_t playFlag = 0;               // handed to the voice at note start
    Sample sample;
    std::multimap<int, ControlConnection*> connections;  // owned, by destination
    std::array<ControlConnection*, kNumCachedDestinations> destConnections{};
    float saturation = 0.0f;            // filter drive
    float portamento = 0.0f;            // glide time

private:
    // Points the cache slot of a destination 0-10 at its first connection.
    void RefreshCache(int destination);
    void DeleteConnections();
    // The round-robin parameters 97-99.
    void SetRoundRobinMode(double value);
    void SetTriggerGroup(double value);
    void SetTriggerMember(double value);
    // The sample data a copy starts with (the source's, shared; streamed
    // data gets a view of its own over the same file).
    void CopySampleDataFrom(const SamplerZone& other);
    // Reads the sample's chunks ("SAMP" and its "SDAT").
    void ReadSample(std::iostream* stream);

    TriggerLink roundRobin;
};

// UI thread: new streamed sample data over the same file as source, its
// description (path, frame count, rate) copied from source, with its
// preloads at startFrame and, for a looped sample, loopStartFrame (-1:
// none); count 0. Null when source is not streamed.
SampleData* CopyStreamedSampleData(SampleData& source, long long startFrame,
                                   long long loopStartFrame);

// Registers the sample zone kind with ZoneKindRegistry (rank
// kSamplerZoneRank). UI thread, while no instrument is being read; calling
// it again changes nothing.
void RegisterSamplerZoneKind();

} // namespace corvane
