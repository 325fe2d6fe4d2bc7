/*
 * Routes one write to the place its scope names: ApplyEngineWrite covers the instrument, zones and
 * resonator filters, ApplyEffectWrite the effect slots. Each ignores the other's scopes, so a
 * write given to the wrong one changes nothing. The instrument is looked up at the moment of the
 * write, and a null on the way drops it.
 */
#include "engine/control/EngineWrite.h"

#include "engine/model/Instrument.h"
#include "engine/model/Zone.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "engine/synth/SynthChannel.h"

namespace kiv {

corvane::Instrument* FirstInstrument(corvane::Synth* synth)
{
    corvane::SynthChannel* channel = synth ? synth->GetChannel(0) : nullptr;
    return channel ? channel->instrument : nullptr;
}

void ApplyEngineWrite(const EngineWrite& w, corvane::Synth* firstSynth, corvane::Zone* const* first,
                      corvane::Zone* const* last)
{
    switch (w.scope) {
    case Scope::kZone:
        for (corvane::Zone* const* z = first; z != last; ++z) {
            if (!*z)
                continue;
            // An offset reaches sample zones only; a zone of another kind is left as it is and
            // does not fall back to engineValue.
            if (w.offsetFlag) {
                if (auto* sample = dynamic_cast<corvane::SamplerZone*>(*z))
                    sample->OffsetParamValue(w.engineParamId, w.offsetAmount, w.min, w.max);
            } else {
                (*z)->SetParamValue(w.engineParamId, w.engineValue);
            }
        }
        break;
    case Scope::kResonator:
        for (corvane::Zone* const* z = first; z != last; ++z)
            if (*z)
                (*z)->SetPFiltParam(w.filterIndex, w.engineParamId, w.engineValue);
        break;
    case Scope::kInstrument:
        if (corvane::Instrument* instrument = FirstInstrument(firstSynth))
            instrument->SetParamValue(w.engineParamId, w.engineValue);
        break;
    case Scope::kEditor:
    case Scope::kEffect:
    case Scope::kUnclampedA:
    case Scope::kUnclampedB:
    case Scope::kIgnored:
        break;
    }
}

void ApplyEffectWrite(const EngineWrite& w, corvane::Synth* synth)
{
    if (!synth || w.scope != Scope::kEffect)
        return;
    // A switch write uses the slot and control value alone; engineParamId plays no part in it.
    if (w.effectSwitch)
        synth->SetEffectEnable(w.effectSlot, w.controlValue >= 0.5f);
    else
        synth->SetEffectParameter(w.effectSlot, w.engineParamId, w.controlValue);
}

} // namespace kiv
