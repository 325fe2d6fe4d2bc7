// Timers on the UI timer scheduler driven by the manual clock, and alerts
// through the scripted and the zenity alert services.
#include "gui/toolkit/toolkit_fixtures.h"
#include "gui/toolkit/stand_in.h"

#include "gui/toolkit/CGUIDialog.h"
#include "gui/toolkit/CKIVGUITimer.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>

namespace {

using namespace kivtest;
namespace fs = std::filesystem;

// Records the id of each notification in order, then runs the test's hook, so that a test can act
// from inside a running callback.
class TickListener : public CControlListener
{
public:
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char* message, int id) override
    {
        // Comparing two char pointers with EXPECT_EQ compares addresses, not characters, so an
        // equal string stored elsewhere would fail.
        EXPECT_EQ(message, kMsgTimer) << "the constant itself";
        // Recorded before the hook runs, so a notification nested inside the hook comes after this
        // one in the list.
        fired.push_back(id);
        if (onFire)
            onFire(id);
    }
    std::vector<int> fired;
    std::function<void(int)> onFire;
};

class Timers : public WindowLayerTest
{
protected:
    // The scheduler outlives a single test, so a timer left in it could later call a listener that
    // is gone. This body runs before the base class takes the manual clock away.
    ~Timers() override { EXPECT_EQ(UiTimerScheduler::instance().count(), 0u) << "timers left"; }
    // Nothing fires by itself: a test advances the clock, then calls this to run whatever has come
    // due.
    void service() { UiTimerScheduler::instance().service(); }
    TickListener listener;
};

TEST_F(Timers, FiresEveryPeriodWhileRunning)
{
    // The id is 19 and the period 20 ms; the id is what arrives in listener.fired.
    auto* timer = new CKIVGUITimer(&listener, 19, 20);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_FALSE(timer->stop()) << "not running";
    EXPECT_TRUE(timer->start());
    EXPECT_TRUE(timer->start()) << "already running";
    EXPECT_EQ(UiTimerScheduler::instance().count(), 1u) << "one timer for two starts";
    clock.advance(19);
    service();
    EXPECT_TRUE(listener.fired.empty());
    clock.advance(1);
    service();
    // A second pass at the same clock time finds nothing due, because the first has already moved
    // the timer on by a period.
    service();
    EXPECT_EQ(listener.fired, std::vector<int>{19}) << "once per due time";
    clock.advance(20);
    service();
    EXPECT_EQ(listener.fired.size(), 2u);
    // A long pause fires once, not once per missed period.
    clock.advance(1000);
    service();
    EXPECT_EQ(listener.fired.size(), 3u);
    // The clock starts at 1000, so the firings so far were at 1020, 1040 and 2040. The next is due
    // at 2060: 2059 is too early, and one more millisecond fires it.
    clock.advance(19);
    service();
    EXPECT_EQ(listener.fired.size(), 3u);
    clock.advance(1);
    service();
    EXPECT_EQ(listener.fired.size(), 4u);

    EXPECT_TRUE(timer->stop());
    clock.advance(100);
    service();
    EXPECT_EQ(listener.fired.size(), 4u);
    timer->forget();
}

TEST_F(Timers, SetFireTimeRestartsARunningTimer)
{
    auto* timer = new CKIVGUITimer(&listener, 1, 250);
    EXPECT_TRUE(timer->setFireTime(100)) << "stopped: stored";
    EXPECT_FALSE(timer->isRunning());
    timer->start();
    clock.advance(60);
    // Returns false and leaves the due time alone: 60 ms before plus 40 ms after make the 100 of
    // the first period. A restart here would have moved the firing to 160.
    EXPECT_FALSE(timer->setFireTime(100)) << "the same period";
    clock.advance(40);
    service();
    EXPECT_EQ(listener.fired.size(), 1u) << "left untouched";

    clock.advance(50);
    // Called 50 ms into a period of 100. The old schedule would fire in 50 ms, the new one fires
    // 80 ms from now, so silence after 79 ms proves the restart.
    EXPECT_TRUE(timer->setFireTime(80));
    EXPECT_TRUE(timer->isRunning());
    clock.advance(79);
    service();
    EXPECT_EQ(listener.fired.size(), 1u) << "first firing one new period later";
    clock.advance(1);
    service();
    EXPECT_EQ(listener.fired.size(), 2u);
    timer->forget(); // the destructor stops it
}

