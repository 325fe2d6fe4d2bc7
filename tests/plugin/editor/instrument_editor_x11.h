// The instrument object's own editor, as a host gets it, in a host window of
// an X11 host test: Base is kivx11::X11HostTest or a fixture built on it.
// The engine's headers come before X11's, whose macros (None) they would
// meet otherwise.
#pragma once

#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/editor_fixtures.h"
#include "plugin/editor/plugin_kit.h"

#include "gui/toolkit/x11/x11_fixture.h"

#include <cstdint>
#include <memory>

namespace kivtest {

template <class Base>
class InstrumentEditorOnX11 : public Base
{
protected:
    KIVGUI::CRect hostSize() const override { return KIVGUI::CRect(0, 0, 872, 484); }
    // What the test's kit holds besides its five pads.
    virtual void fillKit(PluginKit&) {}
    bool openEditor(Window parent) override
    {
        kit = std::make_unique<PluginKit>(kFivePads, true);
        fillKit(*kit);
        editor = kit->plugin->GetOrCreateEditor();
        return editor && editor->open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))) &&
               editor->getFrame() && editor->getFrame()->getPlatformView();
    }
    void closeEditor() override
    {
        if (editor)
            editor->close();
        editor = nullptr;
        kit.reset(); // deletes the editor
    }
    KIVGUI::CFrame* editorFrame() const override { return editor ? editor->getFrame() : nullptr; }
    void editorIdle() override
    {
        if (editor)
            editor->idle();
    }

    // The middle of a pad's face, in the frame's coordinates.
    KIVGUI::CPoint padCentre(int pad) const
    {
        kiveditor::CGUIMIDITrigger* view = editor->padView(pad);
        const KIVGUI::CRect r = view ? view->getViewSize() : KIVGUI::CRect();
        KIVGUI::CPoint c(r.left + r.width() / 2, r.top + r.height() / 4);
        if (view)
            view->localToFrame(c);
        return c;
    }

    ResourceFolder resources;
    std::unique_ptr<PluginKit> kit;
    kiveditor::GUIEditor* editor = nullptr; // the instrument's
};

} // namespace kivtest
