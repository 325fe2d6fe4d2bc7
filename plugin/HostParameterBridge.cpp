/*
 * Carries parameter values between threads as lone atomics plus three bit masks. Set stores a
 * value once and raises its bit in each mask; TakePending and TakeForEditor empty one mask each,
 * so neither take hides a value from the other. The third mask outlives both takes: ShowSelection
 * consults it to choose which values to keep and which to read from the first zone. Get works from
 * the stored values and never touches a zone.
 */
#include "plugin/HostParameterBridge.h"

#include "engine/model/Zone.h"

namespace {

bool Accepted(int index, float value)
{
    // A NaN fails both comparisons, so it needs no test of its own.
    return index >= 0 && index < kiv::kNumHostParameters && value >= 0.0f && value <= 1.0f;
}

} // namespace

bool HostParameterBridge::Set(int index, float value)
{
    if (!Accepted(index, value))
        return false;
    values_[std::size_t(index)].store(value, std::memory_order_relaxed);
    const uint32_t bit = 1u << index;
    pending_.fetch_or(bit, std::memory_order_release);
    editorPending_.fetch_or(bit, std::memory_order_release);
    setForSelection_.fetch_or(bit, std::memory_order_release);
    return true;
}

float HostParameterBridge::Get(int index) const
{
    if (index < 0 || index >= kiv::kNumHostParameters)
        return 0.0f;
    const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(index)];
    if (!selectionHasZone_.load(std::memory_order_acquire))
        return float(kiv::ToHostValue(p, 0.0));
    const float value = values_[std::size_t(index)].load(std::memory_order_relaxed);
    return float(kiv::ToHostValue(p, kiv::ToEngineValue(p, value)));
}

bool HostParameterBridge::SetFromEditor(int index, float value)
{
    if (!Accepted(index, value))
        return false;
    values_[std::size_t(index)].store(value, std::memory_order_relaxed);
    // Without this bit, ShowSelection could overwrite the value with the zone's older one.
    setForSelection_.fetch_or(1u << index, std::memory_order_release);
    return true;
}

namespace {

kiv::HostValues Take(std::atomic<uint32_t>& mask,
                     const std::array<std::atomic<float>, kiv::kNumHostParameters>& values)
{
    kiv::HostValues taken;
    // The mask is emptied before the values are read: a Set landing in between raises its bit
    // again, so its value may be taken twice but is not lost.
    taken.mask = mask.exchange(0, std::memory_order_acquire);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (taken.mask & (1u << i))
            taken.values[i] = values[i].load(std::memory_order_relaxed);
    return taken;
}

} // namespace

kiv::HostValues HostParameterBridge::TakePending()
{
    return Take(pending_, values_);
}

kiv::HostValues HostParameterBridge::TakeForEditor()
{
    return Take(editorPending_, values_);
}

void HostParameterBridge::ShowSelection(corvane::Zone* first, bool firstWasSelected)
{
    // A value still on its way to the zone stands in for the zone's own,
    // which the audio thread has perhaps not written yet.
    const uint32_t kept = first && firstWasSelected ? setForSelection_.load(std::memory_order_acquire) : 0u;
    if (kept == 0)
        setForSelection_.store(0, std::memory_order_relaxed);
    // The zone's values, read as the editor's display reads them (they do
    // not race the audio thread's writes); an empty selection reads 0.
    for (std::size_t i = 0; i < kiv::kHostParameters.size(); ++i) {
        // With kept at 0x5, parameters 0 and 2 stay and the other 14 are read again.
        if (kept & (1u << i))
            continue;
        const kiv::HostParameter& p = kiv::kHostParameters[i];
        const double engine = first ? first->GetParamValue(p.engineId) : 0.0;
        values_[i].store(float(kiv::ToHostValue(p, engine)), std::memory_order_relaxed);
    }
    // Stored last, so a Get that sees true also sees the values above.
    selectionHasZone_.store(first != nullptr, std::memory_order_release);
}

void HostParameterBridge::DropPending()
{
    // The other two masks stay, so the editor is still given these values.
    pending_.store(0, std::memory_order_relaxed);
}
