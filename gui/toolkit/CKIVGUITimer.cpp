#include "gui/toolkit/CKIVGUITimer.h"

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/UiClock.h"

#include <algorithm>

namespace KIVGUI {

const char* const kMsgTimer = "timer fired";

UiTimerScheduler& UiTimerScheduler::instance()
{
    // One per UI thread: each thread's idle fires the timers started on it.
    thread_local UiTimerScheduler scheduler;
    return scheduler;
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
    const std::uint64_t period = std::max<std::uint64_t>(1, periodMs);
    const Id id = nextId++;
    entries.push_back(Entry{id, timer, period, uiClock().nowMs() + period, false});
    return id;
}

void UiTimerScheduler::remove(Id id)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const Entry& e) { return e.id == id; }),
                  entries.end());
}

void UiTimerScheduler::service()
{
    const std::uint64_t now = uiClock().nowMs();
    std::vector<Id> due;
    for (const auto& e : entries)
        if (!e.firing && e.due <= now)
            due.push_back(e.id);
    for (Id id : due) {
        Entry* e = find(id);
        if (!e || e->firing)
            continue; // stopped or deleted by an earlier notification
        // Missed periods are skipped, as a run-loop timer skips them.
        const std::uint64_t missed = (now - e->due) / e->period + 1;
        e->due += missed * e->period;
        e->firing = true;
        CKIVGUITimer* timer = e->timer;
        timer->fire(); // may stop, restart or delete the timer
        if (Entry* again = find(id))
            again->firing = false;
    }
}

long long UiTimerScheduler::msUntilNextDue() const
{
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
    stop();
}

bool CKIVGUITimer::start()
{
    if (platformTimer)
        return true;
    platformTimer = UiTimerScheduler::instance().add(
        this, static_cast<std::uint64_t>(std::max(1, fireTime)));
    return platformTimer != 0;
}

bool CKIVGUITimer::stop()
{
    if (!platformTimer)
        return false;
    UiTimerScheduler::instance().remove(platformTimer);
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
