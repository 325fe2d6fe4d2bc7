// Repeating timers on the UI thread. UiTimerScheduler keeps the due times on
// the monotonic UI clock; the frame's idle and every modal loop service it,
// so timers fire only on the UI thread, between other UI work.
//
// Each UI thread has a scheduler of its own, and a timer fires on the thread
// that started it. A host may close an editor on another thread than the one
// that opened it: stopping (or deleting) a timer there takes it out of the
// scheduler it was started on, waiting for a notification of it that runs
// on that thread to end, so that nothing is left for that thread's next idle.
//
// UI threads; stop() and the destructor from any thread.
#pragma once

#include "gui/toolkit/CBaseObject.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KIVGUI {

class CControlListener;
class CKIVGUITimer;

// The message of every timer notification, compared by pointer.
extern const char* const kMsgTimer;

class UiTimerScheduler
{
public:
    using Id = std::uint64_t;

    // The calling UI thread's scheduler (shared: a timer started on it
    // keeps it as long as the timer lives).
    static UiTimerScheduler& instance();
    static std::shared_ptr<UiTimerScheduler> current();

    // Owner thread: a repeating timer first due one period from now; never
    // returns 0.
    Id add(CKIVGUITimer* timer, std::uint64_t periodMs);
    // Any thread. On another thread than the owner, waits while the timer's
    // notification runs on the owner.
    void remove(Id id);
    // Owner thread: fires every timer that is due, each at most once. A
    // timer may be stopped, restarted or deleted inside its own
    // notification.
    void service();
    // Milliseconds until the next timer is due (0 when one is due now), or
    // -1 when none runs.
    long long msUntilNextDue() const;
    std::size_t count() const;

private:
    struct Entry
    {
        Id id;
        CKIVGUITimer* timer;
        std::uint64_t period;
        std::uint64_t due;
        bool firing;
    };
    Entry* find(Id id);

    mutable std::mutex lock; // entries and nextId: the owner and a closing thread
    std::condition_variable fired;
    std::thread::id owner = std::this_thread::get_id();
    std::vector<Entry> entries;
    Id nextId = 1;
};

class CKIVGUITimer : public CBaseObject
{
public:
    // Stopped until start().
    CKIVGUITimer(CControlListener* listener, int timerID, int fireTimeMs = 100);
    ~CKIVGUITimer() override;

    // True when running afterwards (also when it already was).
    virtual bool start();
    // False when it was not running.
    virtual bool stop();
    // False when ms is the current period; a running timer restarts with the
    // new period (first firing one new period later).
    virtual bool setFireTime(int ms);

    int getFireTime() const { return fireTime; }
    int getTimerID() const { return timerID; }
    bool isRunning() const { return platformTimer != 0; }
    void setListener(CControlListener* l) { listener = l; }

    // Called by the scheduler: tells the listener "timer fired".
    void fire();

private:
    int fireTime;
    CControlListener* listener;
    int timerID;
    UiTimerScheduler::Id platformTimer = 0;
    std::shared_ptr<UiTimerScheduler> scheduler; // the one it was started on
};

} // namespace KIVGUI
