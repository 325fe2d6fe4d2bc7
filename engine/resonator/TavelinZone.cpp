/*
 * Holds the settings of a resonator zone and moves them to and from its file chunk. The zone owns
 * a parameter set per channel, each with its own list of transients, and two sampler layers held
 * by reference count. At note time a key and velocity are checked against the zone and its
 * trigger, then resolved to at most one transient per channel. Control connections live in a map
 * by destination, with a small table mirroring part of it, so both must change together.
 * Round-robin membership follows the stored trigger word, group and member, which are set before
 * joining. Reading and writing share one field sequence, followed by child chunks in a fixed
 * order.
 */
#include "engine/resonator/TavelinZone.h"

#include "engine/core/EngineErrors.h"
#include "engine/core/SharedField.h"
#include "engine/io/ChildChunks.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/modulation/EngineUnits.h"
#include "engine/resonator/TavelinTransient.h"
#include "engine/sampler/SampleData.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace corvane {

namespace {

// Converts a stored whole number of hundreds of cents to pitch units. 327 of them give 2143027200,
// which fits in 32 bits; 328 give 2149580800, which does not, so the conversion in Serialize
// saturates.
constexpr double kZonePitchUnits = 6553600.0;  // 100 cents x 65536
constexpr double kCentsUnits = 65536.0;
// Bytes that ioChannelRecord moves for one channel, used to check the chunk's size before reading.
// A field added to that record must be counted here as well.
constexpr int kChannelRecordBytes = 117;

// Catches infinities as well as NaN, since isfinite rejects both.
float FiniteOr(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// A copied or freshly made parameter set points at no connection and no voice.
void ClearEnvelopeLinks(EnvelopeParams& env)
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

// --- TavelinParams ---------------------------------------------------------------

TavelinParams::TavelinParams()
{
    // The amplitude envelope's decay and release use the steeper curve.
    envelopes[0].shape = 3;
}

// Written out because the transients are owned through raw pointers and must be duplicated, not
// shared. A member added to the class has to be added to this list too, or a copied zone silently
// gets its default value.
TavelinParams::TavelinParams(const TavelinParams& o)
    : setting105(o.setting105),
      setting106(o.setting106),
      setting107(o.setting107),
      setting140(o.setting140),
      setting141(o.setting141),
      setting142(o.setting142),
      setting157(o.setting157),
      setting158(o.setting158),
      setting159(o.setting159),
      setting120(o.setting120),
      setting124(o.setting124),
      setting127(o.setting127),
      setting121(o.setting121),
      setting122(o.setting122),
      setting123(o.setting123),
      setting173(o.setting173),
      resonatorType(o.resonatorType),
      setting178(o.setting178),
      setting172(o.setting172),
      setting155(o.setting155),
      setting156(o.setting156),
      envelopes(o.envelopes),
      lfos(o.lfos),
      filterFrequency(o.filterFrequency),
      filterQ(o.filterQ),
      filterType(o.filterType),
      filterFirst(o.filterFirst),
      setting190(o.setting190),
      setting191_197(o.setting191_197),
      selectedTransient(o.selectedTransient),
      inputGain(o.inputGain),
      setting204(o.setting204),
      setting206(o.setting206)
{
    // The envelopes were copied whole, so their links still lead to the connections and voice of
    // the source. They are cut before anyone can use the copy.
    for (EnvelopeParams& env : envelopes)
        ClearEnvelopeLinks(env);
    // Reserving first means the push_back calls below need no reallocation. The unique_ptr owns
    // each copy until the list holds it.
    transients.reserve(o.transients.size());
    try {
        for (const TavelinTransient* t : o.transients) {
            auto copy = std::make_unique<TavelinTransient>(*t);
            transients.push_back(copy.get());
            copy.release();
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the copies made
        // so far have to be deleted here.
        ClearTransients();
        throw;
    }
}

TavelinParams::~TavelinParams() { ClearTransients(); }

void TavelinParams::ClearTransients()
{
    // The list owns its transients. The selected index goes back to 0 along with them, as it would
    // otherwise refer to an entry that is gone.
    for (TavelinTransient* t : transients)
        delete t;
    transients.clear();
    selectedTransient = 0;
}

// --- Construction ------------------------------------------------------------------

TavelinZone::TavelinZone()
{
    // Each layer starts with a count of 1, the zone's own reference, which is why layers are given
    // back with ReleaseZone while parameter sets are simply deleted. The catch block repeats that
    // clean-up because a throwing constructor never reaches the destructor.
    try {
        for (TavelinParams*& p : params)
            p = new TavelinParams();
        for (SamplerZone*& layer : layers) {
            layer = new SamplerZone();
            layer->refCount = 1;
        }
    } catch (...) {
        for (TavelinParams* p : params)
            delete p;
        for (SamplerZone* layer : layers)
            ReleaseZone(layer);
        throw;
    }
}

TavelinZone::TavelinZone(const TavelinZone& o)
    : Zone(o),
      triggerWord(o.triggerWord),
      triggerGroup(o.triggerGroup),
      triggerMember(o.triggerMember),
      triggerType(o.triggerType),
      setting79(o.setting79),
      setting174(o.setting174),
      setting175(o.setting175),
      setting176(o.setting176),
      setting179(o.setting179),
      setting180(o.setting180),
      zonePitch(o.zonePitch),
      layerTune(o.layerTune),
      velocitySensitivity1(o.velocitySensitivity1),
      setting182(o.setting182),
      velocitySensitivity2(o.velocitySensitivity2),
      setting184(o.setting184),
      layerCoarse1(o.layerCoarse1),
      layerFine1(o.layerFine1),
      layerCoarse2(o.layerCoarse2),
      layerFine2(o.layerFine2),
      portamento(o.portamento),
      folders_(o.folders_)
{
    // Parameter sets and layers are duplicated in depth, so editing a clone leaves the source
    // alone. The count of each new layer is set to 1 explicitly: whoever holds the source's layer
    // holds no reference to this one.
    try {
        for (size_t c = 0; c < params.size(); ++c)
            params[c] = new TavelinParams(*o.params[c]);
        for (size_t l = 0; l < layers.size(); ++l) {
            layers[l] = new SamplerZone(*o.layers[l]);
            layers[l]->refCount = 1;
        }
    } catch (...) {
        for (TavelinParams* p : params)
            delete p;
        for (SamplerZone* layer : layers)
            ReleaseZone(layer);
        throw;
    }
    // The copy joins through its own roundRobin, with the word, group and member just copied,
    // instead of sharing the membership of the source.
    if (TriggerManager* manager = o.GetTriggerManager()) {
        roundRobin.Attach(manager);
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
    }
}

TavelinZone::~TavelinZone()
{
    // Gives back the one reference taken at construction; a layer is never deleted directly here.
    for (SamplerZone* layer : layers)
        ReleaseZone(layer);
    for (TavelinParams* p : params)
        delete p;
    DeleteConnections();
    roundRobin.Attach(nullptr);
}

Zone* TavelinZone::Clone() const { return new TavelinZone(*this); }

bool TavelinZone::CheckZone(int key, int velocity, bool noteOn)
{
    // The base test comes first and short-circuits, so a key or velocity outside the zone never
    // reaches the trigger or its round-robin state.
    return Zone::CheckZone(key, velocity, noteOn) &&
           PassesTrigger(triggerType, roundRobin, triggerWord, triggerMember, key, velocity, noteOn);
}

bool TavelinZone::AnswersNoteOn(int key, int velocity) const
{
    // Asks only whether the trigger type reacts to a note-on and leaves round robin out of it. A
    // true result therefore does not promise that CheckZone will accept the same note.
    return Zone::AnswersNoteOn(key, velocity) && TypeAnswersNoteOn(LoadShared(triggerType));
}

void TavelinZone::SetTimeInfo(const double& tempo)
{
    for (SamplerZone* layer : layers)
        layer->SetTimeInfo(tempo);
    for (TavelinParams* p : params)
        for (LFOParams& lfo : p->lfos)
            lfo.tempo = tempo;
}

void TavelinZone::UpdateLayerTune(int layer)
{
    // Call this after changing a coarse or fine value: layerTune is derived from them and does not
    // follow by itself. With coarse 200 and fine -30 the total is 170 cents, stored as 170 x 65536
    // = 11141120. A layer number out of range is ignored.
    if (layer < 0 || layer >= kNumLayers)
        return;
    const double coarse = layer == 0 ? layerCoarse1 : layerCoarse2;
    const double fine = layer == 0 ? layerFine1 : layerFine2;
    double cents = coarse + fine;
    // Tested before the clamp because clamp passes NaN through, and converting NaN to an integer
    // is undefined. Opposite infinities also end up here, as their sum is NaN; a single infinity
    // is caught by the clamp.
    if (std::isnan(cents))
        cents = 0.0;
    cents = std::clamp(cents, -kMaxLayerTuneCents, kMaxLayerTuneCents);
    layerTune[size_t(layer)] = int32_t(cents * kCentsUnits);
}

// --- Layers ------------------------------------------------------------------------

void TavelinZone::LoadSampleData(int sampleRate)
{
    for (SamplerZone* layer : layers) {
        // The folders are handed over before the load, as in AddTransient, so that they are in
        // place when the file is looked up. Only the two layers are loaded here; the channels'
        // transients are not touched.
        if (SampleData* data = layer->sample.GetSampleData())
            data->SetFolders(folders_);
        layer->LoadSampleData(sampleRate);
    }
}

Sample* TavelinZone::GetSample(int layer)
{
    SamplerZone* z = GetLayer(layer);
    return z ? &z->sample : nullptr;
}

SampleData* TavelinZone::GetSampleData(int layer)
{
    SamplerZone* z = GetLayer(layer);
    return z ? z->sample.GetSampleData() : nullptr;
}

void TavelinZone::SetSampleData(int layer, SampleData* data)
{
    if (SamplerZone* z = GetLayer(layer))
        z->sample.SetSampleData(data);
}

void TavelinZone::ResetSamples()
{
    for (SamplerZone* layer : layers)
        layer->sample.Reset();
}

// --- Transients --------------------------------------------------------------------

void TavelinZone::formatPath(std::string& path) { SampleData::formatPath(path); }

void TavelinZone::AddTransient(int channel, std::string path, int sampleRate)
{
    TavelinParams* p = GetParams(channel);
    if (!p)
        return;
    // An empty path skips the load and still adds a transient, with sample data that has no file
    // set. The unique_ptr frees the data on the early return below, so a failed load leaves the
    // channel as it was.
    auto data = std::make_unique<SampleData>(false);
    if (!path.empty()) {
        // A path inside the sample folder is kept relative to it; only a
        // leading folder is taken off, never the same text further in.
        std::string directory = folders_.sampleDirectory;
        // Folder and path go through the same formatting, so the prefix comparison sees like
        // against like. If they come out as /samples/ and /samples/hits/a.wav, what is kept is
        // hits/a.wav.
        formatPath(directory);
        formatPath(path);
        if (!directory.empty() && path.compare(0, directory.size(), directory) == 0)
            path.erase(0, directory.size());
        data->SetFilePath(path);
        data->SetFolders(folders_);
        if (!data->LoadSampleData(sampleRate))
            return;
    }
    auto transient = std::make_unique<TavelinTransient>();
    transient->SetSampleData(data.release());
    // Added to the list before the unique_ptr lets go, so a push_back that throws does not leak
    // the transient.
    p->transients.push_back(transient.get());
    transient.release();
}

void TavelinZone::RemoveTransient(int channel, int index)
{
    TavelinParams* p = GetParams(channel);
    if (!p || index < 0 || size_t(index) >= p->transients.size())
        return;
    // The pointer leaves the list before its object is deleted, so the list never holds a dangling
    // entry. Later transients move down by one, which would make an old selection point at another
    // entry; it is reset to 0.
    TavelinTransient* gone = p->transients[size_t(index)];
    p->transients.erase(p->transients.begin() + index);
    delete gone;
    p->selectedTransient = 0;
}

void TavelinZone::GetTransientSamplesPerFilter(const int& channel, std::vector<std::string>* paths)
{
    const TavelinParams* p = GetParams(channel);
    if (!p || !paths)
        return;
    // Appends to whatever paths already holds. Transients without data are skipped, so a position
    // in the result need not equal the transient's index in the channel.
    for (const TavelinTransient* t : p->transients)
        if (t->sampleData)
            paths->push_back(t->sampleData->GetFilePath());
}

bool TavelinZone::GetTransients(int key, int velocity, TavelinTransient** out) const
{
    if (!out)
        return false;
    // out needs room for one pointer per channel. The first match in list order wins, so where two
    // transients accept the same key and velocity the later one is not chosen. A channel without a
    // match gets null, and the return value is true even if that happens for all of them.
    for (size_t c = 0; c < params.size(); ++c) {
        out[c] = nullptr;
        for (TavelinTransient* t : params[c]->transients) {
            if (t->Matches(key, velocity)) {
                out[c] = t;
                break;
            }
        }
    }
    return true;
}

bool TavelinZone::GetTransientData(int key, int velocity, SampleData** out) const
{
    if (!out)
        return false;
    // Goes through GetTransients so that both calls agree on the choice. An entry of out is null
    // when no transient matches, and also when the chosen one has no data.
    TavelinTransient* chosen[kNumChannels];
    GetTransients(key, velocity, chosen);
    for (size_t c = 0; c < params.size(); ++c)
        out[c] = chosen[c] ? chosen[c]->sampleData : nullptr;
    return true;
}

void TavelinZone::GetTransientSamples(std::vector<SampleData*>* list) const
{
    if (!list)
        return;
    // Appends in channel order, then list order, without filtering: a transient that has no data
    // contributes a null entry.
    for (const TavelinParams* p : params)
        for (const TavelinTransient* t : p->transients)
            list->push_back(t->sampleData);
}

void TavelinZone::SetTransientSample(const std::string& path, SampleData* data)
{
    if (!data)
        return;
    // Makes transients in all channels that name the same file use one SampleData. Paths are
    // compared as exact text, so the caller must pass the form that GetFilePath returns. Those
    // already using data are passed over.
    for (TavelinParams* p : params)
        for (TavelinTransient* t : p->transients)
            if (t->sampleData && t->sampleData != data && t->sampleData->GetFilePath() == path)
                t->SetSampleData(data);
}

// --- Connections -------------------------------------------------------------------

ControlConnection* TavelinZone::GetConnection(int destination) const
{
    const auto it = connections.find(destination);
    return it == connections.end() ? nullptr : it->second;
}

void TavelinZone::RefreshQuickSlot(int destination)
{
    // Keeps the quick table in step with the map for the destinations it covers; others exist in
    // the map only. Since the slot is filled by a lookup, a removed connection leaves null there.
    const int i = destination - kFirstQuickDestination;
    if (i >= 0 && i < kNumQuickDestinations)
        connectionByDestination[size_t(i)] = GetConnection(destination);
}

int TavelinZone::SetConnection(ControlConnectionParams p)
{
    // A source of -1 means no connection: it removes an existing one and otherwise changes
    // nothing. An existing connection is updated in place, so pointers to it, the quick slot
    // included, stay valid.
    const int destination = p.destination;
    const auto it = connections.find(destination);
    if (it != connections.end()) {
        if (p.source == -1) {
            delete it->second;
            connections.erase(it);
        } else {
            it->second->SetParams(p);
        }
    } else if (p.source != -1) {
        // Owned by the unique_ptr until the map has taken the pointer, in case emplace throws.
        auto made = std::make_unique<ControlConnection>(&p);
        connections.emplace(destination, made.get());
        made.release();
    }
    // Has to follow the change to the map, which it reads; after a removal the slot would
    // otherwise keep the deleted pointer.
    RefreshQuickSlot(destination);
    return destination;
}

void TavelinZone::DeleteConnections()
{
    for (auto& [destination, connection] : connections)
        delete connection;
    connections.clear();
    connectionByDestination.fill(nullptr);
}

// --- Round robin -------------------------------------------------------------------

void TavelinZone::SetTriggerManager(TriggerManager* manager)
{
    // Returning early for the same manager avoids joining the group a second time. For a new one
    // the attachment comes first, since the join goes through it.
    if (manager == roundRobin.GetManager())
        return;
    roundRobin.Attach(manager);
    roundRobin.Join(triggerWord, triggerGroup, triggerMember);
}

// Mode 0 leaves the group but keeps the mode bit in the word (the editor
// still shows the mode the zone had); modes 1-4 set the bit 4, 8, 16 or 32.
bool TavelinZone::SetRoundRobinMode(double value)
{
    const int32_t mode = ParamToInt(value);
    if (mode < 0 || mode > 4)
        return false;
    if (mode == 0 && roundRobin.GetTrigger()) {
        roundRobin.Leave();
        return true;
    }
    const uint32_t bit = 1u << (mode + 1);
    // Keeps the two lowest bits and replaces the rest with the one mode bit. Mode 3 gives 1 << 4 =
    // 16, so a word of 5 becomes 1 | 16 = 17.
    StoreShared(triggerWord, (triggerWord & 3u) | bit);
    // While the zone is in a group, the mode is written to the group's Trigger directly and no new
    // join is needed. Otherwise it joins, provided both group and member are set; a negative
    // number means not set.
    if (Trigger* trigger = roundRobin.GetTrigger()) {
        trigger->mode = bit;
        return true;
    }
    if (triggerGroup >= 0 && triggerMember >= 0)
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
    return true;
}

// Each change leaves the group before joining again, so the zone holds at
// most one use of its member.
void TavelinZone::SetTriggerGroup(double value)
{
    // A repeated group number is ignored only while the zone holds a trigger. Without one, for
    // instance after round robin was switched off, the same number goes through and joins again.
    const int32_t group = ParamToInt(value);
    if (roundRobin.GetTrigger() && group == triggerGroup)
        return;
    roundRobin.Leave();
    StoreShared(triggerGroup, group);
    // Group and member arrive in separate calls, and whichever comes second completes the join.
    // Setting group 2 while the member is -1 only stores the 2; SetTriggerMember then joins.
    if (triggerMember >= 0)
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
}

void TavelinZone::SetTriggerMember(double value)
{
    const int32_t member = ParamToInt(value);
    if (roundRobin.GetTrigger() && member == triggerMember)
        return;
    roundRobin.Leave();
    StoreShared(triggerMember, member);
    if (triggerGroup >= 0)
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
}

// --- Serialisation -----------------------------------------------------------------

void TavelinZone::ioChannelRecord(std::iostream* s, TavelinParams& p, int32_t& transientCount,
                                  bool w)
{
    // The sequence of these calls is the file layout, for reading and writing alike, so reordering
    // them would misread existing files. The transient count travels in this record, while the
    // transients themselves follow as child chunks.
    for (float* f : {&p.setting105, &p.setting106, &p.setting107, &p.setting140, &p.setting141,
                     &p.setting142, &p.setting157, &p.setting158, &p.setting159})
        ioData(s, *f, w);
    ioData(s, p.setting173, w);
    ioData(s, p.resonatorType, w);
    ioData(s, p.setting178, w);
    ioData(s, p.setting172, w);
    ioData(s, p.setting155, w);
    ioData(s, p.setting156, w);
    ioData(s, p.filterFrequency, w);
    ioData(s, p.filterQ, w);
    ioData(s, p.filterFirst, w);
    ioData(s, p.filterType, w);
    ioData(s, transientCount, w);
    ioData(s, p.setting190, w);
    for (float& f : p.setting191_197)
        ioData(s, f, w);
    ioData(s, p.inputGain, w);
    ioData(s, p.setting204, w);
}

void TavelinZone::Serialize(std::iostream* stream, bool write)
{
    unsigned int fourcc = QRVFileTypes::PZNE_CHUNK;
    chunkVersion = CHUNK_VERSION;
    beginSerialization(stream, &fourcc, write);
    // Taken after beginSerialization, so that when reading it is the file's version that decides
    // which of the later blocks are expected.
    const int32_t version = chunkVersion;

    ioString(stream, name, write);
    int32_t channelCount = kNumChannels;
    int32_t envelopeCount = TavelinParams::kNumEnvelopes;
    int32_t lfoCount = TavelinParams::kNumLFOs;
    // The file holds whole cents for the layers and whole hundreds of cents for the zone, both cut
    // toward zero. A layer tune of 112.5 cents is written as 112 here; from version 3 on the
    // separate parts carry the fraction.
    int32_t tune1 = layerTune[0] / 65536;
    int32_t tune2 = layerTune[1] / 65536;
    int32_t pitchHundreds = zonePitch / 65536 / 100;
    ioData(stream, triggerWord, write);
    ioData(stream, triggerGroup, write);
    ioData(stream, triggerMember, write);
    ioData(stream, triggerType, write);
    ioData(stream, setting79, write);
    ioData(stream, channelCount, write);
    ioData(stream, envelopeCount, write);
    ioData(stream, lfoCount, write);
    ioData(stream, tune1, write);
    ioData(stream, tune2, write);
    ioData(stream, pitchHundreds, write);
    ioData(stream, setting174, write);
    ioData(stream, setting175, write);
    ioData(stream, setting176, write);
    ioData(stream, portamento, write);
    ioData(stream, setting179, write);
    ioData(stream, setting180, write);
    ioData(stream, velocitySensitivity1, write);
    ioData(stream, setting182, write);
    ioData(stream, velocitySensitivity2, write);
    ioData(stream, setting184, write);

    // Must come before the casts to unsigned types below, where a negative count would turn into a
    // huge one.
    if (!write && (channelCount < 0 || envelopeCount < 0 || lfoCount < 0))
        throw FileIOException(errorStringInvalidFileFormat);
    if (!write) {
        // Every per-channel row must be there before any is read.
        uint64_t perChannel = kChannelRecordBytes;
        if (version >= 1)
            perChannel += 24;
        if (version >= 2)
            perChannel += 4;
        // Version 2 needs 117 + 24 + 4 = 145 bytes per channel, 870 for six. The check precedes
        // the transientCounts vector, so the file's count is held against the chunk before memory
        // is sized by it.
        CheckFitsInChunk(stream, uint64_t(channelCount), perChannel);
    }

    // Channels beyond six are read into a scratch block and dropped.
    TavelinParams surplus;
    auto channel = [&](int32_t c) -> TavelinParams& {
        return c < kNumChannels ? *params[size_t(c)] : surplus;
    };
    std::vector<int32_t> transientCounts(size_t(channelCount), 0);
    for (int32_t c = 0; c < channelCount; ++c) {
        // When writing, this is the real number of transients; when reading, ioChannelRecord
        // overwrites it with the file's number, which ReadChildren needs later.
        int32_t count = c < kNumChannels ? int32_t(params[size_t(c)]->transients.size()) : 0;
        ioChannelRecord(stream, channel(c), count, write);
        transientCounts[size_t(c)] = count;
    }
    // Fields added by later versions follow as whole rows after all the channel records, not
    // inside them, so the record layout is the same in each version.
    if (version >= 1) {
        for (int32_t c = 0; c < channelCount; ++c) {
            TavelinParams& p = channel(c);
            for (float* f : {&p.setting120, &p.setting127, &p.setting124, &p.setting121,
                             &p.setting122, &p.setting123})
                ioData(stream, *f, write);
        }
    }
    if (version >= 2)
        for (int32_t c = 0; c < channelCount; ++c)
            ioData(stream, channel(c).setting206, write);
    // Read into locals first, because the split of the stored total further down assigns the
    // members and would overwrite them.
    float tuneFields[4] = {layerCoarse1, layerFine1, layerCoarse2, layerFine2};
    if (version >= 3)
        for (float& f : tuneFields)
            ioData(stream, f, write);
    endSerialization(stream, write);

    // This order of child chunks is the one ReadChildren expects: the base zone, then for each
    // channel its envelopes, LFOs and transients, and the layers last. Change both together.
    if (write) {
        Zone::Serialize(stream, true);
        for (TavelinParams* p : params) {
            for (EnvelopeParams& env : p->envelopes)
                env.Serialize(stream, true);
            for (LFOParams& lfo : p->lfos)
                lfo.Serialize(stream, true);
            for (TavelinTransient* t : p->transients)
                t->Serialize(stream, true);
        }
        for (SamplerZone* layer : layers)
            layer->Serialize(stream, true);
        chunkVersion = CHUNK_VERSION;
        return;
    }

    // Floats read from the file are numbers or their defaults.
    portamento = FiniteOr(portamento, 0.0f);
    setting179 = FiniteOr(setting179, 0.125f);
    setting180 = FiniteOr(setting180, 0.125f);
    velocitySensitivity1 = FiniteOr(velocitySensitivity1, 0.0f);
    setting182 = FiniteOr(setting182, 0.0f);
    velocitySensitivity2 = FiniteOr(velocitySensitivity2, 0.0f);
    setting184 = FiniteOr(setting184, 0.0f);
    // A fresh parameter set supplies the fallbacks, so a damaged value ends up where the
    // constructor would have put it. Fields an older file does not contain keep the value the zone
    // had before the read.
    const TavelinParams defaults;
    for (TavelinParams* p : params) {
        for (auto [field, fallback] :
             {std::pair{&p->setting105, defaults.setting105}, {&p->setting106, defaults.setting106},
              {&p->setting107, defaults.setting107}, {&p->setting140, defaults.setting140},
              {&p->setting141, defaults.setting141}, {&p->setting142, defaults.setting142},
              {&p->setting157, defaults.setting157}, {&p->setting158, defaults.setting158},
              {&p->setting159, defaults.setting159}, {&p->setting172, defaults.setting172},
              {&p->setting155, defaults.setting155}, {&p->setting156, defaults.setting156},
              {&p->filterFrequency, defaults.filterFrequency}, {&p->filterQ, defaults.filterQ},
              {&p->inputGain, defaults.inputGain}, {&p->setting204, defaults.setting204},
              {&p->setting120, defaults.setting120}, {&p->setting127, defaults.setting127},
              {&p->setting124, defaults.setting124}, {&p->setting121, defaults.setting121},
              {&p->setting122, defaults.setting122}, {&p->setting123, defaults.setting123},
              {&p->setting206, defaults.setting206}})
            *field = FiniteOr(*field, fallback);
        for (float& f : p->setting191_197)
            f = FiniteOr(f, 0.0f);
    }

    // Stored whole cents (and hundreds of cents for the zone pitch) in the
    // engine's units, in 64 bits and saturated.
    zonePitch = SaturateToInt32(double(pitchHundreds) * kZonePitchUnits);
    const int32_t stored[kNumLayers] = {tune1, tune2};
    for (int l = 0; l < kNumLayers; ++l) {
        const int32_t cents = stored[l];
        // Integer division cuts toward zero, so both parts carry the sign of the total: 1250 gives
        // 1200 and 50, -1250 gives -1200 and -50. They add up to the stored value either way.
        const float coarse = float((cents / 100) * 100);
        const float fine = float(cents % 100);
        (l == 0 ? layerCoarse1 : layerCoarse2) = coarse;
        (l == 0 ? layerFine1 : layerFine2) = fine;
        // Only the engine value is limited, before the conversion to 32 bits; the coarse and fine
        // parts keep what the file said.
        const double limited = std::clamp(double(cents), -kMaxLayerTuneCents, kMaxLayerTuneCents);
        layerTune[size_t(l)] = int32_t(limited * kCentsUnits);
    }
    // Waits until the trigger fields have been read. A zone without a manager joins later, when
    // SetTriggerManager gives it one.
    if (roundRobin.GetManager())
        roundRobin.Join(triggerWord, triggerGroup, triggerMember);
    if (version >= 3) {
        // The stored parts replace the split of the total.
        layerCoarse1 = FiniteOr(tuneFields[0], 0.0f);
        layerFine1 = FiniteOr(tuneFields[1], 0.0f);
        layerCoarse2 = FiniteOr(tuneFields[2], 0.0f);
        layerFine2 = FiniteOr(tuneFields[3], 0.0f);
        // Works the engine values out again from the parts, which brings back fractions the
        // whole-cent totals had dropped.
        UpdateLayerTune(0);
        UpdateLayerTune(1);
    }

    try {
        ReadChildren(stream, channelCount, envelopeCount, lfoCount, transientCounts);
    } catch (const QRVChunkTypeException&) {
        // The zone's own chunk has been read: another kind of chunk among
        // its children is a damaged file, not another zone kind.
        throw FileIOException(errorStringInvalidFileFormat);
    }
    chunkVersion = CHUNK_VERSION;
}

void TavelinZone::ReadChildren(std::iostream* stream, int32_t channelCount, int32_t envelopeCount,
                               int32_t lfoCount, const std::vector<int32_t>& transientCounts)
{
    Zone::Serialize(stream, false);
    // Every child chunk named by the counts must be able to follow.
    uint64_t children = 2;  // the two layers' "SZNE" at least
    // Widened before adding and multiplying, so counts near the 32-bit limit cannot wrap around.
    // Six channels with 4 envelopes and 4 LFOs each, and one transient in all, come to 2 + 48 + 2
    // = 52 chunks.
    const uint64_t perChannel = uint64_t(envelopeCount) + uint64_t(lfoCount);
    children += uint64_t(channelCount) * perChannel;
    for (int32_t count : transientCounts) {
        if (count < 0)
            throw FileIOException(errorStringInvalidFileFormat);
        children += 2 * uint64_t(count);
    }
    // Checked ahead of the loops, which allocate and read as often as the counts say.
    CheckChildCount(stream, children);

    // Runs over the channels in the file, not those of the zone. If the file has fewer than six,
    // the remaining channels are not reached and keep their envelopes, LFOs and transients.
    for (int32_t c = 0; c < channelCount; ++c) {
        std::unique_ptr<TavelinParams> scratch;
        TavelinParams* p = c < kNumChannels ? params[size_t(c)] : nullptr;
        if (!p) {
            // A channel the zone does not have: its chunks are read and
            // dropped.
            scratch = std::make_unique<TavelinParams>();
            p = scratch.get();
        }
        // Takes the envelopes beyond those a channel has. They must still be read, because that is
        // what moves the stream on to the next chunk.
        EnvelopeParams extraEnvelope;
        LFOParams extraLfo;
        for (int32_t i = 0; i < envelopeCount; ++i)
            (i < TavelinParams::kNumEnvelopes ? p->envelopes[size_t(i)] : extraEnvelope)
                .Serialize(stream, false);
        for (int32_t i = 0; i < lfoCount; ++i)
            (i < TavelinParams::kNumLFOs ? p->lfos[size_t(i)] : extraLfo).Serialize(stream, false);
        // Replaces the channel's transients; without this, reading into a zone that already has
        // some would add to them.
        p->ClearTransients();
        for (int32_t i = 0; i < transientCounts[size_t(c)]; ++i) {
            // Put in the list before it is read, so the parameter set already owns it and frees it
            // if Serialize throws.
            p->transients.push_back(new TavelinTransient());
            p->transients.back()->Serialize(stream, false);
        }
    }
    for (SamplerZone* layer : layers)
        layer->Serialize(stream, false);
}

// --- Registration ------------------------------------------------------------------

void RegisterTavelinZoneKind()
{
    // Registration happens when this function is called, not during static initialisation. The
    // factory returns a default zone whose parameter sets and layers already exist, as Serialize
    // requires.
    ZoneKindRegistry::Register("resonator", ZoneKindRegistry::kResonatorZoneRank,
                               [] { return std::make_unique<TavelinZone>(); });
}

} // namespace corvane
