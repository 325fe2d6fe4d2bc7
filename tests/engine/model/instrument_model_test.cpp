/*
 * Tests the instrument tree (instrument, articulation, layer, region, zone), the chunk format that
 * stores it and the rules that choose the active articulation groups. Stored data comes from two
 * sources: trees written by the code itself, and chunks put together by hand so that older
 * versions and impossible counts can be fed to the readers. Zone kinds sit in a registry reached
 * through static calls, so a test holds a TestZoneKind while it reads test zones. In the effect
 * tests the written and the read instrument share one mixer, and reading changes that live chain.
 * The group tests number groups by order of creation and follow activeGroups, savedGroups and
 * latchedGroups from note to note.
 */
#include "engine/chunk_bytes.h"
#include "engine/instrument_fixtures.h"

#include "engine/core/EngineErrors.h"
#include "engine/synth/SynthChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace corvane;
using namespace kivtest;

namespace {

// Gives a string in its stored form: a count, then the characters. The text is wrapped in a
// throwaway chunk and the 12 header bytes are cut off again, so "snare" leaves the count 5 and
// five characters, ready to go into another chunk's body.
std::string Str(const std::string& s)
{
    return ChunkBytes().Add(uint32_t(s.size())).AddBytes(s).Chunk("XXXX", 0).substr(12);
}

// Builds the expected zone bytes without using Zone. A writer and a reader that swap the same two
// fields would pass a plain round trip but not a comparison with these bytes.
std::string ZoneChunk(const std::string& name, int kl, int kh, int vl, int vh, int excl)
{
    return ChunkBytes().AddBytes(Str(name)).Add(kl).Add(kh).Add(vl).Add(vh).Add(excl).Chunk(
        "ZONE", 0);
}

// The body holds only the number of zones. The zones themselves follow as chunks of their own
// after this one, so a caller can announce more zones than it appends.
std::string RegionChunk(const std::string& name, uint32_t zones)
{
    return ChunkBytes().AddBytes(Str(name)).Add(zones).Chunk("REGN", 0);
}

std::string LayerChunk(const std::string& name, uint32_t regions)
{
    return ChunkBytes().AddBytes(Str(name)).Add(regions).Chunk("LAYR", 0);
}

// The rate is stored as a logarithm of the frequency, with 1 Hz at 0 and each doubling adding
// 78643200, so 2 Hz gives about 78643200 and 0.5 Hz about minus that. Zero and negative
// frequencies have no logarithm and take kHardZero. The cast to int32_t drops the fraction, which
// is why the tests compare rates with a tolerance.
std::string LfoChunk(float hz)
{
    LFOParams p;
    p.rate = hz > 0 ? int32_t(std::log(hz) * kConvLinearToCents) : kHardZero;
    return Written(p);
}

} // namespace

// --- Zone ------------------------------------------------------------------

