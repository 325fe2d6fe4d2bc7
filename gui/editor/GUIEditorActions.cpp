// The controls' actions: what a control of the window does to the engine,
// the pads and the other controls when the user moves it.
#include "gui/editor/GUIEditor.h"

namespace kiveditor {

void GUIEditor::paramValueChanged(long index, KIVGUI::CControl* control, bool fromHost)
{
    // The sample browser's report (kind 60), whether or not its record is used.
    if (index >= 0 && index < kNumControls && params[std::size_t(index)].kind == 60) {
        browserSelected();
        return;
    }
    (void)control;
    (void)fromHost;
    switch (index) {
    default:
        break;
    }
}

void GUIEditor::DoHandleDragDrop(KIVGUI::CControl* control)
{
    (void)control;
}

void GUIEditor::DoHandleDragDrop(void* target, void* data, long size)
{
    (void)target;
    (void)data;
    (void)size;
}

} // namespace kiveditor
