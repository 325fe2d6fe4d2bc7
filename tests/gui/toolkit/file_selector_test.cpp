// The file selector: file types and the default one, the chosen paths, the
// arguments zenity gets, and runs against a stand-in zenity on PATH (paths
// with spaces, quotes and bytes that are not ASCII come back whole; Cancel
// gives no path; timers and painting go on while it runs).
#include "gui/toolkit/toolkit_fixtures.h"
#include "gui/toolkit/stand_in.h"

#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/CNewFileSelector.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <sstream>

namespace {

using namespace kivtest;

constexpr int kQrvType = 0x51525620; // "QRV "

TEST(CFileExtension, EqualByExtensionThenMimeTypeThenFourCharacterType)
{
    struct Case
    {
        CFileExtension a, b;
        bool equal;
    };
    const Case cases[] = {
        {{"Instrument", "qrv"}, {"Other name", "qrv"}, true},
        {{"Instrument", "qrv"}, {"Instrument", "wav"}, false},
        {{"A", "qrv", "audio/x-a"}, {"B", "wav", "audio/x-a"}, false}, // extensions decide
        {{"A", nullptr, "audio/x-a"}, {"B", "wav", "audio/x-a"}, true},
        {{"A", nullptr, nullptr, kQrvType}, {"B", nullptr, nullptr, kQrvType}, true},
        {{"A", nullptr, nullptr, 0}, {"B", nullptr, nullptr, 0}, false},
        {{nullptr, nullptr}, {nullptr, nullptr}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.getDescription() ? c.a.getDescription() : "-") + " / " +
                     (c.b.getDescription() ? c.b.getDescription() : "-"));
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
    const CFileExtension& all = CNewFileSelector::getAllFilesExtension();
    EXPECT_STREQ(all.getDescription(), "All Files");
    EXPECT_STREQ(all.getExtension(), "");
    EXPECT_EQ(all.getMimeType(), nullptr);
    EXPECT_EQ(&all, &CNewFileSelector::getAllFilesExtension());
}

TEST(CNewFileSelector, TheDefaultExtensionIsSetOnceAndNeverAddedTwice)
{
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    s->addFileExtension(CFileExtension("WAV", "wav"));
    s->addFileExtension(CFileExtension("Instrument", "qrv", "application/x-qrv", kQrvType));
    // Equal by MIME type to the one added: that entry becomes the default.
    s->setDefaultExtension(CFileExtension("Kiv", nullptr, "application/x-qrv"));
    ASSERT_NE(s->getDefaultExtension(), nullptr);
    EXPECT_STREQ(s->getDefaultExtension()->getExtension(), "qrv");
    EXPECT_EQ(s->getExtensions().size(), 2u);
    // A second call changes nothing.
    s->setDefaultExtension(CFileExtension("AIFF", "aif"));
    EXPECT_STREQ(s->getDefaultExtension()->getExtension(), "qrv");
    EXPECT_EQ(s->getExtensions().size(), 2u);
    s->forget();

    CNewFileSelector* t = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectSaveFile);
    t->setDefaultExtension(CFileExtension("Instrument", "qrv"));
    ASSERT_EQ(t->getExtensions().size(), 1u) << "a new default is added";
    EXPECT_EQ(t->getDefaultExtension(), &t->getExtensions().front());
    t->forget();
}

TEST(CNewFileSelector, SettersKeepCopiesAndNullClears)
{
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    std::string title = "Load";
    s->setTitle(title.c_str());
    title[0] = 'X';
    EXPECT_STREQ(s->getTitle(), "Load");
    s->setTitle(nullptr);
    EXPECT_EQ(s->getTitle(), nullptr);
    s->setInitialDirectory("/a");
    s->setInitialDirectory("/b");
    EXPECT_STREQ(s->getInitialDirectory(), "/b");
    s->forget();
}

struct ArgCase
{
    const char* what;
    CNewFileSelector::Style style;
    bool multiple;
    std::vector<std::string> expected;
};

