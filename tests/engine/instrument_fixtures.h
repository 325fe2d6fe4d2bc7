// Shared helpers of the instrument tests: a small zone kind of the tests' own
// with its own chunk, a hosted effect that keeps a state, a builder of an
// instrument tree in memory, and a temporary folder.
#pragma once

#include "engine/model/Articulation.h"
#include "engine/effects/EffectsMixer.h"
#include "engine/effects/HostedEffect.h"
#include "engine/model/Instrument.h"
#include "engine/io/QRVFileTypes.h"
#include "engine/model/Zone.h"
#include "engine/sampler/SamplerZone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kivtest {

using namespace corvane;

// A zone kind with its own chunk "TZNE" (a pitch field) followed by the base
// "ZONE" chunk, as the sound-making kinds store themselves.
class TestZone : public Zone {
public:
    static constexpr uint32_t kChunk = MakeFourCC("TZNE");
    // Only this id is answered here. Every other id goes to Zone, so a base parameter numbered 300
    // would be hidden by this one.
    static constexpr int kParamPitch = 300;

    TestZone() = default;
    TestZone(const TestZone& other) = default;
    Zone* Clone() const override { return new TestZone(*this); }
    double GetParamValue(int id) override
    {
        return id == kParamPitch ? pitch : Zone::GetParamValue(id);
    }
    bool SetParamValue(int id, double value) override
    {
        if (id != kParamPitch)
            return Zone::SetParamValue(id, value);
        // The cast drops the fraction towards zero, so 2.9 is stored as 2 and -2.9 as -2. The
        // value has to fit an int32_t, since converting a NaN or a larger number is undefined.
        pitch = int32_t(value);
        return true;
    }
    // One routine serves both directions, with `write` choosing between them, so the order of
    // fields read cannot drift from the order written.
    void Serialize(std::iostream* stream, bool write) override
    {
        unsigned int fourcc = kChunk;
        // Set anew before the chunk begins, so a value left by earlier use of this object is not
        // carried into it.
        chunkVersion = 0;
        beginSerialization(stream, &fourcc, write);
        ioData(stream, pitch, write);
        endSerialization(stream, write);
        // The base part comes after the own chunk has ended, so the two chunks lie side by side
        // rather than nested. A reader has to take them in this order.
        Zone::Serialize(stream, write);
    }

    // The defaulted copy constructor carries this over, which is how Clone keeps the pitch.
    int32_t pitch = 0;
};

// Registers TestZone for the life of a test.
struct TestZoneKind {
    explicit TestZoneKind(int rank = ZoneKindRegistry::kSamplerZoneRank)
    {
        ZoneKindRegistry::Register("test", rank, [] { return std::make_unique<TestZone>(); });
    }
    // Unregisters by name alone, so keep just one TestZoneKind alive at a time: the end of one
    // would also drop the name that another still relies on.
    ~TestZoneKind() { ZoneKindRegistry::Unregister("test"); }
};

// A hosted effect whose state is a byte vector.
class StateEffect : public velmora::IHostedEffect {
public:
    bool IsLoaded() const override { return true; }
    void Process(unsigned int, unsigned int, float**) override {}
    void Process(unsigned int, unsigned int, double**) override {}
    float GetParameter(unsigned int) override { return 0.0f; }
    void SetParameter(unsigned int, float) override {}
    unsigned int GetState(std::vector<unsigned char>& out) override
    {
        out = state;
        return unsigned(out.size());
    }
    // Replaces the whole state with a copy, so the caller's buffer may go afterwards. A size of 0
    // leaves the state empty, and the call is still counted.
    bool SetState(unsigned int size, const unsigned char* data) override
    {
        state.assign(data, data + size);
        ++setStateCalls;
        return true;
    }
    bool LoadPreset(const std::string&) override { return true; }
    void SetSampleRate(float) override {}
    void SetBlockSize(int) override {}
    int GetInitialDelay() override { return 0; }
    void SetTimeInfo(double) override {}
    void Suspend() override {}
    void Resume() override {}

    std::vector<unsigned char> state;
    int setStateCalls = 0;
};

// Installs a factory of StateEffects for the life of a test; the effects it
// made are listed in order.
struct StateEffectFactory {
    // Borrowed pointers: the effects belong to whoever called the factory, and an entry dangles
    // once its owner destroys the effect.
    std::vector<StateEffect*> made;
    StateEffectFactory()
    {
        // The lambda holds `this`, so this object must stay where it is while the factory is
        // installed. Its arguments are ignored: whatever effect is asked for, a StateEffect is
        // made. The pointer is noted before ownership leaves with the return.
        velmora::SetHostedEffectFactory([this](const std::string&, int, int) {
            auto effect = std::make_unique<StateEffect>();
            made.push_back(effect.get());
            return effect;
        });
    }
    // Installs an empty factory; one that was set before this object is not put back.
    ~StateEffectFactory() { velmora::SetHostedEffectFactory({}); }
};

