// The 16 host parameters seen from both sides: what the instrument answers
// the host (through its AEffect) and plays, and what the editor's control of
// the same parameter shows and writes, at several values of every
// parameter. Both sides read one table; these tests fail when the two
// disagree on a name, a unit, a range or a scaling.
#include "plugin/instrument_fixture.h"
#include "plugin/sampler_instrument.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"
#include "gui/editor/GUIEditor.h"
#include "engine/control/HostParameters.h"
#include "gui/editor/editor_fixtures.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace kivtest;
using kiveditor::guiParam;

constexpr float kHostValues[] = {0.0f, 0.25f, 0.5f, 1.0f};

// Engine values are stored by the zone in its own units (logarithms,
// fixed point), and the editor's records are floats: a few parts in a
// million apart at most.
void ExpectSameEngineValue(double actual, double expected, const char* what)
{
    EXPECT_NEAR(actual, expected, 1e-4 + std::abs(expected) * 1e-5) << what;
}

class HostParameterTable : public InstrumentFixture
{
protected:
    void SetUp() override
    {
        synthVST::SetSynthFactory(nullptr);
        world.UseContentFolder();
        WriteSamplerInstrument(world, "Noise.qrv");
        Make();
        ASSERT_TRUE(plugin->IsReady());
        effect = plugin->getAeffect();
        ASSERT_EQ(Dispatch(effEditOpen), 1);
        editor = dynamic_cast<kiveditor::GUIEditor*>(plugin->getEditor());
        ASSERT_NE(editor, nullptr);
        Dispatch(effEditIdle);
        zone = SelectedZone();
        ASSERT_NE(zone, nullptr);
    }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, void* ptr = nullptr)
    {
        return plugin->dispatcher(opcode, index, 0, ptr, 0.0f);
    }
    std::string Text(VstInt32 opcode, VstInt32 index)
    {
        char text[64];
        std::memset(text, 'x', sizeof text);
        Dispatch(opcode, index, text);
        return std::string(text, strnlen(text, sizeof text));
    }
    corvane::Zone* SelectedZone() const
    {
        const std::list<corvane::Zone*> zones = plugin->SelectedZones();
        return zones.empty() ? nullptr : zones.front();
    }
    guiParam& Record(int index) { return editor->records()[std::size_t(index)]; }

    // What the record's control shows, in engine units: a knob's turn
    // through the record's range, the menu's entry, a value field's number.
    double Shown(const guiParam& r)
    {
        if (auto* menu = dynamic_cast<KIVGUI::COptionMenu*>(r.control)) {
            // Its label names the entry it shows.
            if (auto* label = dynamic_cast<KIVGUI::CTextLabel*>(r.label)) {
                EXPECT_STREQ(label->getText(),
                             kiveditor::kFilterTypeNames[std::size_t(menu->getCurrentIndex(false))]);
            }
            return double(menu->getCurrentIndex(false));
        }
        if (auto* field = dynamic_cast<KIVGUI::CCustomTextLabelFloat*>(r.control))
            return double(field->GetValue());
        const float turn = r.control->getValue();
        if (r.kind == kiveditor::ControlKind::kLogKnob)
            return kiv::LogValue(r.min, r.max, turn);
        return kiv::LinearValue(double(r.min), double(r.max), double(turn));
    }

    // Moves the record's control as the user would, to the host value v:
    // a knob turned to v, the menu's entry, a value field's number.
    void Move(int index, float v)
    {
        const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(index)];
        guiParam& r = Record(index);
        if (auto* menu = dynamic_cast<KIVGUI::COptionMenu*>(r.control))
            menu->setCurrent(long(kiv::ToEngineValue(p, v)), false);
        else if (auto* field = dynamic_cast<KIVGUI::CCustomTextLabelFloat*>(r.control))
            field->SetValue(float(kiv::ToEngineValue(p, v)));
        else
            r.control->setValue(v);
        editor->valueChanged(r.control);
    }

    AEffect* effect = nullptr;
    kiveditor::GUIEditor* editor = nullptr;
    corvane::Zone* zone = nullptr;
    ResourceFolder resources;
};

// The names and units the host reads are the editor's; the instrument
// leaves the value's text to the host.
TEST_F(HostParameterTable, TheHostReadsTheEditorsNamesAndUnits)
{
    for (int i = 0; i < kiv::kNumHostParameters; ++i) {
        SCOPED_TRACE(i);
        char name[16] = {};
        kiveditor::GetParameterNameAtIndex(editor->records(), i, name);
        EXPECT_EQ(Text(effGetParamName, i), name);
        char label[16] = {};
        kiveditor::GetParameterLabel(editor->records(), i, label);
        EXPECT_EQ(Text(effGetParamLabel, i), label);
        EXPECT_EQ(Text(effGetParamDisplay, i), "");
        EXPECT_NE(std::string(name), "Reserved");
    }
    EXPECT_EQ(Text(effGetParamName, 11), "FiltEnvA");
    EXPECT_EQ(Text(effGetParamLabel, 6), "%");
}

