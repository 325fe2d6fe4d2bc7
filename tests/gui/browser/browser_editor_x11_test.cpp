// The sample browser in the editor's window on a private Xvfb server,
// driven with XTest: the wheel scrolls the tree, a file clicked with preview
// on reaches the plug-in's preview player, and a screenshot of the window's
// browser corner is compared with the reference kept beside this file.
#include "gui/browser/browser_x11_fixture.h"
#include "gui/browser/screenshot_reference.h"
#include "gui/editor/GUIEditor.h"
#include "gui/editor/editor_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace KIVGUI;
using namespace kiveditor;
namespace fsys = std::filesystem;
using Strings = std::vector<std::string>;

// Handed to the fixture as the host's size in hostSize(). It equals the 872 x 484 frame the
// browser model tests use.
constexpr CRect kWindow{0, 0, 872, 484};
// The window's corner the screenshot keeps: the browser and the preview
// button above it.
constexpr CRect kShot{0, 50, 250, 460};

// Stands in for the plug-in. Apart from the instrument name, just the sample folder and the
// preview player carry anything; the other answers are zero, null, -1 or empty.
class PluginSide : public IEditorHost
{
public:
    float GetVUMeterValue(long) override { return 0.0f; }
    CPadTrigger* GetOrCreatePadTrigger(long) override { return nullptr; }
    int GetPadNote(long) override { return -1; }
    std::vector<int> GetPadNotes() override { return {}; }
    std::string getInstrumentName() override { return "Kit.qrv"; }
    std::string GetInstrumentFolder() override { return {}; }
    std::string GetContentFolder() override { return content; }
    IPreviewPlayer* GetPreviewPlayer() override { return &player; }

    std::string content;
    // The editor gets this player by address and records into it, so PluginSide has to outlive the
    // editor.
    kivtest::RecordingPlayer player;
};

class EditorOnX : public kivtest::BrowserX11Test
{
protected:
    EditorOnX()
    {
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/kiv_editor_x11_XXXXXX";
        root = ::mkdtemp(pattern) ? pattern : "";
        for (const char* f : {"Claps/clap.wav", "Hats/hat.wav", "Toms/tom.wav", "ride.wav"})
            touch(f);
        // The leading zero makes byte order equal number order. With 30 kicks the open tree has 36
        // rows of 17 pixels, 612 in all, more than the window's 484, so there is something to
        // scroll.
        for (int i = 1; i <= 30; ++i)
            touch("Kicks/Kick " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".wav");
        side.content = root;
    }
    ~EditorOnX() override
    {
        // With an error code a failed removal is dropped instead of being thrown out of the
        // destructor.
        std::error_code ec;
        fsys::remove_all(root, ec);
    }
    void touch(const std::string& rel)
    {
        fsys::create_directories(fsys::path(root + "/" + rel).parent_path());
        // Four bytes are enough, as the recording player keeps the path and opens nothing. The
        // temporary stream closes at the end of the statement.
        std::ofstream(root + "/" + rel) << "RIFF";
    }

    bool openEditor(Window parent) override
    {
        editor = std::make_unique<GUIEditor>(nullptr, &side, [](const std::string&) {});
        // An X window is a number, not an address: it travels inside the pointer's value and must
        // not be dereferenced.
        return editor->open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
    }
    void closeEditor() override
    {
        if (editor)
            editor->close();
        editor.reset();
    }
    CFrame* editorFrame() const override { return editor ? editor->getFrame() : nullptr; }
    void editorIdle() override
    {
        if (editor)
            editor->idle();
    }
    CRect hostSize() const override { return kWindow; }

    // Needs an open editor, unlike editorFrame(), which answers null without one.
    QRVDataBrowserMgr* browserModel() const override { return editor->browserManager(); }
    // 36 rows: Samples, four folders, 30 kicks and ride.wav.
    void openKicks() { openFolder("Kicks", 36); }

    kivtest::ResourceFolder resources;
    std::string root;
    PluginSide side;
    // Declared after side, so it is destroyed first and the host is still alive while the editor
    // goes down.
    std::unique_ptr<GUIEditor> editor;
};

TEST_F(EditorOnX, TheWheelScrollsTheTreeInTheWindow)
{
    openKicks();
    CScrollView* sv = view()->getScrollView();
    const long before = row("ride.wav")->text->getViewSize().top;
    const CPoint over = at(row("Kick 05.wav")->text);
    moveTo(over.h, over.v);
    // Button 5 is the wheel turned down in X; press and release make one notch. The server sends
    // it to the window under the pointer, hence the move first.
    XTestFakeButtonEvent(display, 5, True, 0);
    XTestFakeButtonEvent(display, 5, False, 0);
    // The event comes back through the server, so the offset changes some time after the call and
    // has to be waited for.
    ASSERT_TRUE(waitFor([&] { return sv->getScrollOffset().v > 0; }));
    // Scrolling shifts the rows themselves: with an offset of 17, a row at 596 would sit at 579.
    EXPECT_EQ(row("ride.wav")->text->getViewSize().top, before - sv->getScrollOffset().v);
}

TEST_F(EditorOnX, AFileClickedWithPreviewOnReachesThePreviewPlayer)
{
    clickOn(row("ride.wav")->text);
    EXPECT_TRUE(side.player.played.empty()) << "preview off";
    editor->setPreviewOn(true);
    clickOn(row("ride.wav")->text);
    ASSERT_TRUE(waitFor([&] { return !side.player.played.empty(); }));
    // Comparing the whole list also shows that the click made with preview off was not played
    // later.
    EXPECT_EQ(side.player.played, Strings{root + "/ride.wav"});
}

TEST_F(EditorOnX, TheBrowserInTheWindowLooksAsTheReference)
{
    openKicks();
    clickOn(row("Kick 03.wav")->text);
    for (int i = 0; i < 5; ++i)
        settle();
    // Saved in the working directory, not in the scratch folder, so the picture is still there
    // after the fixture has removed its files.
    const fsys::path shot = fsys::current_path() / "browser_editor.png";
    ASSERT_TRUE(saveScreenshot(frameWindow(), static_cast<int>(kShot.left),
                               static_cast<int>(kShot.top), static_cast<int>(kShot.width()),
                               static_cast<int>(kShot.height()), shot.c_str()));
    kivtest::expectLikeReference(shot, fsys::path(KIV_BROWSER_REFERENCE_DIR) / "browser_editor.png",
                                 static_cast<int>(kShot.width()), static_cast<int>(kShot.height()));
}

} // namespace