TEST_F(Timers, DeletingOrStoppingATimerInsideItsOwnCallback)
{
    auto* selfDeleting = new CKIVGUITimer(&listener, 1, 10);
    auto* stopping = new CKIVGUITimer(&listener, 2, 10);
    auto* restarting = new CKIVGUITimer(&listener, 3, 10);
    auto* victim = new CKIVGUITimer(&listener, 4, 10);
    // All four come due in one pass and fire in the order they were started. Timer 1 is deleted
    // during its own notification, 2 stops itself, 3 stops and starts again, and 4 is deleted by 3
    // before its turn.
    listener.onFire = [&](int id) {
        if (id == 1)
            selfDeleting->forget();
        if (id == 2)
            stopping->stop();
        if (id == 3) {
            restarting->stop();
            restarting->start();
        }
        if (id == 3 && victim) {
            victim->forget(); // deletes a timer due in the same pass
            // Timer 3 fires again in the second pass; the null keeps it from releasing the victim
            // twice.
            victim = nullptr;
        }
    };
    for (auto* t : {selfDeleting, stopping, restarting, victim})
        t->start();
    clock.advance(10);
    service();
    // No 4, since it was deleted before its turn, and a single 3, since the restarted timer is due
    // one period later and not in the same pass.
    EXPECT_EQ(listener.fired, (std::vector<int>{1, 2, 3}));
    listener.fired.clear();
    clock.advance(10);
    service();
    EXPECT_EQ(listener.fired, std::vector<int>{3});
    // Only these two are left to release; the other two were deleted in the callbacks.
    restarting->forget();
    stopping->forget();
}

TEST_F(Timers, AModalLoopInsideANotificationDoesNotRefireTheSameTimer)
{
    auto* outer = new CKIVGUITimer(&listener, 1, 10);
    auto* other = new CKIVGUITimer(&listener, 2, 15);
    listener.onFire = [&](int id) {
        if (id == 1) {
            // As an alert shown from a timer would: time passes, the loop
            // services the timers.
            clock.advance(20);
            // Timer 1 fired at 10 ms and the clock now stands at 30, so both timers are past due.
            // The nested pass fires 2, due at 15, but skips 1, whose notification is still
            // running; firing it would enter this hook again without end.
            service();
        }
    };
    outer->start();
    other->start();
    clock.advance(10);
    service();
    EXPECT_EQ(listener.fired, (std::vector<int>{1, 2}));
    outer->forget();
    other->forget();
}

TEST_F(Timers, TheFramesIdleServicesTimersAndAListenerlessTimerIsSilent)
{
    auto* frame = new CFrame(CRect(0, 0, 10, 10), &parentWindow, nullptr);
    auto* timer = new CKIVGUITimer(&listener, 5, 100);
    auto* silent = new CKIVGUITimer(nullptr, 6, 100);
    timer->start();
    silent->start();
    clock.advance(100);
    // The frame's idle call alone services the scheduler here; the test does not call service().
    frame->idle();
    EXPECT_EQ(listener.fired, std::vector<int>{5});
    // Both timers had the same period and have just fired, so the wait is a full 100 ms again.
    // With no timer left the answer is -1, as checked below.
    EXPECT_EQ(UiTimerScheduler::instance().msUntilNextDue(), 100);
    timer->forget();
    silent->forget();
    EXPECT_EQ(UiTimerScheduler::instance().msUntilNextDue(), -1);
    frame->forget();
}

// A host may close an editor on another thread than the one that opened
// it: its timers, stopped or deleted there, leave the scheduler of the
// thread they were started on, whose next idle finds nothing of them.
class CrossThread : public Timers
{
};