// A host value reaches the zones through the instrument and the editor's
// control at the idle: both hold the same engine value, and both answer
// the same host value for it.
TEST_F(HostParameterTable, AHostValueShowsInTheEditorAsTheInstrumentPlaysIt)
{
    for (int i = 0; i < kiv::kNumHostParameters; ++i) {
        const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(i)];
        for (float v : kHostValues) {
            SCOPED_TRACE(::testing::Message() << "parameter " << i << " at " << v);
            effect->setParameter(effect, i, v);
            Render();
            Dispatch(effEditIdle);
            const double played = zone->GetParamValue(p.engineId);
            // The host reads back what the zone plays: the value set, or
            // for the menu the value of the entry it picked.
            EXPECT_NEAR(effect->getParameter(effect, i), kiv::ToHostValue(p, played), 1e-6);
            ExpectSameEngineValue(played, kiv::ToEngineValue(p, v), "the zone");
            const guiParam& r = Record(i);
            ExpectSameEngineValue(r.engineValue, played, "the editor's record");
            ExpectSameEngineValue(kiveditor::GetParameterDisplay(editor->records(), i), played,
                                  "the editor's display value");
            ExpectSameEngineValue(Shown(r), played, "the editor's control");
            EXPECT_NEAR(editor->GetParameter(i), kiv::ToHostValue(p, played), 1e-5);
        }
    }
}

// A control moved in the editor writes the zones and tells the host a
// value; that value, scaled by the instrument, is what the zones now hold.
TEST_F(HostParameterTable, AnEditorMoveWritesWhatTheHostIsTold)
{
    TestHost& host = TestHost::Get();
    for (int i = 0; i < kiv::kNumHostParameters; ++i) {
        const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(i)];
        for (float v : kHostValues) {
            SCOPED_TRACE(::testing::Message() << "parameter " << i << " at " << v);
            const int told = host.automateCalls.load();
            Move(i, v);
            Render();
            EXPECT_EQ(host.automateCalls.load(), told + 1);
            const float answered = effect->getParameter(effect, i);
            const double played = zone->GetParamValue(p.engineId);
            ExpectSameEngineValue(played, kiv::ToEngineValue(p, answered), "the zone");
            ExpectSameEngineValue(Record(i).engineValue, played, "the editor's record");
            EXPECT_NEAR(editor->GetParameter(i), kiv::ToHostValue(p, played), 1e-5);
        }
    }
}

// Zones may hold values past a parameter's range (an instrument file says
// what it likes): the instrument answers the end of the range, and the
// editor's control shows that end.
TEST_F(HostParameterTable, EngineValuesPastTheRangeAnswerItsEnds)
{
    for (int i = 0; i < kiv::kNumHostParameters; ++i) {
        const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(i)];
        const double span = p.max - p.min;
        for (double outside : {p.max + span, p.min - span}) {
            SCOPED_TRACE(::testing::Message() << "parameter " << i << " at " << outside);
            zone->SetParamValue(p.engineId, outside);
            const double held = zone->GetParamValue(p.engineId);
            // The instrument reads the selected pad's zones afresh, as when
            // a pad is selected after another; the editor refreshes from
            // them.
            const std::list<corvane::Zone*> selected = plugin->SelectedZones();
            plugin->SelectZones(-1, {});
            plugin->SelectZones(1, selected);
            editor->refreshDisplay(-1);
            const double end = held >= p.max ? p.max : held <= p.min ? p.min : held;
            const float answered = effect->getParameter(effect, i);
            if (held > p.max) {
                EXPECT_EQ(answered, 1.0f);
            }
            if (held < p.min) {
                EXPECT_EQ(answered, 0.0f);
            }
            EXPECT_NEAR(answered, kiv::ToHostValue(p, end), 1e-6);
            EXPECT_NEAR(editor->GetParameter(i), answered, 1e-5);
            ExpectSameEngineValue(Record(i).engineValue, end, "the editor's record");
            ExpectSameEngineValue(Shown(Record(i)), end, "the editor's control");
        }
        // Back inside the range for the next parameter's notes.
        effect->setParameter(effect, i, 0.5f);
        Render();
    }
}

} // namespace