TEST(Zone, BaseParametersByIdTruncateAndSaturate)
{
    // Each row sets one parameter on a fresh zone. Values are cut toward zero, so -3.7 reads back
    // as -3 and not -4; values outside int32_t stop at its limits, and NaN becomes 0. The ids 84
    // and 101 are refused by a plain Zone and read back as 0.
    struct Case {
        int id;
        double value;
        bool taken;
        double readBack;
    } cases[] = {
        {80, 36.9, true, 36},
        {81, -3.7, true, -3},
        {82, 1e20, true, double(std::numeric_limits<int32_t>::max())},
        {83, -1e20, true, double(std::numeric_limits<int32_t>::min())},
        {85, std::nan(""), true, 0},
        {84, 5, false, 0},
        {101, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        Zone zone;
        EXPECT_EQ(zone.SetParamValue(c.id, c.value), c.taken);
        EXPECT_EQ(zone.GetParamValue(c.id), c.readBack);
    }
    // A refused id must not spill into a neighbouring field, so every base field is compared with
    // its default after the attempt.
    Zone untouched;
    untouched.SetParamValue(84, 5);
    EXPECT_EQ(untouched.keyLow, 0);
    EXPECT_EQ(untouched.keyHigh, 127);
    EXPECT_EQ(untouched.velocityLow, 0);
    EXPECT_EQ(untouched.velocityHigh, 127);
    EXPECT_EQ(untouched.exclusiveGroup, 0);
}

TEST(Zone, CheckZoneIsInclusiveOnBothRanges)
{
    // Both corners of the rectangle are accepted, key 36 with velocity 10 and key 40 with velocity
    // 20, and each side is then missed by exactly one. The accepted corners pass different values
    // for the last argument, so neither value shuts a matching note out.
    Zone zone;
    zone.keyLow = 36;
    zone.keyHigh = 40;
    zone.velocityLow = 10;
    zone.velocityHigh = 20;
    EXPECT_TRUE(zone.CheckZone(36, 10, true));
    EXPECT_TRUE(zone.CheckZone(40, 20, false));
    EXPECT_FALSE(zone.CheckZone(35, 15, true));
    EXPECT_FALSE(zone.CheckZone(41, 15, true));
    EXPECT_FALSE(zone.CheckZone(38, 9, true));
    EXPECT_FALSE(zone.CheckZone(38, 21, true));
}

TEST(Zone, ChunkRoundTripsItsFields)
{
    Zone zone;
    zone.name = "snare";
    zone.keyLow = 38;
    zone.keyHigh = 39;
    zone.velocityLow = 5;
    zone.velocityHigh = 90;
    zone.exclusiveGroup = 2;
    // Every field has a value of its own, so two fields exchanged while writing or reading show up
    // in the comparison.
    const std::string bytes = Written(zone);
    EXPECT_EQ(bytes, ZoneChunk("snare", 38, 39, 5, 90, 2));
    Zone back;
    ReadFrom(back, bytes);
    EXPECT_EQ(back.name, "snare");
    EXPECT_EQ(back.keyLow, 38);
    EXPECT_EQ(back.keyHigh, 39);
    EXPECT_EQ(back.velocityLow, 5);
    EXPECT_EQ(back.velocityHigh, 90);
    EXPECT_EQ(back.exclusiveGroup, 2);
}

// --- Zone kinds --------------------------------------------------------------

TEST(ZoneKinds, RegionReadsRegisteredKindsAndPlainZonesInAnyOrder)
{
    // Registers the test kind for the length of this test. Without it a "TZNE" chunk has no reader
    // and the region could not be read back.
    TestZoneKind kind;
    // The mixed region is read in both orders, because a reader that settles on a kind at the
    // first zone would pass one order and fail the other.
    for (bool testFirst : {true, false}) {
        SCOPED_TRACE(testFirst ? "test kind first" : "plain zone first");
        Region region;
        region.name = "r";
        region.AddZone(MakeZone(testFirst, 10, 11, 77));
        region.AddZone(MakeZone(!testFirst, 20, 21, 88));
        const std::string bytes = Written(region);

        Region back;
        ReadFrom(back, bytes);
        ASSERT_EQ(back.zones.size(), 2u);
        Zone* first = back.zones.front();
        Zone* second = back.zones.back();
        EXPECT_EQ(dynamic_cast<TestZone*>(first) != nullptr, testFirst);
        EXPECT_EQ(dynamic_cast<TestZone*>(second) != nullptr, !testFirst);
        EXPECT_EQ(first->keyLow, 10);
        EXPECT_EQ(second->keyLow, 20);
        auto* t = dynamic_cast<TestZone*>(testFirst ? first : second);
        // The pitch follows the test zone and not its place: it is 77 when that zone was added
        // first and 88 when it was added second.
        EXPECT_EQ(t->pitch, testFirst ? 77 : 88);
        // The region is the only holder of a zone it has read, so the count must be exactly 1; a
        // higher one would keep the zone alive after the region is gone.
        EXPECT_EQ(first->refCount, 1);
        EXPECT_EQ(second->refCount, 1);
    }
}

TEST(ZoneKinds, KindsAreTriedInRankOrder)
{
    // Two kinds that both claim "TZNE": the lower rank wins whatever the
    // order of registration.
    struct Marked : TestZone {
        // Copying through Marked keeps the dynamic type. The stored data is that of TestZone, so
        // only the type of the object tells which kind did the reading.
        Zone* Clone() const override { return new Marked(*this); }
    };
    // The higher rank is registered first on purpose. If the order of registration decided, "late"
    // would take the chunk; with ranks 300 and 50 "early" has to be asked first.
    ZoneKindRegistry::Register("late", 300, [] { return std::make_unique<TestZone>(); });
    ZoneKindRegistry::Register("early", 50, [] { return std::make_unique<Marked>(); });
    const auto names = ZoneKindRegistry::RegisteredNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.front(), "early");

    TestZone source;
    std::stringstream s(Written(source));
    auto zone = ZoneKindRegistry::ReadZone(&s);
    EXPECT_NE(dynamic_cast<Marked*>(zone.get()), nullptr);

    // With the lower rank gone the same bytes fall through to the remaining kind, which shows that
    // the choice is made anew for each read.
    ZoneKindRegistry::Unregister("early");
    std::stringstream again(Written(source));
    zone = ZoneKindRegistry::ReadZone(&again);
    EXPECT_EQ(dynamic_cast<Marked*>(zone.get()), nullptr);
    EXPECT_NE(dynamic_cast<TestZone*>(zone.get()), nullptr);
    // The registry outlives the test, so a kind left behind would still claim "TZNE" in later
    // tests, among them the one that expects nobody to.
    ZoneKindRegistry::Unregister("late");
}

