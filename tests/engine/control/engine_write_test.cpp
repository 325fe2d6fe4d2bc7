// A control's write into the engine by its scope: the first synth's
// instrument, every selected zone (a sample zone moved by an offset within
// its range when the write asks), the selected zones' resonator filters, or
// an effect slot's switch or parameter; the scopes that live nowhere in the
// engine write nothing.
#include "engine/control/EngineWrite.h"

#include "engine/instrument_fixtures.h"

#include "engine/effects/EffectsMixer.h"
#include "engine/effects/HostedEffect.h"
#include "engine/model/Instrument.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"
#include "engine/synth/SynthEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace corvane;

constexpr int kVolumeId = 87;  // a zone's volume

// A zone that keeps what its resonator filters were given.
class FilterZone : public Zone {
public:
    bool SetPFiltParam(int channel, int id, double value) override
    {
        writes.push_back({channel, id, value});
        return true;
    }
    struct Write {
        int channel;
        int id;
        double value;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;
};

// A synth without an engine with an instrument on its channel 0, and the
// selected zones: two sample zones, a gap and a zone with resonator filters.
class Written : public ::testing::Test {
protected:
    Written() : synth(nullptr, nullptr, 0, 1, 48000)
    {
        synth.GetChannel(0)->instrument = &instrument;
        sample1.SetParamValue(kVolumeId, 100.0);
        sample2.SetParamValue(kVolumeId, 150.0);
    }
    ~Written() override { synth.GetChannel(0)->instrument = nullptr; }

    void Apply(const kiv::EngineWrite& write)
    {
        kiv::ApplyEngineWrite(write, &synth, selected.data(), selected.data() + selected.size());
    }

