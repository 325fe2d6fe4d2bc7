// What the host asks the instrument and what it is told: names, strings,
// capabilities, output pins, parameters and their automation, programs.
#include "engine/control/HostParameters.h"
#include "plugin/instrument_fixture.h"
#include "plugin/sampler_instrument.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

using namespace kivtest;

namespace {

class Host : public InstrumentFixture {
protected:
    std::string Text(VstInt32 opcode, VstInt32 index = 0)
    {
        char text[256];
        std::memset(text, 'x', sizeof(text));
        plugin->dispatcher(opcode, index, 0, text, 0.0f);
        return std::string(text, strnlen(text, sizeof(text)));
    }
    corvane::Zone* FirstZone()
    {
        corvane::InstrumentEntry* entry = plugin->getInstrumentEntry(0, 0, 0);
        if (!entry || !entry->GetInstrument())
            return nullptr;
        for (auto* articulation : entry->GetInstrument()->articulations)
            for (auto* layer : articulation->layers)
                for (auto* region : layer->regions)
                    for (auto* zone : region->zones)
                        return zone;
        return nullptr;
    }
};

TEST_F(Host, StringsAndCapabilities)
{
    Make();
    EXPECT_EQ(Text(effGetEffectName), "THE Kiv");
    EXPECT_EQ(Text(effGetProductString), "THE Kiv");
    EXPECT_EQ(Text(effGetVendorString), "Brennick Professional");
    EXPECT_EQ(plugin->dispatcher(effGetVendorVersion, 0, 0, nullptr, 0.0f), 2000);
    EXPECT_EQ(plugin->dispatcher(effGetNumMidiInputChannels, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(plugin->dispatcher(effGetNumMidiOutputChannels, 0, 0, nullptr, 0.0f), 0);
    const std::pair<const char*, VstIntPtr> cans[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"midiProgramNames", 1},
        {"receiveVstTimeInfo", 1}, {"sendVstEvents", -1},    {"offline", -1},
        {"", -1}};
    for (const auto& [text, answer] : cans) {
        char buffer[64];
        std::strcpy(buffer, text);
        EXPECT_EQ(plugin->dispatcher(effCanDo, 0, 0, buffer, 0.0f), answer) << text;
    }
    int cookie = 0;
    EXPECT_EQ(plugin->dispatcher(effVendorSpecific, 7, 9, &cookie, 0.5f), 1);
}

TEST_F(Host, TwoStereoOutputPins)
{
    Make();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        VstPinProperties pin;
        std::memset(&pin, 0x5A, sizeof(pin));
        EXPECT_EQ(plugin->dispatcher(effGetOutputProperties, index, 0, &pin, 0.0f), 1);
        EXPECT_STREQ(pin.label, index == 0 ? "THE Kiv1" : "THE Kiv2");
        for (std::size_t i = 8; i < sizeof(pin.label); ++i)
            EXPECT_EQ(pin.label[i], 0) << i;
        EXPECT_EQ(pin.flags, 3);
        // The rest stays as the host left it.
        EXPECT_EQ(pin.arrangementType, 0x5A5A5A5A);
        EXPECT_EQ(pin.shortLabel[0], 0x5A);
    }
    VstPinProperties pin;
    std::memset(&pin, 0x5A, sizeof(pin));
    EXPECT_EQ(plugin->dispatcher(effGetOutputProperties, 2, 0, &pin, 0.0f), 0);
    EXPECT_EQ(pin.label[0], 0x5A);
    EXPECT_EQ(pin.flags, 0x5A5A5A5A);
}

TEST_F(Host, ParameterNamesAndLabels)
{
    Make();
    const char* names[] = {"Tune",     "Fine",    "BndAmt", "Speed",    "Filt Atk", "Filt Dec",
                           "Filt Sus", "Filt Rel", "Cuttoff", "Q",       "F Type",   "FiltEnvA",
                           "Volume",   "Pan",      "Attack", "Decay"};
    const char* labels[] = {"", "", "sec", "sec", "sec", "sec", "%", "sec",
                            "", "", "",    "",    "",    "",    "sec", "sec"};
    EXPECT_EQ(plugin->getAeffect()->numParams, 16);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(effGetParamName, i), names[i]);
        EXPECT_EQ(Text(effGetParamLabel, i), labels[i]);
        EXPECT_EQ(Text(effGetParamDisplay, i), "");
    }
    // Outside the host parameters, asked through the host's call: the name
    // is "Reserved" (eight characters, the most a name has), the label
    // empty.
    for (int index : {16, -1, -16, INT_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(Text(effGetParamName, index), "Reserved");
        EXPECT_EQ(Text(effGetParamLabel, index), "");
    }
}

