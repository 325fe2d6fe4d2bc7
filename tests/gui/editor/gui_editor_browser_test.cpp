// The sample browser in the editor's window: an opening builds it over the
// plug-in's content folder with the editor's icons, a file clicked with the
// preview switch on plays in the plug-in's preview player (and with it off,
// nothing), and twenty openings and closings with folders open leave no
// descriptor behind (the sanitizer build checks the memory at exit).
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/browser/browser_fixtures.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/editor_fixtures.h"
#include "gui/toolkit/CCustomControls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
namespace fsys = std::filesystem;
using Strings = std::vector<std::string>;

// Both calls go into one list as text, so a single comparison checks the path played and also that
// the stop came before the play.
class PreviewLog : public IPreviewPlayer
{
public:
    int StopPreview() override
    {
        log.push_back("stop");
        return 3;
    }
    int PlayPreview(const std::string& path) override
    {
        log.push_back("play " + path);
        return 1;
    }
    Strings log;
};

// The plug-in's side as far as the browser needs it.
class BrowserHost : public IEditorHost
{
public:
    float GetVUMeterValue(long) override { return 0.0f; }
    // No pad has a trigger or a note here, so an opening in these tests has to get by without
    // either.
    CPadTrigger* GetOrCreatePadTrigger(long) override { return nullptr; }
    int GetPadNote(long) override { return -1; }
    std::vector<int> GetPadNotes() override { return {}; }
    std::string getInstrumentName() override { return {}; }
    std::string GetInstrumentFolder() override { return {}; }
    std::string GetContentFolder() override { return content; }
    IPreviewPlayer* GetPreviewPlayer() override { return &player; }

    std::string content;
    PreviewLog player;
};

// Each test gets a folder tree of its own under /tmp and an editor that is made but not yet open.
class EditorBrowser : public kivtest::WindowLayerTest
{
protected:
    EditorBrowser()
    {
        // mkdtemp writes the final name over the X's, so the pattern is a writable array and not a
        // string literal.
        char pattern[] = "/tmp/kiv_editor_browser_XXXXXX";
        root = ::mkdtemp(pattern) ? pattern : "";
        for (const char* f : {"Kicks/Deep/k1.wav", "Kicks/k2.wav", "Snares/s.wav", "clap.wav",
                              "notes.txt"}) {
            // For "Kicks/Deep/k1.wav" this makes both Kicks and Deep; for "clap.wav" the parent is
            // the root, which exists already.
            fsys::create_directories(fsys::path(root + "/" + f).parent_path());
            std::ofstream(root + "/" + f) << "RIFF";
        }
        host.content = root;
        editor = std::make_unique<GUIEditor>(nullptr, &host, [](const std::string&) {});
    }
    ~EditorBrowser() override
    {
        // The editor goes before its content folder is deleted and while the host, whose player it
        // was handed by address, is still alive.
        editor.reset();
        // With an error code remove_all reports a failed deletion there instead of throwing out of
        // the destructor.
        std::error_code ec;
        fsys::remove_all(root, ec);
    }
    CFileViewInfo* view() const
    {
        auto* browser = dynamic_cast<CFileBrowser*>(editor->browserManager()->getBrowser());
        return browser ? browser->fileView() : nullptr;
    }
    // Looked up afresh at each call, so no test keeps a row pointer across a click or an opening
    // that changes the rows.
    CFBRowControl* row(const std::string& text) const { return kivtest::findRow(view(), text); }
    // The point lies 4 pixels inside the control, in its parent's coordinates, and is converted
    // because the frame takes the mouse events. The control is not used after the press, which may
    // change the rows.
    void click(CControl* control)
    {
        CPoint p(control->getViewSize().left + 4, control->getViewSize().top + 4);
        control->getParentView()->localToFrame(p);
        editor->getFrame()->onMouseDown(p, kLButton);
        editor->getFrame()->onMouseUp(p, kLButton);
    }

    // Declared before the editor, so the images can be found while it is constructed and the
    // locator outlasts it.
    kivtest::ResourceFolder resources;
    std::string root;
    BrowserHost host;
    std::unique_ptr<GUIEditor> editor;
};

TEST_F(EditorBrowser, AnOpeningBuildsTheBrowserOverTheContentFolder)
{
    ASSERT_TRUE(editor->open(&parentWindow));
    ASSERT_NE(view(), nullptr);
    CScrollView* sv = view()->getScrollView();
    EXPECT_EQ(sv->getParentView(), editor->getFrame());
    EXPECT_EQ(sv->getViewSize(), CRect(23, 85, 226, 440));
    Strings names;
    for (CFBRowControl* r : view()->getRows())
        names.push_back(r->text->getText());
    // The root's own row comes first, then folders before files. Deep and k2.wav are absent
    // because Kicks is still closed, and notes.txt is not listed.
    EXPECT_EQ(names, (Strings{"Samples", "Kicks", "Snares", "clap.wav"}));
    EXPECT_EQ(row("Kicks")->icon->getViewSize().height(), 12) << "half the two-state icon";
    EXPECT_EQ(row("clap.wav")->icon->getViewSize().height(), 12);
    std::string path;
    editor->browserManager()->GetPathFromID(row("clap.wav")->id, path);
    EXPECT_EQ(path, root + "/clap.wav");
}

TEST_F(EditorBrowser, AFileClickedWithPreviewOnPlaysInThePreviewPlayer)
{
    ASSERT_TRUE(editor->open(&parentWindow));
    click(row("clap.wav")->text);
    EXPECT_TRUE(host.player.log.empty()) << "preview off";
    editor->setPreviewOn(true);
    click(row("clap.wav")->text);
    EXPECT_EQ(host.player.log, (Strings{"stop", "play " + root + "/clap.wav"}));
    host.player.log.clear();
    // A click on the icon opens the folder; only then does k2.wav have a row to click below.
    click(row("Kicks")->icon);
    EXPECT_TRUE(host.player.log.empty()) << "opening a folder plays nothing";
    click(row("k2.wav")->text);
    EXPECT_EQ(host.player.log, (Strings{"stop", "play " + root + "/Kicks/k2.wav"}));
}

TEST_F(EditorBrowser, TwentyOpeningsWithFoldersOpenLeaveNoDescriptorBehind)
{
    ASSERT_TRUE(editor->open(&parentWindow));
    click(row("Kicks")->icon);
    click(row("Deep")->icon);
    editor->close();
    // Counted after one full opening and closing, so descriptors that the first opening acquires
    // and keeps are not taken for a leak.
    const int before = kivtest::openDescriptors();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(editor->open(&parentWindow));
        // The road back to the folder opened last comes up open.
        ASSERT_NE(row("k1.wav"), nullptr);
        EXPECT_TRUE(row("Deep")->icon->getIsOn());
        click(row("Snares")->icon);
        click(row("s.wav")->text);
        click(row("Snares")->icon); // closed with its selected row
        // Deep is open here: the first click closes it and the second opens it again. That makes
        // it the folder opened last, after Snares, which the check for k1.wav in the next round
        // depends on.
        click(row("Deep")->icon);
        click(row("Deep")->icon);
        editor->close();
        // The file view outlives the window and can still be asked; only its scroll view is gone.
        EXPECT_EQ(view()->getScrollView(), nullptr) << "the window took the rows with it";
    }
    EXPECT_EQ(kivtest::openDescriptors(), before);
}

} // namespace