// Derives the other fields from keyLow so that neighbouring zones differ. A test zone with keyLow
// 6 is named "tz6" and gets velocities 7 to 106 and exclusive group 0. For keyLow of 0 or more the
// low velocity stays within 1 to 10 and the high one within 100 to 119, so the range is never
// inverted. The caller receives a raw pointer to a new zone, and `pitch` is ignored for a plain
// zone.
inline Zone* MakeZone(bool testKind, int keyLow, int keyHigh, int pitch = 0)
{
    Zone* zone = testKind ? new TestZone() : new Zone();
    zone->name = (testKind ? "tz" : "z") + std::to_string(keyLow);
    zone->keyLow = keyLow;
    zone->keyHigh = keyHigh;
    zone->velocityLow = 1 + keyLow % 10;
    zone->velocityHigh = 100 + keyLow % 20;
    zone->exclusiveGroup = keyLow % 3;
    if (testKind)
        static_cast<TestZone*>(zone)->pitch = pitch;
    return zone;
}

// Two articulations (the second in group 1 with its own key range), each with
// two layers of two regions; regions mix test zones and plain zones.
inline std::unique_ptr<Instrument> MakeInstrument(const std::string& name = "Kit One",
                                                  EffectsMixer* effects = nullptr)
{
    auto inst = std::make_unique<Instrument>(effects);
    inst->name = name;
    inst->volume = 0.8;
    inst->pan = -0.25;
    // Runs on through both articulations, six keys to a region, so no two zones made here share a
    // key. The eight regions use keys 0 to 47.
    int key = 0;
    for (int a = 0; a < 2; ++a) {
        auto* art = new Articulation();
        art->name = "art" + std::to_string(a);
        art->groupId = a == 0 ? -1 : 1;
        art->keyLow = a * 10;
        art->keyHigh = 100 + a;
        for (int l = 0; l < 2; ++l) {
            auto* layer = new Layer();
            layer->name = "layer" + std::to_string(a) + std::to_string(l);
            for (int r = 0; r < 2; ++r) {
                auto* region = new Region();
                region->name = "region" + std::to_string(a) + std::to_string(l) + std::to_string(r);
                // The test zone comes first in region 0 and second in region 1, so both orders
                // occur in a layer. With key 0 the test zone covers 0 to 3 and the plain one 4 to
                // 5; with key 6 the plain zone covers 6 to 9 and the test zone 10 to 11, with
                // pitch 18.
                region->AddZone(MakeZone(r == 0, key, key + 3, key * 7));
                region->AddZone(MakeZone(r != 0, key + 4, key + 5, key * 3));
                key += 6;
                layer->regions.push_back(region);
            }
            art->layers.push_back(layer);
        }
        inst->articulations.push_back(art);
    }
    for (int i = 0; i < Instrument::kNumLFOs; ++i) {
        // The step between LFOs is far above the tolerance of 64 in ExpectSameTree, so rates that
        // changed places are noticed.
        inst->lfoParams[size_t(i)].rate = -55791973 + i * 1000000;
        inst->lfoParams[size_t(i)].waveform = uint32_t(i);
        inst->lfoParams[size_t(i)].tempoSync = uint32_t(i % 2);
    }
    PerformanceGroup* g0 = inst->AddPerformanceGroup();
    g0->source = PerformanceGroup::kSourceKey;
    g0->minimum = 24;
    g0->maximum = 25;
    g0->isDefault = true;
    PerformanceGroup* g1 = inst->AddPerformanceGroup();
    g1->source = PerformanceGroup::kSourceKey;
    g1->minimum = 26;
    g1->maximum = 26;
    g1->isDefault = false;
    g1->name = "Rim";
    return inst;
}

// Sample data as read from an instrument file: described, not loaded.
inline SampleData* MakeSampleData(const std::string& path, long long frames, int rate,
                                  int channels = 1)
{
    auto* d = new SampleData(false);
    d->name = path;
    d->filePath = path;
    d->frameCount = frames;
    d->fileFrameCount = frames;
    d->SetSampleRate(rate);
    d->fileSampleRate = rate;
    d->channels = channels;
    d->bitsPerSample = 16;
    return d;
}

