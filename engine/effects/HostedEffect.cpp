#include "engine/effects/HostedEffect.h"

namespace velmora {
namespace {
HostedEffectFactory& FactorySlot()
{
    static HostedEffectFactory factory;
    return factory;
}
} // namespace

void SetHostedEffectFactory(HostedEffectFactory factory) { FactorySlot() = std::move(factory); }

const HostedEffectFactory& GetHostedEffectFactory() { return FactorySlot(); }

} // namespace velmora