TEST_F(CrossThread, TimersStoppedOrDeletedOnAnotherThreadLeaveTheSchedulerTheyStartedOn)
{
    auto* stopped = new CKIVGUITimer(&listener, 7, 20);
    auto* deleted = new CKIVGUITimer(&listener, 8, 20);
    stopped->start();
    deleted->start();
    ASSERT_EQ(UiTimerScheduler::instance().count(), 2u);
    // Joined at once, so the two threads never touch the timers or the listener at the same time.
    std::thread([&] {
        EXPECT_TRUE(stopped->stop());
        deleted->forget();
        // instance() gives each thread its own scheduler, so the count of the starting thread has
        // to be checked after the join.
        EXPECT_EQ(UiTimerScheduler::instance().count(), 0u) << "that thread's own";
    }).join();
    EXPECT_EQ(UiTimerScheduler::instance().count(), 0u);
    // Two full periods pass, enough for either timer to fire if it were still scheduled.
    clock.advance(40);
    service();
    EXPECT_TRUE(listener.fired.empty());
    stopped->forget();
}

// The scheduling state of a thread of this process, as the kernel reports
// it: 'R' running, 'S' asleep (waiting on a lock or a condition), ...
char threadState(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The thread name stands in parentheses and may hold spaces or a ')' itself, so the last ')'
    // is taken. In "12 (a) b) S 1" the state is two characters after it.
    const std::size_t name = line.rfind(')');
    // An unreadable file leaves the line empty and gives '?', which matches no state a caller
    // waits for.
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}

// A timer stopped on another thread while its notification runs on the
// thread it was started on: the stop returns only once the notification has.
// The notification runs on until the stopping thread has either come back
// (too early) or fallen asleep inside the stop, waiting for it.
TEST_F(CrossThread, StoppingATimerOnAnotherThreadWaitsUntilItsRunningNotificationHasReturned)
{
    auto* timer = new CKIVGUITimer(&listener, 9, 20);
    ASSERT_TRUE(timer->start());
    // Holds the stopping thread back until the notification runs; a stop before that would find
    // nothing to wait for.
    std::latch notifying(1);
    std::atomic<pid_t> stopper{0};
    // Needed beside the thread state, because the stopping thread also sleeps while it waits on
    // the latch, and that sleep must not count as waiting inside stop().
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopReturned{false};
    // Starts as true, so the test also fails if the notification never runs.
    bool returnedWhileNotifying = true;
    listener.onFire = [&](int) {
        notifying.count_down();
        // Ends on either outcome: stop() has come back too early, or its thread is asleep inside
        // it. Without the second condition a correct stop() would deadlock with this loop.
        while (!stopReturned.load() && !(stopping.load() && threadState(stopper.load()) == 'S'))
            std::this_thread::yield();
        returnedWhileNotifying = stopReturned.load();
    };
    std::thread other([&] {
        // The kernel's thread id is what /proc/self/task is indexed by; it has to be stored before
        // stopping is set, as the loop above reads it after that.
        stopper.store(static_cast<pid_t>(syscall(SYS_gettid)));
        notifying.wait();
        stopping.store(true);
        EXPECT_TRUE(timer->stop());
        stopReturned.store(true);
    });
    clock.advance(20);
    service(); // the notification runs here
    // The timer is checked and released only after the join, when the other thread no longer uses
    // it.
    other.join();
    EXPECT_FALSE(returnedWhileNotifying) << "the stop returned while the notification ran";
    EXPECT_EQ(listener.fired, std::vector<int>{9});
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(UiTimerScheduler::instance().count(), 0u);
    clock.advance(40);
    service();
    EXPECT_EQ(listener.fired, std::vector<int>{9}) << "stopped for good";
    timer->forget();
}

// ---------------------------------------------------------------------------
// Alerts

class Alerts : public ::testing::Test
{
protected:
    Alerts() { setAlertService(&script); }
    // Takes the service out before script is destroyed, so no pointer to a dead object stays
    // installed.
    ~Alerts() override { setAlertService(nullptr); }
    ScriptedAlertService script;
};

