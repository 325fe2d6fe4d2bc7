// The clock of the UI thread: monotonic milliseconds. Timers and the frame's
// ticks read it; tests install a manual clock.
//
// UI thread only.
#pragma once

#include <cstdint>

namespace KIVGUI {

class IUiClock
{
public:
    virtual ~IUiClock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual std::uint64_t nowMs() const = 0;
};

// The steady clock of the process.
class SteadyUiClock : public IUiClock
{
public:
    std::uint64_t nowMs() const override;
};

class ManualUiClock : public IUiClock
{
public:
    explicit ManualUiClock(std::uint64_t start = 0) : now(start) {}
    std::uint64_t nowMs() const override { return now; }
    void advance(std::uint64_t ms) { now += ms; }
    void set(std::uint64_t ms) { now = ms; }

private:
    std::uint64_t now;
};

// The clock in use; null restores the steady clock. The caller keeps the
// clock alive while it is installed.
void setUiClock(IUiClock* clock);
IUiClock& uiClock();

} // namespace KIVGUI