TEST(ZoneKinds, UnknownChunkIsAFormatErrorAndOtherFailuresPropagate)
{
    // Without the test kind registered nobody claims "TZNE".
    TestZone source;
    std::stringstream unknown(Written(source));
    EXPECT_THROW(ZoneKindRegistry::ReadZone(&unknown), QRVChunkTypeException);

    // A registered kind cut short: the stream error is not taken for
    // another kind.
    TestZoneKind kind;
    std::string bytes = Written(source);
    // Three bytes are taken from the end, so the "TZNE" tag is still whole and the kind recognises
    // the chunk, but its last field cannot be read in full.
    bytes.resize(bytes.size() - 3);
    std::stringstream cut(bytes);
    EXPECT_THROW(ZoneKindRegistry::ReadZone(&cut), FileIOException);
}

// --- Tree: parameters, activation, copies -------------------------------------

TEST(InstrumentTree, ParametersGoDownToEveryZoneAndVolumePanStayAtTheTop)
{
    auto inst = MakeInstrument();
    // The flag is cleared first so that the checks below see only what SetParamValue does: zone
    // parameters leave it alone, volume and pan set it.
    inst->changed = false;
    EXPECT_TRUE(inst->SetParamValue(80, 12.0));
    EXPECT_TRUE(inst->SetParamValue(TestZone::kParamPitch, 5.0));
    for (Zone* z : Zones(*inst)) {
        EXPECT_EQ(z->keyLow, 12);
        if (auto* t = dynamic_cast<TestZone*>(z)) {
            EXPECT_EQ(t->pitch, 5);
        }
    }
    EXPECT_FALSE(inst->changed.load());
    EXPECT_TRUE(inst->SetParamValue(999, 1.0));  // nobody takes it: still true

    // Volume is given in percent, so 50 is kept as 0.5. Pan is scaled by 200 instead, so -100 is
    // kept as -0.5. GetParamValue turns both back into the outer scale.
    EXPECT_TRUE(inst->SetParamValue(Instrument::kParamVolume, 50.0));
    EXPECT_DOUBLE_EQ(inst->volume.load(), 0.5);
    EXPECT_TRUE(inst->changed.load());
    inst->changed = false;
    inst->SetParamValue(Instrument::kParamPan, -100.0);
    EXPECT_DOUBLE_EQ(inst->pan.load(), -0.5);
    EXPECT_TRUE(inst->changed.load());
    EXPECT_DOUBLE_EQ(inst->GetParamValue(Instrument::kParamVolume), 50.0);
    EXPECT_DOUBLE_EQ(inst->GetParamValue(Instrument::kParamPan), -100.0);
    // The instrument does not ask its zones when reading: parameter 80 gives 0 here although every
    // zone holds 12 from the call above.
    EXPECT_EQ(inst->GetParamValue(80), 0.0);
    // Volume and pan are not zone parameters.
    for (Zone* z : Zones(*inst))
        EXPECT_EQ(z->keyHigh, z->GetParamValue(81));
}

TEST(InstrumentTree, ActivationReachesEveryZone)
{
    auto inst = MakeInstrument();
    Articulation* art = inst->articulations.front();
    // One call on the articulation has to pass through layers and regions to each zone.
    // Deactivating comes first, so the later check for active zones cannot pass just because that
    // was their starting state.
    art->Deactivate();
    for (Layer* l : art->layers)
        for (Region* r : l->regions)
            for (Zone* z : r->zones)
                EXPECT_FALSE(z->IsActive());
    art->Activate();
    for (Zone* z : Zones(*inst))
        EXPECT_TRUE(z->IsActive());
}

