// Each persisted record kind read alone from a memory stream. The first byte
// picks the kind; the rest is the stream.
//
// What must hold: a record that reads is written, read back and written
// again to the same bytes; the kinds that promise that a failed read changes
// nothing (the leaf records and the registry) write the same bytes before
// and after a rejected read.
#include "fuzz_support.h"

#include "engine/effects/Effect.h"
#include "engine/model/Articulation.h"
#include "engine/model/ControlConnection.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/PerformanceGroup.h"
#include "engine/model/Zone.h"
#include "engine/modulation/Envelope.h"
#include "engine/modulation/LFO.h"
#include "engine/sampler/SampleData.h"

#include <functional>

using namespace corvane;
using kivfuzz::CheckRoundTrip;
using kivfuzz::StreamOf;
using kivfuzz::Written;

namespace {

// Reads the kind from the stream; a rejected read must leave the object's
// written bytes as they were when `unchanged` is set.
template <typename T>
void Exercise(const std::string& bytes, std::function<std::unique_ptr<T>()> make,
              std::function<void(T&)> prime, bool unchanged)
{
    // The object starts out as make() builds it. The same make() later builds the second object
    // for the round trip, which is never primed.
    auto object = make();
    // Priming must come before the snapshot below. It gives fields known values, so a failed read
    // that resets or overwrites one shows up as a difference in the written bytes.
    if (prime)
        prime(*object);
    const std::string before = unchanged ? Written(*object) : std::string();
    auto in = StreamOf(bytes);
    // Only the read of the fuzzed bytes is guarded. The round trip stays outside the try, so an
    // exception while rereading bytes the object wrote itself leaves this function instead of
    // passing as a rejection.
    try {
        object->Serialize(in.get(), false);
    } catch (...) {
        // Any exception type counts as a rejection. Without `unchanged` the object may be half
        // read, so it is dropped without being written or compared.
        if (unchanged)
            KIV_FUZZ_CHECK(Written(*object) == before);
        return;
    }
    // The input itself is not compared with the first write, so it may differ from what the object
    // writes. Only the two writes must agree.
    CheckRoundTrip(*object, make);
}

template <typename T> std::function<std::unique_ptr<T>()> Maker()
{
    return [] { return std::make_unique<T>(); };
}

// A zone read the way a region reads it: kind by kind, plain last.
class ZoneRead final : public velmora::Serializable {
public:
    void Serialize(std::iostream* stream, bool write) override
    {
        // Writing goes through the virtual Serialize, so the zone's actual kind decides the bytes.
        if (write) {
            zone->Serialize(stream, true);
            return;
        }
        // The old zone is replaced only once ReadZone has returned; if it throws, the previous one
        // stays in place.
        zone = ZoneKindRegistry::ReadZone(stream);
    }
    // Starts as a plain zone so that the write branch has an object to follow even before a first
    // read.
    std::unique_ptr<Zone> zone = std::make_unique<Zone>();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression runs the registration and yields true, and the static makes that happen
    // once per process, before the first record is read.
    static const bool registered = (kivfuzz::RegisterChunkZone(), true);
    (void)registered;
    // One byte is enough: it picks a kind that then reads an empty stream. With no bytes, data[0]
    // and size - 1 would both be out of range.
    if (size < 1)
        return 0;
    const std::string bytes = kivfuzz::AsString(data + 1, size - 1);

