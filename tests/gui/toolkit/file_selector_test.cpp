// The file selector: file types and the default one, the chosen paths, the
// arguments zenity gets, and runs against a stand-in zenity on PATH (paths
// with spaces, quotes and bytes that are not ASCII come back whole; Cancel
// gives no path; timers and painting go on while it runs; beside a frame's
// window the run returns at once and its delegate is told at the frame's
// idle; a closing frame or a destroyed selector ends the chooser).
#include "gui/toolkit/toolkit_fixtures.h"
#include "gui/toolkit/stand_in.h"

#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/CNewFileSelector.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <thread>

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
            if (s->getSelectedFile(0))
                paths.push_back(s->getSelectedFile(0));
            threads.push_back(std::this_thread::get_id());
        }
        return kMessageNotified;
    }
    std::vector<int> ends;          // the number of paths, at each end
    std::vector<std::string> paths; // the first path, at each end that had one
    std::vector<std::thread::id> threads;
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

TEST_F(StandInZenity, WithoutAWindowTheDelegateFormRunsModallyAndTellsItsDelegate)
{
    CNewFileSelector* s = CNewFileSelector::create(nullptr, CNewFileSelector::kSelectFile);
    EXPECT_FALSE(s->run(nullptr));
    EXPECT_TRUE(args().empty()) << "nothing shown without a delegate";

    auto* delegate = new EndLog;
    answer("/chosen.qrv\n", 0);
    EXPECT_TRUE(s->run(delegate));
    EXPECT_EQ(delegate->ends, (std::vector<int>{1})) << "told before the run returned";
    answer("", 1);
    EXPECT_FALSE(s->run(delegate)) << "cancelled";
    EXPECT_EQ(delegate->ends, (std::vector<int>{1, 0})) << "told after a cancel too";
    EXPECT_EQ(delegate->getNbReference(), 1) << "the selector let go of it";
    delegate->forget();
    s->forget();

    // A frame that has no window yet: modal as well.
    auto* windowless = new CFrame(CRect(0, 0, 10, 10), nullptr, nullptr);
    CNewFileSelector* t = CNewFileSelector::create(windowless, CNewFileSelector::kSelectFile);
    auto* other = new EndLog;
    answer("/second.qrv\n", 0);
    EXPECT_TRUE(t->run(other));
    EXPECT_EQ(other->paths, (std::vector<std::string>{"/second.qrv"}));
    other->forget();
    t->forget();
    windowless->forget();
}

// A selector that says when it is deleted.
class WatchedSelector : public ZenityFileSelector
{
public:
    WatchedSelector(CFrame* frame, bool* deleted)
        : ZenityFileSelector(frame, kSelectFile), gone(deleted)
    {
    }
    ~WatchedSelector() override { *gone = true; }

private:
    bool* gone;
};

// A frame with its window, and a stand-in zenity that holds its answer
// until the test lets it go: it writes its process id into the fifo
// "started", waits for a line from the fifo "go" (a minute at most, so that
// a run that wrongly waits for it fails instead of hanging), then prints the
// file "answer" and exits with the code in "code". The test keeps both
// fifos open at both ends, so neither side ever waits to open one.
class BesideTheWindow : public StandInZenity
{
protected:
    BesideTheWindow()
    {
        const std::string d = folder.dir.string();
        mkfifo((d + "/started").c_str(), 0600);
        mkfifo((d + "/go").c_str(), 0600);
        startedFd = open((d + "/started").c_str(), O_RDWR | O_CLOEXEC);
        goFd = open((d + "/go").c_str(), O_RDWR | O_CLOEXEC);
        folder.writeScript("zenity",
                           folder.recordArgs() + "echo $$ > '" + d + "/started'\n" +
                               "read -t 60 line < '" + d + "/go'\n" + folder.printAnswer(),
                           "/bin/bash");
        frame = new CFrame(CRect(0, 0, 200, 100), &parentWindow, nullptr);
    }
    ~BesideTheWindow() override
    {
        if (frame)
            frame->forget();
        close(startedFd);
        close(goFd);
    }

    // The process id of the stand-in once it runs (0 when it has not
    // started within a generous bound).
    pid_t started() const
    {
        std::string line;
        pollfd p{startedFd, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1) {
            char c[32];
            const ssize_t n = read(startedFd, c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, static_cast<std::size_t>(n));
        }
        return static_cast<pid_t>(std::atol(line.c_str()));
    }
    // Lets the stand-in answer.
    void letGo() const { ASSERT_EQ(write(goFd, "go\n", 3), 3); }
    // Waits until the stand-in has ended, leaving it for the selector to reap.
    static void waitForEnd(pid_t pid)
    {
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    }
    // Gone and reaped: no zombie left behind.
    static bool reaped(pid_t pid)
    {
        return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD &&
               ::kill(pid, 0) == -1 && errno == ESRCH;
    }
    // One turn of the frame's idle, one watch period later.
    void idle()
    {
        clock.advance(50);
        frame->idle();
    }

    CFrame* frame = nullptr;
    int startedFd = -1;
    int goFd = -1;
};