// A sample zone with settings of its own, a connection and a round-robin
// membership, made from a seed.
inline SamplerZone* MakeSamplerZone(int seed)
{
    // Most settings come from the seed by remainders, so zones of nearby seeds differ while values
    // stay in small ranges. Seed 1, for example, gives keys 1 to 13, attack 0.002, decay 0.75,
    // sustain 25, cutoff 400, coarse tune -1, fine tune 5 and pan 0.
    auto* z = new SamplerZone();
    z->name = "sz" + std::to_string(seed);
    z->keyLow = seed % 60;
    z->keyHigh = seed % 60 + 12;
    z->exclusiveGroup = seed % 4;
    z->SetParamValue(3, 0.001 * (seed + 1));        // attack
    z->SetParamValue(5, 0.25 + 0.5 * (seed % 3));   // decay
    z->SetParamValue(6, 25.0 * (seed % 4));         // sustain
    z->SetParamValue(15, 1.0 + seed % 5);           // LFO 0 rate
    z->SetParamValue(26, seed % 19);                // filter type
    z->SetParamValue(27, 200.0 * (seed + 1));       // cutoff
    z->SetParamValue(35, 50);                       // filter envelope amount
    z->SetParamValue(53, seed % 5 - 2);             // coarse tune
    z->SetParamValue(54, seed % 7 * 5);             // fine tune
    z->SetParamValue(88, 25.0 * (seed % 3 - 1));    // pan
    z->SetParamValue(96, seed % 3);                 // trigger type
    z->SetParamValue(97, 1 + seed % 4);             // round robin
    z->SetParamValue(98, seed % 2);
    z->SetParamValue(99, seed);
    z->SetParamValue(84, 36 + seed);                // root key
    z->SetParamValue(222, 0.5 * (seed % 2));        // portamento
    ControlConnectionParams c;
    c.source = 122;
    c.destination = seed % 11;
    c.amount = 0.25 * (seed % 4);
    // Seed 1 alone gets selector 0 and the others -1, so a run of seeds covers both. The curve
    // points are filled in either case.
    c.curveSelector = seed == 1 ? 0 : -1;
    for (int i = 0; i < ControlConnectionParams::kCurvePoints; ++i)
        c.curve[i] = float(i) / 128.0f;
    z->SetConnection(c);
    // Even seeds give a mono sample at 44100 and odd seeds a stereo one at 48000.
    z->sample.SetSampleData(MakeSampleData("Drums/hit" + std::to_string(seed) + ".wav",
                                           20000 + seed, 44100 + 3900 * (seed % 2), 1 + seed % 2));
    // The positions fit the sample of at least 20000 frames made above. Start stays at or before
    // loop start up to seed 11 (110 and 111); at seed 12 it would pass it (120 and 112).
    z->SetParamValue(91, 10 * seed);    // start
    z->SetParamValue(92, 15000);        // end
    z->SetParamValue(93, 100 + seed);   // loop start
    z->SetParamValue(94, 12000);        // loop end
    z->SetParamValue(95, seed % 2);     // looped
    return z;
}

// Adds a sample zone to every region of an instrument.
inline void AddSamplerZones(Instrument& inst)
{
    // Counts across the whole tree, so each added zone has its own seed: 0 to 7 for a tree from
    // MakeInstrument. The new zone goes in after the region's existing ones.
    int seed = 0;
    for (Articulation* a : inst.articulations)
        for (Layer* l : a->layers)
            for (Region* r : l->regions)
                r->AddZone(MakeSamplerZone(seed++));
}

// The chunk run a zone writes.
inline std::string ZoneBytes(Zone& z)
{
    // Serialize is virtual, so a TestZone yields its own chunk and then the base chunk.
    // ExpectSameTree uses these bytes to compare sample zones.
    std::stringstream s;
    z.Serialize(&s, true);
    return s.str();
}

// Every zone of an instrument in tree order.
inline std::vector<Zone*> Zones(const Instrument& inst)
{
    // The pointers still belong to the tree. The fixed order lets two trees be paired by index.
    std::vector<Zone*> out;
    for (Articulation* a : inst.articulations)
        for (Layer* l : a->layers)
            for (Region* r : l->regions)
                for (Zone* z : r->zones)
                    out.push_back(z);
    return out;
}

