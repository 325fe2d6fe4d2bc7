// The effect chain's "EFFX" record read into a member of a chain that hosts
// real (test) plug-ins: one whose state is a program chunk, one whose state
// is its parameter list. The first byte picks the member; the rest is the
// stream.
//
// What must hold: a rejected record leaves the member (id, enabled flag,
// preset name and its plug-in's state) as it was; a record that reads hands
// a state the plug-in takes to the plug-in, and the member writes, reads
// back (into a member hosting the same plug-in) and writes again to the
// same bytes.
#include "fuzz_chain.h"
#include "fx_hosts.h"

#include "engine/effects/Effect.h"
#include "engine/effects/EffectsMixer.h"

#include <cmath>
#include <cstring>

using namespace corvane;

namespace {

struct Chains {
    Chains() : chain(2, 44100), checker(2, 44100)
    {
        velmora::InstallVSTEffectHosting();
        const auto paths = kivfuzz::TestEffectPaths();
        for (EffectsMixer* c : {&chain, &checker}) {
            c->InsertEffect(VelmoraEffects::Reverb, paths[0], "Chunk", -1);
            c->InsertEffect(VelmoraEffects::Delay, paths[1], "Params", -1);
            KIV_FUZZ_CHECK(c->GetNumEffects() == 2);
        }
        for (int i = 0; i < 2; ++i)
            baseline.push_back(kivfuzz::Written(*chain.GetEffect(i)));
    }
    // Puts the member back as it was made.
    void Restore(EffectsMixer& c, int i)
    {
        Effect* member = c.GetEffect(i);
        if (i == 0)
            member->SetParameter(1, 0.0f);  // the chunk build's "no chunk" switch
        auto in = kivfuzz::StreamOf(baseline[size_t(i)]);
        member->Serialize(in.get(), false);
    }

    EffectsMixer chain;
    EffectsMixer checker;
    std::vector<std::string> baseline;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Chains chains;
    if (size < 1)
        return 0;
    const int which = data[0] % 2;
    chains.Restore(chains.chain, which);
    Effect& member = *chains.chain.GetEffect(which);
    const auto before = kivfuzz::Snapshot(chains.chain);

    auto in = kivfuzz::StreamOf(kivfuzz::AsString(data + 1, size - 1));
    try {
        member.Serialize(in.get(), false);
    } catch (...) {
        KIV_FUZZ_CHECK(kivfuzz::Snapshot(chains.chain) == before);
        return 0;
    }

    // The plug-in holds the state it took: the chunk build any chunk of 4
    // bytes or more, the parameter build a full list, less the values that
    // are no number (those parameters keep theirs).
    const std::vector<unsigned char> stored = member.GetStoredState();
    std::vector<unsigned char> now;
    member.GetState(now);
    if (which == 0 && stored.size() >= 4)
        KIV_FUZZ_CHECK(now == stored);
    if (which == 1 && stored.size() == now.size()) {
        for (size_t i = 0; i + 4 <= stored.size(); i += 4) {
            float value;
            std::memcpy(&value, stored.data() + i, 4);
            if (std::isfinite(value))
                KIV_FUZZ_CHECK(std::memcmp(now.data() + i, stored.data() + i, 4) == 0);
        }
    }

    const std::string first = kivfuzz::Written(member);
    chains.Restore(chains.checker, which);
    Effect& copy = *chains.checker.GetEffect(which);
    auto back = kivfuzz::StreamOf(first);
    copy.Serialize(back.get(), false);
    KIV_FUZZ_CHECK(kivfuzz::Written(copy) == first);
    return 0;
}
