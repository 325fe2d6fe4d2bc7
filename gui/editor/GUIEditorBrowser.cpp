// The sample browser in the editor's window (the record of kind 60).
#include "gui/editor/GUIEditor.h"

namespace kiveditor {

void GUIEditor::createBrowser(KIVGUI::CFrame* frame, int index)
{
    // No browser yet: its area shows the panel behind it.
    (void)frame;
    (void)index;
}

} // namespace kiveditor