TEST(InstrumentTree, CopiesAreDeepKeepZoneKindsAndGetNewIds)
{
    auto inst = MakeInstrument();
    Articulation* source = inst->articulations.front();
    // The source is switched off before it is copied so that the two states can be told apart: the
    // copied zones must be active while the source's zones stay inactive.
    source->Deactivate();
    Articulation copy(*source);

    EXPECT_NE(copy.id, source->id);
    EXPECT_EQ(copy.name, source->name);
    EXPECT_EQ(copy.groupId, source->groupId);
    EXPECT_EQ(copy.keyLow, source->keyLow);
    EXPECT_EQ(copy.keyHigh, source->keyHigh);
    ASSERT_EQ(copy.layers.size(), source->layers.size());
    // Source iterators are moved by hand beside the loops over the copy, so each layer, region and
    // zone is compared with the one in the same position. The size check above covers only the
    // layers.
    auto ls = source->layers.begin();
    for (Layer* l : copy.layers) {
        EXPECT_NE(l, *ls);
        EXPECT_NE(l->id, (*ls)->id);
        EXPECT_EQ(l->name, (*ls)->name);
        auto rs = (*ls)->regions.begin();
        for (Region* r : l->regions) {
            EXPECT_NE(r->id, (*rs)->id);
            EXPECT_EQ(r->name, (*rs)->name);
            auto zs = (*rs)->zones.begin();
            for (Zone* z : r->zones) {
                EXPECT_NE(z, *zs);
                EXPECT_NE(z->id, (*zs)->id);
                EXPECT_EQ(z->name, (*zs)->name);
                EXPECT_EQ(z->keyLow, (*zs)->keyLow);
                EXPECT_EQ(z->exclusiveGroup, (*zs)->exclusiveGroup);
                // A copy that went through the Zone base would lose the derived part, so the
                // dynamic types are compared as well as the fields.
                EXPECT_EQ(typeid(*z), typeid(**zs));
                EXPECT_TRUE(z->IsActive());
                EXPECT_FALSE((*zs)->IsActive());
                // A cloned zone must not inherit its source's count; the copied region is its one
                // holder.
                EXPECT_EQ(z->refCount, 1);
                if (auto* t = dynamic_cast<TestZone*>(z)) {
                    EXPECT_EQ(t->pitch, static_cast<TestZone*>(*zs)->pitch);
                }
                ++zs;
            }
            ++rs;
        }
        ++ls;
    }
}

TEST(InstrumentTree, RegionReleasesSharedZonesWithoutFreeingThem)
{
    // The zone starts without a holder, and each AddZone counts one, which gives 2 below. Regions
    // share the zone and do not copy it.
    Zone* shared = new Zone();
    {
        Region a;
        Region b;
        a.AddZone(shared);
        b.AddZone(shared);
        EXPECT_EQ(shared->refCount, 2);
        ++shared->refCount;  // a third holder, e.g. a sounding voice
    }
    // Three holders less the two regions destroyed at the end of the block leaves 1, so the zone
    // is still valid to read here.
    EXPECT_EQ(shared->refCount, 1);
    ReleaseZone(shared);  // the last holder frees it (ASan checks)
}

// --- Chunks -------------------------------------------------------------------

TEST(InstrumentChunks, TreeRoundTripsThroughChunks)
{
    TestZoneKind kind;
    auto inst = MakeInstrument();
    std::stringstream s;
    inst->Serialize(&s, true);
    const std::string bytes = s.str();
    EXPECT_EQ(bytes.substr(0, 4), "INST");

    Instrument back;
    std::stringstream in(bytes);
    back.Serialize(&in, false);
    // The reader must stop exactly at the end of the instrument. Reading a byte too few or too
    // many would put whatever follows it in a larger stream out of step.
    EXPECT_EQ(std::streamoff(in.tellg()), std::streamoff(bytes.size()));
    ExpectSameTree(*inst, back);
    EXPECT_EQ(back.GetChunkVersion(), Instrument::CHUNK_VERSION);
    // Default groups start active.
    EXPECT_TRUE(back.activeGroups.contains(0));
    // Group 1 was read too, but it is not a default group, so it must not be switched on by
    // reading.
    EXPECT_FALSE(back.activeGroups.contains(1));

    // Writing again gives the same bytes.
    std::stringstream again;
    back.Serialize(&again, true);
    EXPECT_EQ(again.str(), bytes);
}

