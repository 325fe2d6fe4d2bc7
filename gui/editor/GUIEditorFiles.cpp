// Instrument files from the editor: the instrument menu's load dialog, Next
// and Up through the instrument folder, and the folder's file list that
// follows the host's program.
#include "gui/editor/GUIEditor.h"

namespace kiveditor {

void GUIEditor::fillInstrumentMenu(const std::string& selected, bool select)
{
    if (files.folder().empty()) {
        // The first filling: the folder of the file the plug-in has loaded,
        // with that file current, so Next goes on from it.
        const std::string current = host ? host->GetInstrumentFile() : std::string();
        if (!current.empty() && folderOfPath(current) != "") {
            files.setCurFileIndexInPath(current);
            if (!select)
                return;
        } else {
            files.setFolderFromPath(instrumentPath);
        }
    }
    files.fill(selected, select);
}

void GUIEditor::SetCurFileIndexFromProgram(int program)
{
    if (!host || program < 0)
        return;
    const std::vector<std::string> programs = host->GetProgramFiles();
    if (std::size_t(program) >= programs.size())
        return;
    files.setCurFileIndexInPath(programs[std::size_t(program)]);
}

void GUIEditor::onLoadFile()
{
    if (!host)
        return;
    const std::optional<std::string> chosen = doLoadFile(*host, files);
    if (!chosen)
        return;
    selected = -1;
    synths.clear();
    lists.clear();
    loadInstrument(*chosen);
}

void GUIEditor::loadInstrument(const std::string& path)
{
    if (!host)
        return;
    kiveditor::loadInstrument(*host, path);
    // The plug-in hands its new synths over through the editor seam; taken
    // here as well, so the editor never keeps synths that are gone.
    SetSynths(host->GetSynths());
    BuildZoneList();
    setFile(host->getInstrumentName());
    updateNoteToNameMap();
    refreshFlag = true;
}

} // namespace kiveditor
