// The instrument's editor window: the instrument says it has one, makes it
// at the host's first question (its size, 872 x 484), and hands it pad hits
// and host parameter values only at the UI thread's idle.
#include "plugin/event_block.h"
#include "plugin/instrument_fixture.h"

#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/editor_fixtures.h"
#include "gui/toolkit/CControl.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;

class EditorWindow : public InstrumentFixture
{
protected:
    kiveditor::GUIEditor* Editor() { return dynamic_cast<kiveditor::GUIEditor*>(plugin->getEditor()); }
    VstIntPtr Dispatch(VstInt32 opcode, void* ptr = nullptr)
    {
        return plugin->dispatcher(opcode, 0, 0, ptr, 0.0f);
    }

    ResourceFolder resources;
};

TEST_F(EditorWindow, TheInstrumentHasAWindowOfTheBackgroundsSize)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    EXPECT_TRUE(plugin->getAeffect()->flags & effFlagsHasEditor);
    EXPECT_EQ(plugin->getEditor(), nullptr) << "made when the host first asks";
    ERect* rect = nullptr;
    ASSERT_EQ(Dispatch(effEditGetRect, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 872);
    EXPECT_EQ(rect->bottom - rect->top, 484);
    kiveditor::GUIEditor* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->synthList().empty()) << "it reads the instrument's synths";
    ASSERT_EQ(Dispatch(effEditGetRect, &rect), 1);
    EXPECT_EQ(Editor(), editor) << "one editor for the instrument's life";
    EXPECT_TRUE(plugin->getAeffect()->flags & effFlagsHasEditor);
}

TEST_F(EditorWindow, HostValuesAndPadHitsReachTheControlsAtIdle)
{
    world.UseContentFolder();
    world.Instrument("Kit.qrv");
    Make();
    ASSERT_TRUE(plugin->IsReady());
    // Opened without a host window: the views exist, no X window is made.
    ASSERT_EQ(Dispatch(effEditOpen), 1);
    kiveditor::GUIEditor* editor = Editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isOpen());
    KIVGUI::CControl* volume = editor->records()[kiveditor::kVolume].control;
    ASSERT_NE(volume, nullptr);
    Dispatch(effEditIdle);
    const float before = volume->getValue();

    plugin->setParameter(kiveditor::kVolume, 0.75f);
    Render();
    EXPECT_EQ(volume->getValue(), before) << "nothing reaches the editor before the idle";
    Dispatch(effEditIdle);
    // This instrument's synths play no zone, so the selection holds none:
    // the knob shows what the host reads of it, 0, not the value sent.
    EXPECT_FLOAT_EQ(volume->getValue(), plugin->getParameter(kiveditor::kVolume));
    EXPECT_EQ(volume->getValue(), 0.0f);

    EventBlock block;
    block.Add(0x90, 0, 127);  // host note 0 strikes pad 1
    Events(block);
    Render();
    EXPECT_EQ(editor->padView(1)->getValue(), 0.0f);
    Dispatch(effEditIdle);
    EXPECT_FLOAT_EQ(editor->padView(1)->getValue(), 1.0f);

    Dispatch(effEditClose);
    EXPECT_FALSE(editor->isOpen());
    // Opened and closed again and again, then the instrument goes with its
    // window open (the leak checker sees what would stay).
    for (int n = 0; n < 5; ++n) {
        ASSERT_EQ(Dispatch(effEditOpen), 1);
        Dispatch(effEditIdle);
        Dispatch(effEditClose);
    }
    ASSERT_EQ(Dispatch(effEditOpen), 1);
}

} // namespace
