// Instrument files from the editor: the instrument menu's load dialog, Next
// and Up through the instrument folder, and the folder's file list that
// follows the host's program.
#include "gui/editor/GUIEditor.h"

#include "plugin/SynthVST.h"

namespace kiveditor {

void GUIEditor::fillInstrumentMenu(const std::string& selected, bool select)
{
    if (files.folder().empty()) {
        // The first filling: the folder of the file the plug-in has loaded,
        // with that file current, so Next goes on from it.
        auto* plugin = dynamic_cast<synthVST*>(effect);
        const std::string current = plugin ? plugin->getFileName() : std::string();
        if (!current.empty() && folderOfPath(current) != "") {
            files.setCurFileIndexInPath(current);
            if (!select) {
                curFileIndex = files.currentIndex();
                return;
            }
        } else {
            files.setFolderFromPath(instrumentPath);
        }
    }
    files.fill(selected, select);
    curFileIndex = files.currentIndex();
}

void GUIEditor::SetCurFileIndexFromProgram(int program)
{
    auto* plugin = dynamic_cast<synthVST*>(effect);
    if (!plugin || program < 0 || std::size_t(program) >= plugin->GetProgramList().size())
        return;
    files.setCurFileIndexInPath(plugin->GetProgramList()[std::size_t(program)].path);
    curFileIndex = files.currentIndex();
}

void GUIEditor::onLoadFile()
{
    auto* plugin = dynamic_cast<synthVST*>(effect);
    if (!plugin)
        return;
    const std::optional<std::string> chosen = doLoadFile(*plugin, files);
    if (!chosen)
        return;
    selected = -1;
    synths.clear();
    lists.clear();
    loadInstrument(*chosen);
}

void GUIEditor::loadInstrument(const std::string& path)
{
    auto* plugin = dynamic_cast<synthVST*>(effect);
    if (!plugin)
        return;
    kiveditor::loadInstrument(*plugin, path);
    // The plug-in hands its new synths over through the editor seam; taken
    // here as well, so the editor never keeps synths that are gone.
    SetSynths(plugin->GetSynths());
    BuildZoneList();
    curFileIndex = files.currentIndex();
    setFile(plugin->getInstrumentName());
    updateNoteToNameMap();
    refreshFlag = true;
}

GUIEditor* createEditor(AudioEffectX* effect)
{
    auto* plugin = dynamic_cast<synthVST*>(effect);
    return plugin ? plugin->GetOrCreateEditor() : nullptr;
}

} // namespace kiveditor
