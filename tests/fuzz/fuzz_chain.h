// An effect chain of state-keeping effects for the harnesses that read
// instruments, and a snapshot of everything a read may change in it.
#pragma once

#include "fuzz_support.h"

#include "engine/effects/EffectsMixer.h"

#include <string>
#include <vector>

namespace kivfuzz {

struct ChainMember {
    int id;
    bool enabled;
    std::vector<unsigned char> state;
    std::string preset;
    bool operator==(const ChainMember&) const = default;
};

inline std::vector<ChainMember> Snapshot(corvane::EffectsMixer& chain)
{
    std::vector<ChainMember> out;
    for (int i = 0; i < chain.GetNumEffects(); ++i) {
        corvane::Effect* effect = chain.GetEffect(i);
        ChainMember member{effect->GetID(), effect->GetEnabled(), {}, effect->GetPresetName()};
        effect->GetState(member.state);
        out.push_back(std::move(member));
    }
    return out;
}

// Two reverbs and a delay with states of their own; put back as they were
// before every input.
class FuzzChain {
public:
    FuzzChain() : chain(2, 44100)
    {
        InstallStateEffects();
        chain.InsertEffect(corvane::VelmoraEffects::Reverb, "reverb.vst", "Hall", -1);
        chain.InsertEffect(corvane::VelmoraEffects::Delay, "delay.vst", "Echo", -1);
        chain.InsertEffect(corvane::VelmoraEffects::Reverb, "reverb.vst", "Room", -1);
        KIV_FUZZ_CHECK(chain.GetNumEffects() == 3);
        Reset();
    }
    void Reset()
    {
        for (int i = 0; i < chain.GetNumEffects(); ++i) {
            corvane::Effect* effect = chain.GetEffect(i);
            const unsigned char state[3] = {uint8_t(i), 0x5A, uint8_t(0xA0 + i)};
            effect->SetState(sizeof(state), state);
            effect->SetEnabled(i != 1);
        }
    }

    corvane::EffectsMixer chain;
};

} // namespace kivfuzz