TEST_F(Alerts, FlagsChooseTheButtons)
{
    // Bit 1 of the flags shows OK and bit 2 shows Cancel, so 3 shows both; with 0 the alert is
    // still shown, without either button.
    struct Case
    {
        int flags;
        bool ok;
        bool cancel;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true},
                         Case{3, true, true}}) {
        SCOPED_TRACE(c.flags);
        script.shown.clear();
        // Each alert uses up one answer, so the list is filled again for every round.
        script.answers = {true};
        CGUIDialog dlg;
        dlg.flags = c.flags;
        dlg.title = "THE Kiv";
        dlg.message = "Save changes?";
        EXPECT_TRUE(dlg.DisplayDlg());
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].showOK, c.ok);
        EXPECT_EQ(script.shown[0].showCancel, c.cancel);
        EXPECT_EQ(script.shown[0].title, "THE Kiv");
    }
    CGUIDialog cancelled;
    cancelled.flags = 3;
    // Percent signs must reach the service unchanged, which shows that the message is not used as
    // a format string.
    cancelled.message = "100% sure? %s %d";
    script.answers = {false};
    EXPECT_FALSE(cancelled.DisplayDlg());
    EXPECT_EQ(script.shown.back().message, "100% sure? %s %d");
    // The single answer went to the call before, so the list is empty now.
    EXPECT_FALSE(cancelled.DisplayDlg()) << "no scripted answer: Cancel";
}

TEST(ZenityAlert, ArgumentsShowTheMessageLiterally)
{
    const auto both = ZenityAlertService::arguments("T", "50% <b>off</b>", true, true);
    EXPECT_EQ(both, (std::vector<std::string>{"zenity", "--question", "--ok-label=OK",
                                              "--cancel-label=Cancel", "--no-markup", "--no-wrap",
                                              "--title=T", "--text=50% <b>off</b>"}));
    // Without a Cancel button there is nothing to ask, so the mode after the program name changes
    // from --question to --info.
    const auto okOnly = ZenityAlertService::arguments("T", "m", true, false);
    EXPECT_EQ(okOnly[1], "--info");
}

TEST(ZenityAlert, WithoutADisplayTheAnswerIsCancel)
{
    // Both variables are taken away, as a display can be offered through X11 or Wayland.
    ScopedEnv x("DISPLAY", nullptr);
    ScopedEnv w("WAYLAND_DISPLAY", nullptr);
    ZenityAlertService zenity;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(zenity.showAlert("Missing file", "kick.wav was not found", true, true));
    // With no window to show it, the alert's title and text go to stderr, so the message is not
    // lost.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Missing file: kick.wav was not found"), std::string::npos) << err;
    EXPECT_NE(err.find("no display"), std::string::npos);
}

class FakeZenity : public WindowLayerTest
{
protected:
    FakeZenity() : display("DISPLAY", ":99") {}
    // A stand-in that writes its arguments, waits for the "go" file (at
    // most about five seconds), then exits with code.
    void writeScript(int code)
    {
        // Puts each argument on a line of its own, so a test can look for a whole argument with
        // its line end.
        folder.writeScript("zenity",
                           "for a in \"$@\"; do echo \"$a\"; done > '" + folder.file("args").string() + "'\n" +
                               "i=0; while [ ! -e '" + folder.file("go").string() + "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n" +
                               "exit " + std::to_string(code) + "\n");
    }

    StandInFolder folder;
    // Refers into folder, so folder must be declared, and thereby constructed, before it.
    const fs::path& dir = folder.dir;
    ScopedEnv display;
};

TEST_F(FakeZenity, TheAnswerIsTheExitCodeAndTimersRunDuringTheModalLoop)
{
    writeScript(0);
    // The stand-in only returns once a timer has fired inside the modal loop.
    struct Go : CControlListener
    {
        fs::path file;
        void valueChanged(CControl*) override {}
        void OnTimerNotify(const char*, int) override { std::ofstream{file} << "go"; }
    } go;
    go.file = dir / "go";
    auto* timer = new CKIVGUITimer(&go, 1, 10);
    timer->start();
    // The timer is already due when the alert opens; the manual clock then stands still, so the
    // first pass inside the modal loop fires it.
    clock.advance(10);
    ZenityAlertService zenity;
    EXPECT_TRUE(zenity.showAlert("Title", "50% <i>done</i>", true, true));
    // The script also exits with 0 once its wait runs out, so the answer alone proves nothing
    // about the timer; this file does.
    EXPECT_TRUE(fs::exists(dir / "go"));
    std::ifstream args(dir / "args");
    std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("--text=50% <i>done</i>\n"), std::string::npos) << all;
    timer->forget();

    // The "go" file is still there, so this run exits at once without a timer; exit code 1 reads
    // as Cancel.
    writeScript(1);
    EXPECT_FALSE(zenity.showAlert("Title", "Cancelled", true, true));
}

} // namespace
