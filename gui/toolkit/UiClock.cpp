/*
 * Time comes from the steady clock unless another clock is installed; the installed pointer is
 * borrowed and never deleted here, and each uiClock call looks it up afresh.
 */
#include "gui/toolkit/UiClock.h"

#include <chrono>

namespace KIVGUI {

std::uint64_t SteadyUiClock::nowMs() const
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
SteadyUiClock gSteadyClock;
IUiClock* gClock = nullptr;
} // namespace

void setUiClock(IUiClock* clock)
{
    gClock = clock;
}

IUiClock& uiClock()
{
    return gClock ? *gClock : gSteadyClock;
}

} // namespace KIVGUI