TEST_F(Host, AnEmptyProgramListAnswersAnEmptyNameAndTrue)
{
    Make();  // no configuration file: no instrument folder, no programs
    ASSERT_EQ(plugin->getAeffect()->numPrograms, 0);
    AEffect* effect = plugin->getAeffect();
    for (int index : {0, 1, -1}) {
        SCOPED_TRACE(index);
        char text[64];
        std::memset(text, 'x', sizeof(text));
        EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, index, 0, text, 0.0f), 1);
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(effect->dispatcher(effect, effGetProgramNameIndexed, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(Host, OnlyParametersZeroToFifteenAreAutomatedAndEdited)
{
    // Pad 1 plays a sample zone: it holds the values set.
    synthVST::SetSynthFactory(nullptr);
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Kit.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    TestHost& host = TestHost::Get();
    struct Case {
        int index;
        int automates;
        bool edits;
    };
    for (const Case c : {Case{3, 1, true}, Case{15, 1, true}, Case{16, 0, false},
                         Case{20, 0, false}, Case{-1, 0, false}}) {
        SCOPED_TRACE(c.index);
        host.automateCalls = 0;
        host.editCalls = 0;
        plugin->setParameterAutomated(c.index, 0.25f);
        EXPECT_EQ(host.automateCalls.load(), c.automates);
        EXPECT_EQ(plugin->beginEdit(c.index), c.edits);
        EXPECT_EQ(plugin->endEdit(c.index), c.edits);
        EXPECT_EQ(host.editCalls.load(), c.edits ? 2 : 0);
    }
    EXPECT_FLOAT_EQ(plugin->getParameter(3), 0.25f);
    EXPECT_EQ(plugin->getParameter(16), 0.0f);
}

TEST_F(Host, ParametersAreZeroAndDroppedWhileNotReady)
{
    Make();  // no instrument
    ASSERT_FALSE(plugin->IsReady());
    plugin->setParameter(12, 0.75f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plugin->getParameter(i), 0.0f) << i;
}

// Without an editor window, host automation still reaches the sound: the
// zones of the loaded instrument take each value in engine units at the
// next block.
TEST_F(Host, AutomationReachesTheZonesWithoutAWindow)
{
    synthVST::SetSynthFactory(nullptr);
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Noise.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    corvane::Zone* zone = FirstZone();
    ASSERT_NE(zone, nullptr);
    // The host first sees the instrument's own values.
    EXPECT_NEAR(plugin->getParameter(12),
                kiv::ToHostValue(kiv::kHostParameters[12], zone->GetParamValue(87)), 1e-6);
    struct Case {
        int index;
        float value;
        double engine;
        float answered;  // what the host reads back
    };
    const Case cases[] = {{12, 0.25f, 50.0, 0.25f},   // Volume 0..200
                          {0, 0.75f, 12.0, 0.75f},    // Tune -24..24
                          {3, 0.0f, 0.0, 0.0f},       // Speed: logarithmic from 0 is exactly 0
                          {8, 0.5f, std::pow(10.0, (std::log10(21.1) + std::log10(20000.0)) / 2) - 1, 0.5f},
                          {10, 0.35f, 3.0, 0.3f},     // F Type: a menu index, read as its entry
                          {10, 0.37f, 4.0, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        plugin->setParameter(c.index, c.value);
        Render(64);
        const int id = kiv::kHostParameters[std::size_t(c.index)].engineId;
        EXPECT_NEAR(zone->GetParamValue(id), c.engine, std::abs(c.engine) * 1e-3 + 1e-3);
        EXPECT_FLOAT_EQ(plugin->getParameter(c.index), c.answered);
    }
    // Values outside 0..1 are ignored.
    plugin->setParameter(12, 1.5f);
    plugin->setParameter(12, std::nanf(""));
    Render(64);
    EXPECT_NEAR(zone->GetParamValue(87), 50.0, 0.05);
    EXPECT_FLOAT_EQ(plugin->getParameter(12), 0.25f);
}

// An instrument whose pad 1 is a resonator starts with no zone selected:
// the host reads every parameter as 0 in engine units (scaled into its
// range) and its values reach no zone.
TEST_F(Host, AResonatorOnPad1SelectsNothingAtTheStart)
{
    synthVST::SetSynthFactory(nullptr);
    world.UseContentFolder();
    WriteResonatorInstrument(world, "Ring.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    EXPECT_TRUE(plugin->SelectedZones().empty());
    corvane::Zone* ring = FirstZone();
    ASSERT_NE(ring, nullptr);
    const double volume = ring->GetParamValue(87);
    ASSERT_GT(volume, 0.0) << "the resonator's own volume would read as the empty selection's";
    struct Case {
        int index;
        float answered;
    };
    const Case cases[] = {{0, 0.5f},    // Tune -24..24
                          {8, 0.0f},    // Cutoff: 0 is below its range
                          {10, 0.0f},   // F Type
                          {12, 0.0f},   // Volume 0..200
                          {13, 0.5f}};  // Pan -50..50
    for (const Case& c : cases)
        EXPECT_EQ(plugin->getParameter(c.index), c.answered) << c.index;
    plugin->setParameter(12, 0.05f);
    Render(64);
    EXPECT_EQ(ring->GetParamValue(87), volume);
    EXPECT_EQ(plugin->getParameter(12), 0.0f);
}

// A song saved right after the host set parameters, before the next block
// applied them, keeps the values the host set: the chunk holds what
// getParameter answers, and a fresh instrument given it answers the same.
TEST_F(Host, TheChunkHoldsParametersSetSinceTheLastBlock)
{
    synthVST::SetSynthFactory(nullptr);
    world.UseContentFolder();
    WriteSamplerInstrument(world, "Noise.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    AEffect* effect = plugin->getAeffect();
    struct Case {
        int index;
        float value;
    };
    const Case cases[] = {{12, 0.25f}, {0, 0.75f}, {9, 0.5f}, {15, 0.125f}};
    // One value goes through a block first; the others are still pending
    // when the host saves.
    effect->setParameter(effect, 13, 0.75f);
    Render(64);
    for (const Case& c : cases)
        effect->setParameter(effect, c.index, c.value);
    void* data = nullptr;
    const VstInt32 size = VstInt32(plugin->dispatcher(effGetChunk, 0, 0, &data, 0.0f));
    ASSERT_GT(size, 0);
    ASSERT_NE(data, nullptr);
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);
    // The running instrument still answers the values and plays them.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(plugin->getParameter(c.index), c.value) << c.index;
    Render(64);
    EXPECT_NEAR(FirstZone()->GetParamValue(87), 50.0, 0.05);

    plugin.reset();
    Make();
    ASSERT_TRUE(plugin->IsReady());
    EXPECT_EQ(plugin->dispatcher(effSetChunk, 0, size, const_cast<char*>(chunk.data()), 0.0f), 1);
    for (const Case& c : cases)
        EXPECT_NEAR(plugin->getParameter(c.index), c.value, 1e-4) << c.index;
    EXPECT_NEAR(plugin->getParameter(13), 0.75f, 1e-4);
    EXPECT_NEAR(FirstZone()->GetParamValue(87), 50.0, 0.05);
}

TEST_F(Host, ProgramNamesAreCutAndIndexesOutsideTheListAreEmpty)
{
    world.UseContentFolder();
    world.Instrument("A Very Long Instrument File Name.qrv");
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_EQ(plugin->getAeffect()->numPrograms, 2);
    const int longOne = ProgramIndex("A Very Long Instrument File Name.qrv");
    const int kit = ProgramIndex("Kit.qrv");
    ASSERT_GE(longOne, 0);
    ASSERT_GE(kit, 0);
    EXPECT_EQ(Text(effGetProgramNameIndexed, longOne), "A Very Long Instrument F");
    EXPECT_EQ(Text(effGetProgramNameIndexed, kit), "Kit.qrv");
    // Asked directly (a restored chunk may bring back a program of a longer
    // list): the empty name.
    for (int index : {-1, 2, 1000}) {
        char text[64] = "stale";
        EXPECT_TRUE(plugin->getProgramNameIndexed(0, index, text));
        EXPECT_STREQ(text, "");
    }
    plugin->setProgram(kit);
    EXPECT_EQ(Text(effGetProgramName), "Kit.qrv");
    char renamed[] = "Drums";
    plugin->dispatcher(effSetProgramName, 0, 0, renamed, 0.0f);
    EXPECT_EQ(Text(effGetProgramName), "Drums");
    EXPECT_EQ(plugin->GetProgramList()[std::size_t(kit)].fileName, "Drums");
}

TEST_F(Host, NoMidiProgramOrKeyNames)
{
    Make();
    VstMidiKeyName key;
    std::memset(&key, 0x5A, sizeof(key));
    EXPECT_EQ(plugin->dispatcher(effGetMidiKeyName, 0, 0, &key, 0.0f), 0);
    EXPECT_EQ(key.keyName[0], 0);
    EXPECT_EQ(key.reserved, 0);
    EXPECT_EQ(key.flags, 0);
    EXPECT_EQ(key.thisKeyNumber, 0x5A5A5A5A);
    EXPECT_EQ(plugin->getCurrentMidiProgram(0, nullptr), 0);
    EXPECT_EQ(plugin->getMidiProgramName(0, nullptr), 0);
    EXPECT_EQ(plugin->dispatcher(effHasMidiProgramsChanged, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(plugin->GetVoiceCount(), 0);
}

} // namespace