TEST_F(BesideTheWindow, RunAnswersAtOnceAndTheDelegateIsToldTheFileAtTheFramesIdle)
{
    answer("/kits/Chosen kit.qrv\n", 0);
    bool gone = false;
    auto* s = new WatchedSelector(frame, &gone);
    auto* delegate = new EndLog;
    EXPECT_TRUE(s->run(delegate));
    const pid_t pid = started(); // the chooser is open and holds its answer
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(delegate->ends.empty());
    EXPECT_FALSE(s->run(delegate)) << "one chooser at a time";
    s->forget(); // the caller's reference: the selector keeps itself while the chooser runs
    for (int i = 0; i < 3; ++i)
        idle();
    EXPECT_TRUE(delegate->ends.empty()) << "told only when the chooser ends";
    EXPECT_FALSE(gone);

    letGo();
    waitForEnd(pid);
    idle();
    EXPECT_EQ(delegate->ends, (std::vector<int>{1}));
    EXPECT_EQ(delegate->paths, (std::vector<std::string>{"/kits/Chosen kit.qrv"}));
    ASSERT_EQ(delegate->threads.size(), 1u);
    EXPECT_EQ(delegate->threads[0], std::this_thread::get_id()) << "told on the UI thread";
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(gone) << "the selector went when the chooser ended";
    EXPECT_EQ(delegate->getNbReference(), 1) << "and let go of its delegate";
    EXPECT_EQ(UiTimerScheduler::instance().count(), 0u) << "its watch stopped";
    idle();
    EXPECT_EQ(delegate->ends.size(), 1u) << "told once";
    delegate->forget();
}

TEST_F(BesideTheWindow, AnUnansweredChooserTellsTheDelegateAtTheNextIdleWithNoPath)
{
    struct Case
    {
        const char* what;
        const char* path;    // PATH while it runs
        const char* display; // DISPLAY while it runs
        bool starts;         // the stand-in runs (and is cancelled)
        const char* logged;  // the line on standard error, or null
    };
    const std::string standIn = folder.dir.string() + ":/usr/bin:/bin";
    const Case cases[] = {
        {"cancelled", standIn.c_str(), ":99", true, nullptr},
        {"zenity not found", "/nonexistent", ":99", false, "zenity not found"},
        {"no display", standIn.c_str(), nullptr, false, "no display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answer("/not/this.qrv\n", 0);
        ScopedEnv path("PATH", c.path);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        CNewFileSelector* s = CNewFileSelector::create(frame, CNewFileSelector::kSelectFile);
        s->setTitle("Locate kick.wav");
        auto* delegate = new EndLog;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(s->run(delegate));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(delegate->ends.empty()) << "never told inside run";
        pid_t pid = 0;
        if (c.starts) {
            pid = started();
            ASSERT_GT(pid, 0);
            s->cancel();
            waitForEnd(pid);
        }
        s->forget();
        idle();
        EXPECT_EQ(delegate->ends, (std::vector<int>{0}));
        if (c.logged) {
            EXPECT_NE(err.find(c.logged), std::string::npos) << err;
            EXPECT_NE(err.find("Locate kick.wav"), std::string::npos) << err;
        } else {
            EXPECT_TRUE(err.empty()) << err;
        }
        if (pid > 0) {
            EXPECT_TRUE(reaped(pid));
        }
        EXPECT_EQ(delegate->getNbReference(), 1);
        EXPECT_EQ(UiTimerScheduler::instance().count(), 0u);
        delegate->forget();
    }
}

TEST_F(BesideTheWindow, AClosingFrameOrADestroyedSelectorEndsTheChooserAndTellsNobody)
{
    struct Case
    {
        const char* what;
        bool callerKeepsIt; // else the caller has forgotten it after run
        std::function<void(CFrame*&, WatchedSelector*)> end;
    };
    const Case cases[] = {
        {"the frame closes", false,
         [](CFrame*& f, WatchedSelector*) {
             f->forget();
             f = nullptr;
         }},
        {"the selector is destroyed", true, [](CFrame*&, WatchedSelector* s) { delete s; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!frame)
            frame = new CFrame(CRect(0, 0, 200, 100), &parentWindow, nullptr);
        answer("/never/told.qrv\n", 0);
        bool gone = false;
        auto* s = new WatchedSelector(frame, &gone);
        auto* delegate = new EndLog;
        EXPECT_TRUE(s->run(delegate));
        const pid_t pid = started();
        ASSERT_GT(pid, 0);
        if (!c.callerKeepsIt)
            s->forget();
        c.end(frame, s);
        EXPECT_TRUE(gone);
        EXPECT_TRUE(reaped(pid)) << "killed and reaped at once";
        EXPECT_EQ(delegate->getNbReference(), 1) << "let go of";
        EXPECT_EQ(UiTimerScheduler::instance().count(), 0u) << "no watch left";
        // Later idles, of this frame or of another on the thread, tell nobody.
        letGo();
        clock.advance(1000);
        if (frame)
            frame->idle();
        UiTimerScheduler::instance().service();
        EXPECT_TRUE(delegate->ends.empty());
        delegate->forget();
    }
}

} // namespace