TEST(InstrumentChunks, OlderInstrumentVersionsKeepDefaults)
{
    // The LFO records follow the instrument chunk and are not part of its body. The same tail
    // serves both versions, with the rates 2, 0.5, 1 and 3 Hz in that order.
    const std::string tail = LfoChunk(2.0f) + LfoChunk(0.5f) + LfoChunk(1.0f) + LfoChunk(3.0f);
    // Version 0: name, articulation count, LFO count only.
    const std::string v0 =
        ChunkBytes().AddBytes(Str("old")).Add(uint32_t(0)).Add(uint32_t(4)).Chunk("INST", 0) +
        tail;
    Instrument a;
    std::stringstream s0(v0);
    a.Serialize(&s0, false);
    EXPECT_EQ(a.name, "old");
    EXPECT_DOUBLE_EQ(a.volume.load(), 1.0);
    EXPECT_DOUBLE_EQ(a.pan.load(), 0.0);
    // Undoes the stored logarithm: the rate divided by 78643200 is the number of octaves above 1
    // Hz, so a 2 Hz record gives 1 and exp2 returns 2.
    EXPECT_NEAR(std::exp2(a.lfoParams[0].rate / 78643200.0), 2.0, 1e-4);
    EXPECT_NEAR(std::exp2(a.lfoParams[3].rate / 78643200.0), 3.0, 1e-4);
    EXPECT_EQ(std::streamoff(s0.tellg()), std::streamoff(v0.size()));

    // Version 2: volume and pan and groups, no effect section.
    std::stringstream group;
    PerformanceGroup g;
    g.groupID = 7;
    g.isDefault = true;
    g.Serialize(&group, true);
    // The body now goes on after the two counts with volume 0.5, pan 0.25 and a group count of 1.
    // The group's own chunk comes after the LFO records, so it is found only if all four of them
    // are consumed.
    const std::string v2 = ChunkBytes()
                               .AddBytes(Str("mid"))
                               .Add(uint32_t(0))
                               .Add(uint32_t(4))
                               .Add(0.5)
                               .Add(0.25)
                               .Add(uint32_t(1))
                               .Chunk("INST", 2) +
                           tail + group.str();
    Instrument b;
    std::stringstream s2(v2);
    b.Serialize(&s2, false);
    EXPECT_DOUBLE_EQ(b.volume.load(), 0.5);
    EXPECT_DOUBLE_EQ(b.pan.load(), 0.25);
    ASSERT_EQ(b.performanceGroups.count(7), 1u);
    // The group is marked as default in its record, and reading alone must make it active, before
    // any note arrives.
    EXPECT_TRUE(b.activeGroups.contains(7));
    EXPECT_EQ(std::streamoff(s2.tellg()), std::streamoff(v2.size()));
}

