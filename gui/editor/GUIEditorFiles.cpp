// Instrument files from the editor: the instrument menu and the program
// list it shows.
#include "gui/editor/GUIEditor.h"

namespace kiveditor {

void GUIEditor::fillInstrumentMenu(const std::string& selected, bool rescan)
{
    (void)selected;
    (void)rescan;
}

void GUIEditor::SetCurFileIndexFromProgram(int program)
{
    curFileIndex = program;
}

} // namespace kiveditor