TEST(ZenityFileSelector, ArgumentsForEachStyle)
{
    const ArgCase cases[] = {
        {"open",
         CNewFileSelector::kSelectFile,
         false,
         {"zenity", "--file-selection", "--title=Load \"it\" $HOME", "--filename=/my kits/",
          "--file-filter=Instrument | *.qrv *.QRV", "--file-filter=WAV | *.wav *.WAV",
          "--file-filter=All Files | *"}},
        {"open several",
         CNewFileSelector::kSelectFile,
         true,
         {"zenity", "--file-selection", "--title=Load \"it\" $HOME", "--multiple",
          "--separator=\n", "--filename=/my kits/", "--file-filter=Instrument | *.qrv *.QRV",
          "--file-filter=WAV | *.wav *.WAV", "--file-filter=All Files | *"}},
        {"save",
         CNewFileSelector::kSelectSaveFile,
         false,
         {"zenity", "--file-selection", "--title=Load \"it\" $HOME", "--save",
          "--confirm-overwrite", "--filename=/my kits/Kit 1.qrv",
          "--file-filter=Instrument | *.qrv *.QRV", "--file-filter=WAV | *.wav *.WAV",
          "--file-filter=All Files | *"}},
        {"folder",
         CNewFileSelector::kSelectDirectory,
         false,
         {"zenity", "--file-selection", "--title=Load \"it\" $HOME", "--directory",
          "--filename=/my kits/"}},
    };
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.what);
        ZenityFileSelector s(nullptr, c.style);
        s.setTitle("Load \"it\" $HOME");
        s.setInitialDirectory("/my kits");
        s.setDefaultSaveName("Kit 1.qrv");
        s.setAllowMultiFileSelection(c.multiple);
        s.addFileExtension(CFileExtension("WAV", "wav"));
        s.setDefaultExtension(CFileExtension("Instrument", "qrv"));
        s.addFileExtension(CFileExtension("By type only", nullptr, "audio/x-aiff"));
        EXPECT_EQ(s.zenityArguments(), c.expected);
    }
    // "All Files" added by the caller is offered once; a "|" cannot end a
    // filter's name early.
    ZenityFileSelector s(nullptr, CNewFileSelector::kSelectFile);
    s.addFileExtension(CNewFileSelector::getAllFilesExtension());
    s.addFileExtension(CFileExtension("Left | right", "l"));
    EXPECT_EQ(s.zenityArguments(),
              (std::vector<std::string>{"zenity", "--file-selection", "--file-filter=All Files | *",
                                        "--file-filter=Left / right | *.l *.L"}));
}

TEST(ZenityFileSelector, ParsesTheAnswerIntoWholePaths)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(ZenityFileSelector::parseAnswer("/a b/c|d.qrv\n", false), V{"/a b/c|d.qrv"});
    EXPECT_EQ(ZenityFileSelector::parseAnswer("/x\n/y z\n", true), (V{"/x", "/y z"}));
    EXPECT_EQ(ZenityFileSelector::parseAnswer("/ends with newline\n\n", false),
              V{"/ends with newline\n"});
    EXPECT_TRUE(ZenityFileSelector::parseAnswer("", false).empty());
    EXPECT_TRUE(ZenityFileSelector::parseAnswer("\n", true).empty());
}

TEST(ZenityFileSelector, WithoutADisplayOrZenityTheAnswerIsCancelWithOneLine)
{
    {
        ScopedEnv x("DISPLAY", nullptr);
        ScopedEnv w("WAYLAND_DISPLAY", nullptr);
        CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
        s->setTitle("Locate kick.wav");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s->runModal());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("Locate kick.wav"), std::string::npos) << err;
        EXPECT_NE(err.find("no display"), std::string::npos) << err;
        EXPECT_EQ(s->getNumSelectedFiles(), 0);
        EXPECT_EQ(s->getSelectedFile(0), nullptr);
        s->forget();
    }
    {
        ScopedEnv x("DISPLAY", ":99");
        ScopedEnv path("PATH", "/nonexistent");
        CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s->runModal());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("zenity not found"), std::string::npos) << err;
        s->forget();
    }
}

// Counts the turns of the modal loop.
class CountingLayer : public RecordingWindowLayer
{
public:
    void modalIdle() override { ++modalTurns; }
    int modalTurns = 0;
};

class FireOnTimer : public CControlListener
{
public:
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char*, int) override
    {
        if (action)
            action();
    }
    std::function<void()> action;
};

class EndLog : public CBaseObject
{
public:
    CMessageResult notify(CBaseObject* sender, const char* message) override
    {
        if (message == kSelectEndMessage) {
            auto* s = static_cast<CNewFileSelector*>(sender);
            ends.push_back(s->getNumSelectedFiles());
        }
        return kMessageNotified;
    }
    std::vector<int> ends;
};

// A stand-in zenity: it writes its arguments (each ended by a NUL byte),
// lists its open descriptors, prints the file "answer" as it stands and
// exits with the code in "code".
// With a "wait" file it first waits for "go" (about five seconds at most).
class StandInZenity : public WindowLayerTest
{
protected:
    StandInZenity() : display("DISPLAY", ":99")
    {
        setWindowLayer(&counting);
        const std::string d = folder.dir.string();
        folder.writeScript("zenity",
                           folder.recordArgs() + "ls /proc/$$/fd > '" + d + "/fds'\n" +
                               "if [ -e '" + d + "/wait' ]; then i=0; while [ ! -e '" + d +
                               "/go' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; fi\n" +
                               folder.printAnswer());
    }
    void answer(const std::string& bytes, int code) { folder.answer(bytes, code); }
    std::vector<std::string> args() const { return folder.args(); }

    CountingLayer counting;
    StandInFolder folder;
    ScopedEnv display;
};

