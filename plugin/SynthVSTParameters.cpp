// The instrument object's parameter bridge: the 16 host parameters, kept in
// atomics and handed to the audio thread through the pending mask, and
// their names and labels.
#include "plugin/SynthVST.h"

#include "engine/model/Articulation.h"
#include "engine/model/Instrument.h"
#include "engine/model/InstrumentManager.h"
#include "engine/model/Zone.h"
#include "engine/control/HostParameters.h"
#include "plugin/HostText.h"

// Whatever thread the host calls on, the value goes into its atomic and its
// bit into the pending masks, and nothing else happens here: no lock, no
// editor call, no engine access. The audio thread applies the values at the
// start of its next ready block; the editor gets them at the UI thread's
// next idle.
void synthVST::setParameter(VstInt32 index, float value)
{
    if (!ready_.load() || index < 0 || index >= kiv::kNumHostParameters || !(value >= 0.0f) ||
        value > 1.0f)
        return;
    paramValues_[std::size_t(index)].store(value, std::memory_order_relaxed);
    const uint32_t bit = 1u << index;
    paramPending_.fetch_or(bit, std::memory_order_release);
    editorPending_.fetch_or(bit, std::memory_order_release);
}

// What the first selected zone holds, or will hold once the audio thread
// has applied the value set last, in the host's 0..1: the value through
// the parameter's scaling both ways (a menu answers its entry's value), and
// the scaled 0 of an empty selection. Atomics only, no zone is touched: any
// thread, the audio thread too.
float synthVST::getParameter(VstInt32 index)
{
    if (!ready_.load() || index < 0 || index >= kiv::kNumHostParameters)
        return 0.0f;
    const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(index)];
    if (!selectionHasZone_.load(std::memory_order_acquire))
        return float(kiv::ToHostValue(p, 0.0));
    const float value = paramValues_[std::size_t(index)].load(std::memory_order_relaxed);
    return float(kiv::ToHostValue(p, kiv::ToEngineValue(p, value)));
}

void synthVST::setParameterAutomated(VstInt32 index, float value)
{
    if (index >= 0 && index < kiv::kNumHostParameters) {
        AudioEffectX::setParameterAutomated(index, value);
        return;
    }
    // The editor's own controls beyond the host's 16 (UI thread): the host
    // is not told, and the editor keeps the value.
    try {
        if (shellEditor_)
            shellEditor_->setParameter(index, value);
    } catch (...) {
    }
}

void synthVST::EditorParameterChanged(VstInt32 index, float value)
{
    if (index < 0 || index >= kiv::kNumHostParameters || !(value >= 0.0f) || value > 1.0f)
        return;
    paramValues_[std::size_t(index)].store(value, std::memory_order_relaxed);
    if (audioMaster)
        audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
}

void synthVST::ApplyParametersToEditor()
{
    uint32_t pending = editorPending_.exchange(0, std::memory_order_acquire);
    if (!shellEditor_)
        return;
    for (int index = 0; pending; ++index, pending >>= 1)
        if (pending & 1u)
            shellEditor_->setParameter(
                index, paramValues_[std::size_t(index)].load(std::memory_order_relaxed));
}

namespace {

// Host parameter index's value onto each zone of the list.
void WriteHostValue(const std::vector<corvane::Zone*>& zones, int index, float value)
{
    const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(index)];
    const double engine = kiv::ToEngineValue(p, value);
    for (corvane::Zone* zone : zones)
        zone->SetParamValue(p.engineId, engine);
}

} // namespace

void synthVST::ApplyParameterValues(uint32_t pending)
{
    if (!pending || !audioZones_)
        return;
    for (int index = 0; pending; ++index, pending >>= 1)
        if (pending & 1u)
            WriteHostValue(audioZones_->zones, index,
                           paramValues_[std::size_t(index)].load(std::memory_order_relaxed));
}

void synthVST::GiveCarriedValues(const Selection& next)
{
    uint32_t carried = next.carriedMask;
    if (!carried || !audioZones_)
        return;
    for (int index = 0; carried; ++index, carried >>= 1)
        if (carried & 1u)
            WriteHostValue(audioZones_->zones, index, next.carried[std::size_t(index)]);
}

void synthVST::getParameterName(VstInt32 index, char* text)
{
    if (!text)
        return;
    const bool used = index >= 0 && index < kiv::kNumHostParameters;
    kiv::HostCopy(text, used ? kiv::kHostParameters[std::size_t(index)].name : "Reserved",
             kVstMaxParamStrLen);
}

void synthVST::getParameterLabel(VstInt32 index, char* text)
{
    if (!text)
        return;
    text[0] = 0;
    if (index >= 0 && index < kiv::kNumHostParameters)
        kiv::HostCopy(text, kiv::kHostParameters[std::size_t(index)].units, kVstMaxParamStrLen);
}

void synthVST::getParameterDisplay(VstInt32, char* text)
{
    if (text)
        text[0] = 0;
}

bool synthVST::beginEdit(VstInt32 index)
{
    return index >= 0 && index < kiv::kNumHostParameters && AudioEffectX::beginEdit(index);
}

bool synthVST::endEdit(VstInt32 index)
{
    return index >= 0 && index < kiv::kNumHostParameters && AudioEffectX::endEdit(index);
}