    // The remainder covers exactly the cases 0 to 15, so no default is needed. A first byte of
    // 0x25 is 37, and 37 % 16 = 5 picks ZoneRead. Changing the modulus gives saved inputs with
    // larger first bytes another kind.
    switch (data[0] % 16) {
    case 0:
        // The type is spelled out because it cannot be deduced from nullptr or a lambda passed as
        // a std::function.
        Exercise<Instrument>(bytes, Maker<Instrument>(), nullptr, false);
        break;
    case 1:
        Exercise<Articulation>(bytes, Maker<Articulation>(), nullptr, false);
        break;
    case 2:
        Exercise<Layer>(bytes, Maker<Layer>(), nullptr, false);
        break;
    case 3:
        Exercise<Region>(bytes, Maker<Region>(), nullptr, false);
        break;
    case 4:
        Exercise<Zone>(bytes, Maker<Zone>(), nullptr, false);
        break;
    case 5:
        // Unlike case 4, which reads a Zone directly, this lets the registry choose the kind from
        // the stream.
        Exercise<ZoneRead>(bytes, Maker<ZoneRead>(), nullptr, false);
        break;
    case 6:
        Exercise<PerformanceGroup>(bytes, Maker<PerformanceGroup>(),
                                   [](PerformanceGroup& g) {
                                       g.name = "kept";
                                       g.groupID = 7;
                                       g.parentGroupID = 3;
                                       g.minimum = 10;
                                       g.maximum = 20;
                                       g.type = PerformanceGroup::kLatched;
                                       g.source = PerformanceGroup::kSourceKey;
                                   },
                                   true);
        break;
    case 7:
        Exercise<ControlConnection>(bytes, Maker<ControlConnection>(),
                                    [](ControlConnection& c) {
                                        c.source = 7;
                                        c.destination = 12;
                                        c.amount = 0.5;
                                        c.invert = true;
                                        c.curveSelector = ControlConnectionParams::kStoredCurve;
                                        // Point i gets i / 127, so point 1 is about 0.0079 and no
                                        // two neighbours are equal; a shifted or partly
                                        // overwritten curve differs from this one.
                                        for (int i = 0; i < ControlConnectionParams::kCurvePoints; ++i)
                                            c.curve[i] = float(i) / 127.0f;
                                    },
                                    true);
        break;
    case 8:
        Exercise<EnvelopeParams>(bytes, Maker<EnvelopeParams>(),
                                 [](EnvelopeParams& e) {
                                     e.attackTime = 100000000;
                                     e.shape = 3;
                                     e.attackShape = 1;
                                     e.enabled = false;
                                     e.auxFlag = 1;
                                     e.decayMod = 0.25f;
                                 },
                                 true);
        break;
    case 9:
        Exercise<LFOParams>(bytes, Maker<LFOParams>(),
                            [](LFOParams& l) {
                                l.rate = 5000000;
                                l.waveform = LFOParams::kSaw;
                                l.tempoSync = 1;
                                l.syncFactor = 2.0f;
                                l.retrigSync = 1;
                            },
                            true);
        break;
    case 10:
        Exercise<InstrumentEntry>(bytes, Maker<InstrumentEntry>(),
                                  [](InstrumentEntry& e) {
                                      e.name = "kept";
                                      // The four bytes all differ, so swapping any two gives
                                      // another value.
                                      e.location = velmora::InstrumentLocation(0x00010203u);
                                      e.instrument = new Instrument();
                                      e.instrument->name = "kept instrument";
                                  },
                                  true);
        break;
    case 11:
        // Maker cannot be used because this constructor is given an argument. The cast makes
        // make_unique forward an EffectsMixer pointer rather than a nullptr_t.
        Exercise<InstrumentManager>(
            bytes, [] { return std::make_unique<InstrumentManager>(static_cast<EffectsMixer*>(nullptr)); },
            [](InstrumentManager& m) {
                // One entry keeps the registry from being empty: an empty one would look the same
                // after a failed read that had cleared it.
                auto* entry = new InstrumentEntry();
                entry->name = "kept";
                entry->instrument = new Instrument();
                m.AddInstrument(entry);
            },
            true);
        break;
    case 12:
        // Nothing is primed here, so a rejected read is held against the bytes of a default-made
        // effect.
        Exercise<Effect>(bytes, Maker<Effect>(), nullptr, true);
        break;
    case 13:
        Exercise<Sample>(bytes, Maker<Sample>(), nullptr, false);
        break;
    case 14:
        Exercise<SampleData>(bytes, Maker<SampleData>(),
                             [](SampleData& d) {
                                 d.name = "kept";
                                 d.filePath = "kept.wav";
                                 d.channels = 2;
                             },
                             true);
        break;
    case 15:
        Exercise<SamplerZone>(bytes, Maker<SamplerZone>(), nullptr, false);
        break;
    }
    // Rejected records also end here with 0, because libFuzzer keeps inputs answered with -1 out
    // of its corpus. Broken properties abort instead.
    return 0;
}