// Compares two instrument trees field by field (ids aside).
inline void ExpectSameTree(const Instrument& a, const Instrument& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_DOUBLE_EQ(a.volume.load(), b.volume.load());
    EXPECT_DOUBLE_EQ(a.pan.load(), b.pan.load());
    // Sizes are asserted because the loops test only the end of `a` while stepping through both
    // lists. A failed ASSERT leaves this function, not the test that called it.
    ASSERT_EQ(a.articulations.size(), b.articulations.size());
    for (auto ia = a.articulations.begin(), ib = b.articulations.begin();
         ia != a.articulations.end(); ++ia, ++ib) {
        EXPECT_EQ((*ia)->name, (*ib)->name);
        EXPECT_EQ((*ia)->groupId, (*ib)->groupId);
        EXPECT_EQ((*ia)->keyLow, (*ib)->keyLow);
        EXPECT_EQ((*ia)->keyHigh, (*ib)->keyHigh);
        ASSERT_EQ((*ia)->layers.size(), (*ib)->layers.size());
        for (auto la = (*ia)->layers.begin(), lb = (*ib)->layers.begin();
             la != (*ia)->layers.end(); ++la, ++lb) {
            EXPECT_EQ((*la)->name, (*lb)->name);
            ASSERT_EQ((*la)->regions.size(), (*lb)->regions.size());
            for (auto ra = (*la)->regions.begin(), rb = (*lb)->regions.begin();
                 ra != (*la)->regions.end(); ++ra, ++rb)
                EXPECT_EQ((*ra)->name, (*rb)->name);
        }
    }
    auto za = Zones(a), zb = Zones(b);
    ASSERT_EQ(za.size(), zb.size());
    for (size_t i = 0; i < za.size(); ++i) {
        SCOPED_TRACE("zone " + std::to_string(i));
        EXPECT_EQ(za[i]->name, zb[i]->name);
        for (int id : {80, 81, 82, 83, 85})
            EXPECT_EQ(za[i]->GetParamValue(id), zb[i]->GetParamValue(id)) << "param " << id;
        auto* ta = dynamic_cast<TestZone*>(za[i]);
        auto* tb = dynamic_cast<TestZone*>(zb[i]);
        // Catches a test zone paired with another kind. Past this line a non-null `ta` means `tb`
        // is non-null too.
        ASSERT_EQ(ta == nullptr, tb == nullptr) << "zone kind differs";
        if (ta) {
            EXPECT_EQ(ta->pitch, tb->pitch);
        }
        auto* sa = dynamic_cast<SamplerZone*>(za[i]);
        auto* sb = dynamic_cast<SamplerZone*>(zb[i]);
        ASSERT_EQ(sa == nullptr, sb == nullptr) << "zone kind differs";
        if (sa) {
            // Comparing the written chunks covers whatever a sample zone stores, without listing
            // its parameters here.
            EXPECT_EQ(ZoneBytes(*sa), ZoneBytes(*sb));
        }
    }
    for (size_t i = 0; i < a.lfoParams.size(); ++i) {
        EXPECT_EQ(a.lfoParams[i].waveform, b.lfoParams[i].waveform);
        EXPECT_EQ(a.lfoParams[i].tempoSync, b.lfoParams[i].tempoSync);
        // Rates pass through a float Hz value: equal to a few units.
        EXPECT_NEAR(a.lfoParams[i].rate, b.lfoParams[i].rate, 64);
    }
    ASSERT_EQ(a.performanceGroups.size(), b.performanceGroups.size());
    for (auto ga = a.performanceGroups.begin(), gb = b.performanceGroups.begin();
         ga != a.performanceGroups.end(); ++ga, ++gb) {
        // The map keys are compared too, as are the parent ids below, so performance groups have
        // to keep their ids.
        EXPECT_EQ(ga->first, gb->first);
        EXPECT_EQ(ga->second->name, gb->second->name);
        EXPECT_EQ(ga->second->isDefault, gb->second->isDefault);
        EXPECT_EQ(ga->second->source, gb->second->source);
        EXPECT_EQ(ga->second->minimum, gb->second->minimum);
        EXPECT_EQ(ga->second->maximum, gb->second->maximum);
        EXPECT_EQ(ga->second->parentGroupID, gb->second->parentGroupID);
    }
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    // Do not copy a TempFolder: the first copy to end would remove the folder under the other.
    TempFolder()
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("kiv-inst-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code form reports failure without throwing, which a destructor must not do. A
        // folder that cannot be removed is left behind.
        std::filesystem::remove_all(path, ignored);
    }
    // Only builds the path; no file is created.
    std::string File(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

inline std::vector<unsigned char> ReadBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators take the bytes raw, without skipping white space. A file that cannot
    // be opened gives an empty vector, just as an empty file does.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& file, const std::vector<unsigned char>& bytes)
{
    // An existing file is replaced whole. The stream closes on return, so the file can be read
    // back straight after the call.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t U32At(const std::vector<unsigned char>& b, size_t at)
{
    // Lowest byte first, whatever the host's order: 78 56 34 12 in hex reads as 0x12345678. Each
    // byte is widened before its shift, so a top byte of 0x80 or more does not reach the sign bit
    // of an int. The caller has to make sure that at + 3 is inside the vector.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

inline uint16_t U16At(const std::vector<unsigned char>& b, size_t at)
{
    // Also lowest byte first: 34 12 in hex reads as 0x1234. Both bytes have to lie inside the
    // vector.
    return uint16_t(b[at] | b[at + 1] << 8);
}

} // namespace kivtest