TEST_F(StandInZenity, APathWithSpacesQuotesAndOtherBytesComesBackWhole)
{
    const std::string path = "/home/u/My \"Kits\" 'n' $(echo no)/Caf\xC3\xA9 \xFF\x01 kit.qrv";
    answer(path + "\n", 0);
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    const std::string title = "Load \xC3\xA9 `x` ; $PATH";
    s->setTitle(title.c_str());
    s->setInitialDirectory("/home/u/My \"Kits\"");
    s->setDefaultExtension(CFileExtension("Instrument", "qrv"));
    EXPECT_TRUE(s->runModal());
    ASSERT_EQ(s->getNumSelectedFiles(), 1);
    EXPECT_EQ(std::string(s->getSelectedFile(0)), path);
    EXPECT_EQ(s->getSelectedFile(1), nullptr);
    EXPECT_EQ(s->getSelectedFile(-1), nullptr);
    const auto got = args();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "--file-selection");
    EXPECT_EQ(got[1], "--title=" + title) << "reaches zenity without a shell";
    EXPECT_EQ(got[2], "--filename=/home/u/My \"Kits\"/");
    s->forget();
}

TEST_F(StandInZenity, ZenityGetsNoneOfTheHostsOtherFiles)
{
    answer("", 1);
    // A descriptor the host left open across programs it starts.
    const int held = fcntl(STDERR_FILENO, F_DUPFD, 57);
    ASSERT_GE(held, 57);
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    EXPECT_FALSE(s->runModal());
    s->forget();
    close(held);
    std::vector<int> fds;
    std::istringstream listed(folder.read("fds"));
    for (int fd; listed >> fd;)
        fds.push_back(fd);
    ASSERT_FALSE(fds.empty());
    EXPECT_EQ(std::count(fds.begin(), fds.end(), held), 0);
}

TEST_F(StandInZenity, SeveralFilesSaveAndFolderAnswers)
{
    struct Case
    {
        CNewFileSelector::Style style;
        bool multiple;
        std::string output;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {CNewFileSelector::kSelectFile, true, "/a b/1.wav\n/a b/2.wav\n", {"/a b/1.wav", "/a b/2.wav"}},
        {CNewFileSelector::kSelectSaveFile, false, "/kits/New kit.qrv\n", {"/kits/New kit.qrv"}},
        {CNewFileSelector::kSelectDirectory, false, "/kits/Drums\n", {"/kits/Drums"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        answer(c.output, 0);
        CNewFileSelector* s = CNewFileSelector::create(nullptr, c.style);
        s->setAllowMultiFileSelection(c.multiple);
        EXPECT_TRUE(s->runModal());
        ASSERT_EQ(s->getNumSelectedFiles(), static_cast<int>(c.paths.size()));
        for (int i = 0; i < s->getNumSelectedFiles(); ++i)
            EXPECT_EQ(s->getSelectedFile(i), c.paths[static_cast<std::size_t>(i)]);
        s->forget();
    }
}

TEST_F(StandInZenity, CancelOrAnEmptyAnswerGivesNoPath)
{
    struct Case
    {
        std::string output;
        int code;
    };
    // Cancelled; closed by the window manager or timed out; "OK" with nothing.
    const Case cases[] = {{"", 1}, {"/half/chosen.qrv\n", 1}, {"", 5}, {"", 0}, {"\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        answer(c.output, c.code);
        CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
        EXPECT_FALSE(s->runModal());
        EXPECT_EQ(s->getNumSelectedFiles(), 0);
        EXPECT_EQ(s->getSelectedFile(0), nullptr);
        s->forget();
    }
}

TEST_F(StandInZenity, TimersAndPaintingGoOnWhileItRunsAndATimerCanCancelIt)
{
    std::ofstream(folder.file("wait")) << "";
    answer("/late/answer.qrv\n", 0);
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    FireOnTimer fire;
    int fired = 0;
    // The manual clock moves only when a turn of the loop moves it.
    auto* timer = new CKIVGUITimer(&fire, 1, 1);
    timer->start();
    clock.advance(5);
    fire.action = [&] {
        clock.advance(1);
        if (++fired == 3)
            s->cancel();
    };
    EXPECT_FALSE(s->runModal()) << "cancelled from a timer inside the loop";
    EXPECT_GE(fired, 3);
    EXPECT_GE(counting.modalTurns, 3);
    EXPECT_EQ(s->getNumSelectedFiles(), 0);

    // Let it through: a timer writes the "go" file.
    fire.action = [&] {
        clock.advance(1);
        std::ofstream(folder.file("go")) << "go";
    };
    EXPECT_TRUE(s->runModal());
    EXPECT_STREQ(s->getSelectedFile(0), "/late/answer.qrv");
    timer->forget();
    s->forget();
}

TEST_F(StandInZenity, TheAsynchronousFormTellsItsDelegateAfterTheRun)
{
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    EXPECT_FALSE(s->run(nullptr));
    EXPECT_TRUE(args().empty()) << "nothing shown without a delegate";

    auto* delegate = new EndLog;
    answer("/chosen.qrv\n", 0);
    EXPECT_TRUE(s->run(delegate));
    answer("", 1);
    EXPECT_TRUE(s->run(delegate));
    EXPECT_EQ(delegate->ends, (std::vector<int>{1, 0})) << "told after a cancel too";
    EXPECT_EQ(delegate->getNbReference(), 1) << "the selector let go of it";
    delegate->forget();
    s->forget();
}

} // namespace