    Instrument instrument;
    Synth synth;
    SamplerZone sample1;
    SamplerZone sample2;
    FilterZone filters;
    std::vector<Zone*> selected = {&sample1, nullptr, &sample2, &filters};
};

TEST_F(Written, EachScopeWritesWhereItsValueLives)
{
    struct Case {
        const char* what;
        kiv::Scope scope;
        double instrumentVolume, volume1, volume2;
        std::size_t filterWrites;
    };
    // The instrument's volume starts at 100, the sample zones' at 100 and 150.
    const Case cases[] = {
        {"instrument", kiv::Scope::kInstrument, 40.0, 100.0, 150.0, 0},
        {"zones", kiv::Scope::kZone, 100.0, 40.0, 40.0, 0},
        {"resonator filters", kiv::Scope::kResonator, 100.0, 100.0, 150.0, 1},
        {"effect slot", kiv::Scope::kEffect, 100.0, 100.0, 150.0, 0},
        {"the editor's own", kiv::Scope::kEditor, 100.0, 100.0, 150.0, 0},
        {"ignored", kiv::Scope::kIgnored, 100.0, 100.0, 150.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        instrument.SetParamValue(Instrument::kParamVolume, 100.0);
        sample1.SetParamValue(kVolumeId, 100.0);
        sample2.SetParamValue(kVolumeId, 150.0);
        filters.writes.clear();
        kiv::EngineWrite write;
        write.scope = c.scope;
        write.engineParamId = c.scope == kiv::Scope::kInstrument ? Instrument::kParamVolume : kVolumeId;
        write.filterIndex = 2;
        write.engineValue = 40.0f;
        Apply(write);
        EXPECT_NEAR(instrument.GetParamValue(Instrument::kParamVolume), c.instrumentVolume, 1e-4);
        EXPECT_NEAR(sample1.GetParamValue(kVolumeId), c.volume1, 1e-4);
        EXPECT_NEAR(sample2.GetParamValue(kVolumeId), c.volume2, 1e-4);
        ASSERT_EQ(filters.writes.size(), c.filterWrites);
        if (c.filterWrites) {
            EXPECT_EQ(filters.writes.front(), (FilterZone::Write{2, kVolumeId, 40.0}));
        }
    }
}

// With its offset flag a write moves each sample zone's value by the offset,
// held within min .. max; zones of another kind are not moved.
TEST_F(Written, AnOffsetMovesEachSampleZoneWithinTheRange)
{
    kiv::EngineWrite write;
    write.scope = kiv::Scope::kZone;
    write.engineParamId = kVolumeId;
    write.engineValue = 5.0f;  // not taken
    write.offsetFlag = true;
    write.offsetAmount = 30.0f;
    write.min = 0.0f;
    write.max = 170.0f;
    Apply(write);
    EXPECT_NEAR(sample1.GetParamValue(kVolumeId), 130.0, 1e-4);
    EXPECT_NEAR(sample2.GetParamValue(kVolumeId), 170.0, 1e-4);
    EXPECT_TRUE(filters.writes.empty());
}

TEST_F(Written, NoSynthNoInstrumentAndNoZonesWriteNothing)
{
    kiv::EngineWrite write;
    write.scope = kiv::Scope::kInstrument;
    write.engineParamId = Instrument::kParamVolume;
    write.engineValue = 40.0f;
    kiv::ApplyEngineWrite(write, nullptr, nullptr, nullptr);
    synth.GetChannel(0)->instrument = nullptr;
    kiv::ApplyEngineWrite(write, &synth, nullptr, nullptr);
    EXPECT_EQ(kiv::FirstInstrument(&synth), nullptr);
    EXPECT_EQ(kiv::FirstInstrument(nullptr), nullptr);
    EXPECT_NEAR(instrument.GetParamValue(Instrument::kParamVolume), 100.0, 1e-4);
    write.scope = kiv::Scope::kZone;
    write.engineParamId = kVolumeId;
    kiv::ApplyEngineWrite(write, &synth, nullptr, nullptr);
    EXPECT_NEAR(sample1.GetParamValue(kVolumeId), 100.0, 1e-4);
}

// A hosted effect that keeps its parameters.
class ParameterEffect : public kivtest::StateEffect {
public:
    float GetParameter(unsigned int index) override { return index < 4 ? parameters[index] : 0.0f; }
    void SetParameter(unsigned int index, float value) override
    {
        if (index < 4)
            parameters[index] = value;
    }

    float parameters[4] = {};
};

TEST(EffectWrite, SwitchesTheSlotOrSetsItsParameter)
{
    velmora::SetHostedEffectFactory(
        [](const std::string&, int, int) { return std::make_unique<ParameterEffect>(); });
    {
        SynthEngine engine(44100, 0.010);
        engine.AddEffect(VelmoraEffects::Reverb, "/effects/Reverb.vst");
        ASSERT_EQ(engine.effectsMixer->GetNumEffects(), 1);
        Synth synth(&engine, nullptr, 0, 1, 44100);
        const int slot = int(VelmoraEffects::Reverb);

        kiv::EngineWrite write;
        write.scope = kiv::Scope::kEffect;
        write.effectSlot = slot;
        write.effectSwitch = true;
        for (const auto& [value, on] : {std::pair{0.5f, true}, {0.49f, false}, {1.0f, true}, {0.0f, false}}) {
            write.controlValue = value;
            kiv::ApplyEffectWrite(write, &synth);
            EXPECT_EQ(synth.GetIsEffectEnabled(slot), on) << value;
        }

        write.effectSwitch = false;
        write.engineParamId = 2;
        write.engineValue = 9.0f;  // not taken: effects take the control's value
        write.controlValue = 0.25f;
        kiv::ApplyEffectWrite(write, &synth);
        EXPECT_FLOAT_EQ(float(synth.GetEffectParameter(slot, 2)), 0.25f);
        EXPECT_FALSE(synth.GetIsEffectEnabled(slot)) << "a parameter does not switch the slot";

        // Another scope, or no synth, reaches no effect.
        write.controlValue = 0.75f;
        write.scope = kiv::Scope::kZone;
        kiv::ApplyEffectWrite(write, &synth);
        write.scope = kiv::Scope::kEffect;
        kiv::ApplyEffectWrite(write, nullptr);
        EXPECT_FLOAT_EQ(float(synth.GetEffectParameter(slot, 2)), 0.25f);
    }
    velmora::SetHostedEffectFactory({});
}

} // namespace
