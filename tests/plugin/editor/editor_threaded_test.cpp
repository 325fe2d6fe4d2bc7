// The editor's questions and display reads on a UI thread while the audio
// thread plays the demo kit and stores zone, resonator and instrument
// settings (as the editor's and the host's changes reach it): the answers
// stay what they were before the audio thread started, whatever its
// round-robin groups do, and the thread checker sees no race. Each round
// both threads work unordered, then meet at a barrier, so every round's
// accesses overlap for the checker however the threads are scheduled.
#include "plugin/editor/plugin_kit.h"

#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"
#include "engine/synth/Synth.h"
#include "gui/editor/ControlTable.h"
#include "gui/editor/EditorEngine.h"
#include "plugin/PadTrigger.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kivtest;
using namespace kiveditor;

// A setting the audio thread stores again and again: a zone's (channel -1)
// or a resonator channel's parameter, with the value the zone holds.
struct Setting {
    corvane::Zone* zone;
    int channel;
    int id;
    double value;
};

// Everything the editor asks of the engine in one pass.
struct Answers {
    std::vector<corvane::Zone*> zoneForNote;
    std::vector<bool> resonator;
    std::vector<std::list<corvane::Zone*>> zonesForNote;
    std::list<corvane::Zone*> zoneList;
    std::map<int, std::string> names;
    std::vector<std::vector<float>> values;  // per selection, per record
    std::vector<float> hostValues;

    bool operator==(const Answers&) const = default;
};

TEST(EditorThreaded, QueriesAndDisplayReadsChangeNothingAndRaceNothingWhileTheAudioThreadPlays)
{
    InstrumentWorld world;
    world.WriteConfig(std::string(KIV_DEMO_DIR) + "/Samples");
    std::unique_ptr<synthVST> plugin(static_cast<synthVST*>(createEffectInstance(&TestHost::Callback)));
    ASSERT_TRUE(plugin);
    int program = -1;
    for (int i = 0; i < plugin->getAeffect()->numPrograms && program < 0; ++i) {
        char name[kVstMaxProgNameLen + 1] = {};
        if (plugin->getProgramNameIndexed(0, i, name) && std::strcmp(name, "DemoKit.qrv") == 0)
            program = i;
    }
    ASSERT_GE(program, 0) << "the demo kit is not among the programs";
    plugin->setProgram(program);

    const std::list<corvane::Synth*> live = plugin->GetSynths();
    const SynthList synths(live.begin(), live.end());
    ZoneLists lists;
    ASSERT_TRUE(BuildZoneList(synths, lists));
    std::vector<int> padNotes;
    for (const std::unique_ptr<CPadTrigger>& pad : plugin->GetPads())
        padNotes.push_back(pad->note);
    ControlRecords params;
    ViewRecords views;
    initParameters(params, views);

    // The editor's selections: the first zone, and the first resonator zone.
    std::vector<std::list<corvane::Zone*>> selections{{lists.zones.front()}};
    for (corvane::Zone* z : lists.zones)
        if (z->GetKind() == corvane::ZoneKind::kResonator) {
            selections.push_back({z});
            break;
        }
    ASSERT_EQ(selections.size(), 2u) << "the demo kit has resonator pads";

    // Every zone and resonator setting the records name, on every zone, and
    // the instrument's volume and pan, as they are now.
    std::vector<Setting> settings;
    for (corvane::Zone* z : lists.zones)
        for (const guiParam& r : params) {
            if (r.scope == Scope::kZone)
                settings.push_back({z, -1, r.engineParamId, z->GetParamValue(r.engineParamId)});
            else if (r.scope == Scope::kResonator && z->GetKind() == corvane::ZoneKind::kResonator)
                settings.push_back({z, r.filterIndex, r.engineParamId, z->GetPFiltParam(r.filterIndex, r.engineParamId)});
        }
    corvane::Instrument* instrument = firstInstrument(synths);
    ASSERT_TRUE(instrument);
    const double volume = instrument->GetParamValue(corvane::Instrument::kParamVolume);
    const double pan = instrument->GetParamValue(corvane::Instrument::kParamPan);
    auto store = [&] {
        for (const Setting& s : settings) {
            if (s.channel < 0)
                s.zone->SetParamValue(s.id, s.value);
            else
                s.zone->SetPFiltParam(s.channel, s.id, s.value);
        }
        instrument->SetParamValue(corvane::Instrument::kParamVolume, volume);
        instrument->SetParamValue(corvane::Instrument::kParamPan, pan);
    };
    // Once here, so that a value that does not come back exactly as it was
    // given has settled before the answers are taken.
    store();

    auto ask = [&] {
        Answers a;
        for (int note : padNotes) {
            corvane::Zone* zone = nullptr;
            bool resonator = false;
            synths.front()->GetZoneForNote(note, &zone, resonator);
            a.zoneForNote.push_back(zone);
            a.resonator.push_back(resonator);
            std::list<corvane::Zone*> zones;
            synths.front()->GetZonesForNote(note, &zones);
            a.zonesForNote.push_back(zones);
        }
        ZoneLists built;
        BuildZoneList(synths, built);
        a.zoneList = built.zones;
        NoteToNameMap names;
        updateNoteToNameMap(names, synths, padNotes);
        for (int note : padNotes)
            a.names[note] = names.nameOf(note);
        for (const auto& selection : selections) {
            std::vector<float> values;
            for (const guiParam& r : params)
                values.push_back(readEngineValue(r, synths, selection));
            a.values.push_back(values);
        }
        for (long i = 0; i < kNumControls; ++i)
            a.hostValues.push_back(GetParameter(params, i, synths, lists.zones));
        return a;
    };
    const Answers before = ask();
    ASSERT_NE(before.zoneForNote.front(), nullptr);

    constexpr int kRounds = 24;
    std::barrier meet(2);
    std::thread audio([&] {
        for (int round = 0; round < kRounds; ++round) {
            // Two pads a round, each struck twice, so the round-robin pads
            // take turns while the editor asks.
            for (int strike = 0; strike < 2; ++strike) {
                EventBlock on;
                on.Add(0x90, uint8_t(round % 16), 100).Add(0x90, uint8_t((round + 5) % 16), 100);
                plugin->processEvents(on.Events());
                StereoOut out(256);
                for (int b = 0; b < 3; ++b)
                    plugin->processReplacing(nullptr, out.Pointers(), 256);
                EventBlock off;
                off.Add(0x80, uint8_t(round % 16), 0).Add(0x80, uint8_t((round + 5) % 16), 0);
                plugin->processEvents(off.Events());
                plugin->processReplacing(nullptr, out.Pointers(), 256);
            }
            store();
            meet.arrive_and_wait();
        }
    });
    int changed = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!(ask() == before))
            ++changed;
        meet.arrive_and_wait();
    }
    audio.join();
    EXPECT_EQ(changed, 0) << "rounds in which the editor's answers changed";
    EXPECT_TRUE(ask() == before);
}

} // namespace
