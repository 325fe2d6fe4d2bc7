/*
 * Keeps a list of repeating timers per UI thread and fires those that are due when that thread
 * calls service. A CKIVGUITimer registers itself on start, holds on to that scheduler, and takes
 * itself out on stop or destruction. The lock guards the list but is released while a listener
 * runs; the entry's firing flag stands in for it, and a remove from another thread waits on that
 * flag.
 */
#include "gui/toolkit/CKIVGUITimer.h"

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/UiClock.h"

#include <algorithm>

namespace KIVGUI {

const char* const kMsgTimer = "timer fired";

std::shared_ptr<UiTimerScheduler> UiTimerScheduler::current()
{
    // One per UI thread: each thread's idle fires the timers started on it.
    thread_local std::shared_ptr<UiTimerScheduler> scheduler = std::make_shared<UiTimerScheduler>();
    return scheduler;
}

UiTimerScheduler& UiTimerScheduler::instance()
{
    return *current();
}

UiTimerScheduler::Entry* UiTimerScheduler::find(Id id)
{
    for (auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

UiTimerScheduler::Id UiTimerScheduler::add(CKIVGUITimer* timer, std::uint64_t periodMs)
{
    // At least 1, because service divides by the period.
    const std::uint64_t period = std::max<std::uint64_t>(1, periodMs);
    std::lock_guard<std::mutex> hold(lock);
    const Id id = nextId++;
    entries.push_back(Entry{id, timer, period, uiClock().nowMs() + period, false});
    return id;
}

void UiTimerScheduler::remove(Id id)
{
    std::unique_lock<std::mutex> hold(lock);
    // A timer deleted inside its own notification is removed at once; from
    // another thread, once the notification is over.
    if (std::this_thread::get_id() != owner)
        fired.wait(hold, [&] {
            const Entry* e = find(id);
            return !e || !e->firing;
        });
    // Erasing an id that is already gone does nothing.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

void UiTimerScheduler::service()
{
    // Ids are collected rather than pointers, since a notification may add or remove entries and
    // move the vector's storage.
    const std::uint64_t now = uiClock().nowMs();
    std::vector<Id> due;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& e : entries)
            if (!e.firing && e.due <= now)
                due.push_back(e.id);
    }
    for (Id id : due) {
        CKIVGUITimer* timer = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            Entry* e = find(id);
            if (!e || e->firing)
                continue; // stopped or deleted by an earlier notification
            // Missed periods are skipped, as a run-loop timer skips them.
            const std::uint64_t missed = (now - e->due) / e->period + 1;
            // Keeps the original rhythm: with a period of 100, due at 1000 and now 1250, three
            // periods are added and the next firing is at 1300.
            e->due += missed * e->period;
            e->firing = true;
            timer = e->timer;
        }
        // Called without the lock, because the listener may call add or remove, which take it.
        timer->fire(); // may stop, restart or delete the timer
        {
            std::lock_guard<std::mutex> hold(lock);
            // Looked up again, as the entry may have been removed or moved during the
            // notification.
            if (Entry* again = find(id))
                again->firing = false;
        }
        fired.notify_all();
    }
}

std::size_t UiTimerScheduler::count() const
{
    std::lock_guard<std::mutex> hold(lock);
    return entries.size();
}

long long UiTimerScheduler::msUntilNextDue() const
{
    std::lock_guard<std::mutex> hold(lock);
    if (entries.empty())
        return -1;
    const std::uint64_t now = uiClock().nowMs();
    std::uint64_t next = entries.front().due;
    for (const auto& e : entries)
        next = std::min(next, e.due);
    return next <= now ? 0 : static_cast<long long>(next - now);
}

CKIVGUITimer::CKIVGUITimer(CControlListener* l, int id, int fireTimeMs)
    : fireTime(fireTimeMs), listener(l), timerID(id)
{
}

CKIVGUITimer::~CKIVGUITimer()
{
    // The scheduler stores a bare pointer to this timer, so the entry must go before the object
    // does.
    stop();
}

bool CKIVGUITimer::start()
{
    if (platformTimer)
        return true;
    scheduler = UiTimerScheduler::current();
    platformTimer = scheduler->add(this, static_cast<std::uint64_t>(std::max(1, fireTime)));
    return platformTimer != 0;
}

bool CKIVGUITimer::stop()
{
    if (!platformTimer)
        return false;
    // Removal may wait for a notification on the owner thread; the scheduler is let go only
    // afterwards.
    scheduler->remove(platformTimer);
    scheduler.reset();
    platformTimer = 0;
    return true;
}

bool CKIVGUITimer::setFireTime(int ms)
{
    if (ms == fireTime)
        return false;
    const bool wasRunning = stop();
    fireTime = ms;
    return wasRunning ? start() : true;
}

void CKIVGUITimer::fire()
{
    // Nothing of this object is touched after the notification: the
    // listener may delete the timer.
    if (CControlListener* l = listener)
        l->OnTimerNotify(kMsgTimer, timerID);
}

} // namespace KIVGUI
