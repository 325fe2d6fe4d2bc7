// Repeating timers on the UI thread. UiTimerScheduler keeps the due times on
// the monotonic UI clock; the frame's idle and every modal loop service it,
// so timers fire only on the UI thread, between other UI work.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"

#include <cstdint>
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

    // The calling UI thread's scheduler.
    static UiTimerScheduler& instance();

    // A repeating timer first due one period from now; never returns 0.
    Id add(CKIVGUITimer* timer, std::uint64_t periodMs);
    void remove(Id id);
    // Fires every timer that is due, each at most once. A timer may be
    // stopped, restarted or deleted inside its own notification.
    void service();
    // Milliseconds until the next timer is due (0 when one is due now), or
    // -1 when none runs.
    long long msUntilNextDue() const;
    std::size_t count() const { return entries.size(); }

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
};

} // namespace KIVGUI