TEST(InstrumentChunks, OlderArticulationVersionsKeepDefaults)
{
    // Version 1 adds the group and version 2 the key range. A row expects the stored value when
    // its version has the field and otherwise the default, which is -1 for the group and 0 to 127
    // for the keys.
    struct Case {
        uint32_t version;
        int group;
        int keyLow;
        int keyHigh;
    } cases[] = {{0, -1, 0, 127}, {1, 3, 0, 127}, {2, 3, 20, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ARTC version " + std::to_string(c.version));
        ChunkBytes body;
        body.AddBytes(Str("a")).Add(uint32_t(1));
        if (c.version >= 1)
            body.Add(int32_t(3));
        if (c.version >= 2)
            body.Add(int32_t(20)).Add(int32_t(30));
        // The children come after the articulation chunk, so reading a field that the version does
        // not have would eat into the layer chunk. The zone's velocityHigh of 4, checked at the
        // end, proves that the whole way down stayed in step.
        const std::string bytes = body.Chunk("ARTC", c.version) + LayerChunk("l", 1) +
                                  RegionChunk("r", 1) + ZoneChunk("z", 1, 2, 3, 4, 0);
        Articulation art;
        ReadFrom(art, bytes);
        EXPECT_EQ(art.groupId, c.group);
        EXPECT_EQ(art.keyLow, c.keyLow);
        EXPECT_EQ(art.keyHigh, c.keyHigh);
        ASSERT_EQ(art.layers.size(), 1u);
        ASSERT_EQ(art.layers.front()->regions.size(), 1u);
        ASSERT_EQ(art.layers.front()->regions.front()->zones.size(), 1u);
        EXPECT_EQ(art.layers.front()->regions.front()->zones.front()->velocityHigh, 4);
    }
}

TEST(InstrumentChunks, MoreThanFourLfoRecordsAreReadAndDropped)
{
    // Six records at 1 to 6 Hz, of which the instrument keeps four. The last kept one is
    // lfoParams[3] at 4 Hz; the records at 5 and 6 Hz still have to be consumed, or the reader
    // would meet an LFO where it expects the articulation.
    std::string lfos;
    for (int i = 0; i < 6; ++i)
        lfos += LfoChunk(float(i + 1));
    const std::string bytes = ChunkBytes()
                                  .AddBytes(Str("many"))
                                  .Add(uint32_t(1))
                                  .Add(uint32_t(6))
                                  .Add(1.0)
                                  .Add(0.0)
                                  .Add(uint32_t(0))
                                  .Add(uint32_t(0))
                                  .Chunk("INST", 3) +
                              lfos + ChunkBytes().AddBytes(Str("after")).Add(uint32_t(0)).Add(-1).Add(0).Add(127).Chunk("ARTC", 2);
    Instrument inst;
    std::stringstream s(bytes);
    inst.Serialize(&s, false);
    EXPECT_NEAR(std::exp2(inst.lfoParams[3].rate / 78643200.0), 4.0, 1e-4);
    ASSERT_EQ(inst.articulations.size(), 1u);
    EXPECT_EQ(inst.articulations.front()->name, "after");
}

TEST(InstrumentChunks, DuplicateGroupIdReplacesTheEarlierGroup)
{
    std::string groups;
    for (const char* name : {"first", "second"}) {
        PerformanceGroup g;
        g.groupID = 4;
        // Only the first of the two groups is a default. This lets the check at the end tell
        // whether the active set was worked out from the group that stays or from the one it
        // replaced.
        g.isDefault = std::string(name) == "first";
        g.name = name;
        std::stringstream s;
        g.Serialize(&s, true);
        groups += s.str();
    }
    const std::string bytes = ChunkBytes()
                                  .AddBytes(Str("dup"))
                                  .Add(uint32_t(0))
                                  .Add(uint32_t(0))
                                  .Add(1.0)
                                  .Add(0.0)
                                  .Add(uint32_t(2))
                                  .Chunk("INST", 2) +
                              groups;
    Instrument inst;
    ReadFrom(inst, bytes);
    // The chunk announces two groups, but they share id 4 and the map keeps one entry for it.
    ASSERT_EQ(inst.performanceGroups.size(), 1u);
    EXPECT_EQ(inst.performanceGroups.at(4)->name, "second");
    // The replaced group was the default one; the one that stays is not.
    EXPECT_FALSE(inst.activeGroups.contains(4));
}

TEST(InstrumentChunks, ChildCountsBeyondTheDataAreFormatErrors)
{
    // Each row sets the counts before the tested one to zero, so the reader reaches that count
    // directly and finds no data behind it.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"articulations", ChunkBytes().AddBytes(Str("x")).Add(0xFFFFFFFFu).Add(uint32_t(0)).Chunk("INST", 0)},
        {"lfos", ChunkBytes().AddBytes(Str("x")).Add(uint32_t(0)).Add(0x40000000u).Chunk("INST", 0)},
        {"groups", ChunkBytes().AddBytes(Str("x")).Add(uint32_t(0)).Add(uint32_t(0)).Add(1.0).Add(0.0).Add(0x7FFFFFFFu).Chunk("INST", 2)},
        {"effects", ChunkBytes().AddBytes(Str("x")).Add(uint32_t(0)).Add(uint32_t(0)).Add(1.0).Add(0.0).Add(uint32_t(0)).Add(0x10000000u).Chunk("INST", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instrument inst;
        std::stringstream s(c.bytes);
        // Only a FileIOException with the format message is accepted. An attempt to reserve room
        // for 0xFFFFFFFF children would end in another exception, which is not caught here and
        // fails the test.
        try {
            inst.Serialize(&s, false);
            FAIL() << "no error";
        } catch (const FileIOException& e) {
            EXPECT_STREQ(e.what(), "Error in file format");
        }
    }
    // The same for the containers below the instrument.
    Layer layer;
    // Announces 5000 regions and supplies none, so the count has to be checked against the data
    // and not merely against the largest integer.
    std::stringstream s(LayerChunk("l", 5000));
    EXPECT_THROW(layer.Serialize(&s, false), FileIOException);
    Region region;
    std::stringstream r(RegionChunk("r", 0xFFFFFFFFu));
    EXPECT_THROW(region.Serialize(&r, false), FileIOException);
}

// --- Effect section ---------------------------------------------------------

TEST(InstrumentEffects, WritingStoresTheChainAndReadingAppliesStatesById)
{
    TestZoneKind kind;
    // Declared before the mixer and so destroyed after it. The factory lists the effects in the
    // order they are inserted, which lets the test reach their states through made.
    StateEffectFactory factory;
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(VelmoraEffects::Reverb, "reverb.vst", "Hall", -1);
    mixer.InsertEffect(VelmoraEffects::Delay, "delay.vst", "Echo", -1);
    ASSERT_EQ(factory.made.size(), 2u);
    factory.made[0]->state = {1, 2, 3};
    factory.made[1]->state = {9};
    // One effect is written disabled and the other enabled, so that a reader giving both the same
    // flag is noticed.
    mixer.GetEffect(1)->SetEnabled(false);

    auto inst = MakeInstrument("fx", &mixer);
    std::stringstream s;
    inst->Serialize(&s, true);

    // Change the chain, then read: states and enabled flags come back by id,
    // the chain itself keeps its members.
    factory.made[0]->state = {7, 7};
    factory.made[1]->state = {};
    mixer.GetEffect(1)->SetEnabled(true);
    mixer.InsertEffect(VelmoraEffects::Chorus, "chorus.vst", "Wide", -1);
    ASSERT_EQ(mixer.GetNumEffects(), 3);

    // This instrument works on the same mixer as the one that was written, so reading it acts on
    // the chain just altered above. The chorus has no stored record and must neither vanish nor
    // shift the other two.
    Instrument back(&mixer);
    std::stringstream in(s.str());
    back.Serialize(&in, false);
    ASSERT_EQ(mixer.GetNumEffects(), 3);
    EXPECT_EQ(factory.made[0]->state, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(factory.made[1]->state, (std::vector<unsigned char>{9}));
    EXPECT_TRUE(mixer.GetEffect(0)->GetEnabled());
    EXPECT_FALSE(mixer.GetEffect(1)->GetEnabled());
    // No record for the chorus: it is switched off.
    EXPECT_FALSE(mixer.GetEffect(2)->GetEnabled());
    ExpectSameTree(*inst, back);
}

TEST(InstrumentEffects, ADamagedTreeLeavesTheChainAsItWas)
{
    TestZoneKind kind;
    StateEffectFactory factory;
    EffectsMixer mixer(2, 44100);
    mixer.InsertEffect(VelmoraEffects::Reverb, "reverb.vst", "Hall", -1);
    factory.made[0]->state = {5};
    auto inst = MakeInstrument("fx", &mixer);
    std::stringstream s;
    inst->Serialize(&s, true);
    std::string bytes = s.str();
    bytes.resize(bytes.size() - 10);  // cut inside the last zone

    // The chain's state moves from the stored {5} to {6}. Had the damaged read applied anything,
    // {5} would be back; the call count also catches a state that was set and then restored.
    factory.made[0]->state = {6};
    const int calls = factory.made[0]->setStateCalls;
    Instrument back(&mixer);
    std::stringstream in(bytes);
    EXPECT_THROW(back.Serialize(&in, false), FileIOException);
    EXPECT_EQ(factory.made[0]->state, (std::vector<unsigned char>{6}));
    EXPECT_EQ(factory.made[0]->setStateCalls, calls);
    EXPECT_TRUE(mixer.GetEffect(0)->GetEnabled());
}

// --- Articulation groups ----------------------------------------------------

namespace {

// Ids come from AddPerformanceGroup, so in a new instrument the first call makes group 0, the next
// group 1, as the comments beside the calls note. The default flag is overwritten each time
// because a new instrument's first group is created as a default one.
PerformanceGroup* AddGroup(Instrument& inst, int type, double lo, double hi, bool isDefault,
                           int parent = -1, int source = PerformanceGroup::kSourceKey)
{
    PerformanceGroup* g = inst.AddPerformanceGroup();
    g->type = type;
    g->minimum = lo;
    g->maximum = hi;
    g->isDefault = isDefault;
    g->parentGroupID = parent;
    g->source = source;
    return g;
}

// Copies the active ids into a vector so that the whole set is compared at once, and an extra
// active group fails the test as well as a missing one.
std::vector<int> Active(const Instrument& inst)
{
    return std::vector<int>(inst.activeGroups.begin(), inst.activeGroups.end());
}

} // namespace

TEST(ArticulationGroups, AddPerformanceGroupTakesTheNextId)
{
    Instrument inst;
    PerformanceGroup* g0 = inst.AddPerformanceGroup();
    EXPECT_EQ(g0->groupID, 0);
    EXPECT_EQ(g0->name, "Articulation Group 0");
    EXPECT_TRUE(g0->isDefault);
    EXPECT_EQ(g0->source, -1);
    EXPECT_EQ(g0->parentGroupID, -1);
    // Groups 0 and 3: the next is 4.
    auto* three = new PerformanceGroup();
    // Leaves 1 and 2 free on purpose. The next id is one above the highest in use, here 3 + 1 = 4;
    // the number of groups would give 2 and the first gap 1.
    three->groupID = 3;
    inst.performanceGroups[3] = three;
    PerformanceGroup* g4 = inst.AddPerformanceGroup();
    EXPECT_EQ(g4->groupID, 4);
    EXPECT_EQ(g4->name, "Articulation Group 4");
    EXPECT_EQ(inst.performanceGroups.at(4), g4);
}

TEST(ArticulationGroups, KeySwitchesAndTheDefaultGroup)
{
    // UpdateActiveArticulation takes key, velocity, note-on flag and channel. It returns true when
    // the note was a switch and is used up, false when it is an ordinary note.
    SynthChannel channel;
    Instrument inst;
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 24, 24, true);   // 0
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 25, 25, false);  // 1

    // Nothing active and no group matches: the default group takes over.
    EXPECT_FALSE(inst.UpdateActiveArticulation(60, 100, true, &channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{0}));
    // A key switch is consumed and switches.
    EXPECT_TRUE(inst.UpdateActiveArticulation(25, 100, true, &channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
    // A note that matches nothing leaves the set alone.
    EXPECT_FALSE(inst.UpdateActiveArticulation(60, 100, true, &channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
    // Note-offs never match note-on switches.
    EXPECT_FALSE(inst.UpdateActiveArticulation(24, 0, false, &channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
    // Without a channel nothing matches.
    EXPECT_FALSE(inst.UpdateActiveArticulation(24, 100, true, nullptr));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
}

TEST(ArticulationGroups, LatchedGroupsHoldUntilTheirNoteOff)
{
    SynthChannel channel;
    Instrument inst;
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 24, 24, true);  // 0
    AddGroup(inst, PerformanceGroup::kLatched, 30, 30, false);      // 1
    // Makes group 0 active first, so the latched switch has something to replace.
    inst.UpdateActiveArticulation(24, 100, true, &channel);
    EXPECT_EQ(Active(inst), (std::vector<int>{0}));

    EXPECT_TRUE(inst.UpdateActiveArticulation(30, 100, true, &channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
    EXPECT_TRUE(inst.latchedGroups.contains(1));
    // Its note-off removes the latch, changes nothing else and is consumed.
    EXPECT_TRUE(inst.UpdateActiveArticulation(30, 0, false, &channel));
    EXPECT_FALSE(inst.latchedGroups.contains(1));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
}

TEST(ArticulationGroups, MomentaryGroupRestoresTheSavedSet)
{
    SynthChannel channel;
    Instrument inst;
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 24, 24, true);  // 0
    AddGroup(inst, PerformanceGroup::kMomentary, 31, 31, false);    // 1
    inst.UpdateActiveArticulation(24, 100, true, &channel);
    // Pressing the momentary key puts the active set {0} into savedGroups before {1} replaces it.
    // Releasing the key copies it back and empties savedGroups, so the next press starts afresh.
    inst.UpdateActiveArticulation(31, 100, true, &channel);
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
    EXPECT_EQ(std::vector<int>(inst.savedGroups.begin(), inst.savedGroups.end()),
              (std::vector<int>{0}));
    inst.UpdateActiveArticulation(31, 0, false, &channel);
    EXPECT_EQ(Active(inst), (std::vector<int>{0}));
    EXPECT_TRUE(inst.savedGroups.empty());
}

// With both synth kinds playing one instrument, each note is evaluated
// twice (once per synth): the second evaluation of a momentary switch must
// not save the set the first one has just switched to.
TEST(ArticulationGroups, AMomentarySwitchSeenByBothSynthsStillRestores)
{
    // The first channel's press saves {0} and activates {1}. If the second saved again, it would
    // store {1} and the release would restore the wrong set. On release the second channel finds
    // nothing saved and must leave {0} in place, not swap in an empty set.
    SynthChannel sampler;
    SynthChannel resonator;
    Instrument inst;
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 24, 24, true);  // 0
    AddGroup(inst, PerformanceGroup::kMomentary, 31, 31, false);    // 1
    for (SynthChannel* channel : {&sampler, &resonator})
        inst.UpdateActiveArticulation(24, 100, true, channel);
    for (SynthChannel* channel : {&sampler, &resonator})
        EXPECT_TRUE(inst.UpdateActiveArticulation(31, 100, true, channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{1}));
    for (SynthChannel* channel : {&sampler, &resonator})
        inst.UpdateActiveArticulation(31, 0, false, channel);
    EXPECT_EQ(Active(inst), (std::vector<int>{0}));
    EXPECT_TRUE(inst.savedGroups.empty());
}

TEST(ArticulationGroups, DependentGroupsFollowTheirParent)
{
    SynthChannel channel;
    Instrument inst;
    // Velocity 50 lies inside 0 to 127 for both dependent groups, so only their parents decide:
    // group 2 is on, while group 3 does not exist. The parent comes after its child in id order,
    // so the result must not depend on the parent having been handled first.
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 0, 127, false, 2,
             PerformanceGroup::kSourceVelocity);                              // 0: soft, under 2
    AddGroup(inst, PerformanceGroup::kNoteOnSwitch, 0, 127, false, 3,
             PerformanceGroup::kSourceVelocity);                              // 1: under 3
    AddGroup(inst, PerformanceGroup::kAlwaysOn, 0, 0, false);                 // 2
    // The set changes to {0, 2}, yet the call returns false: a match by velocity does not use up
    // the note, which still has to sound.
    EXPECT_FALSE(inst.UpdateActiveArticulation(60, 50, true, &channel));
    EXPECT_EQ(Active(inst), (std::vector<int>{0, 2}));
}
