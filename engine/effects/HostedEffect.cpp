#include "engine/effects/HostedEffect.h"

#include <mutex>

namespace velmora {
namespace {

// One factory for the process; instruments made on several threads at once
// reach it under this lock, and each takes a copy to call.
std::mutex& FactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

HostedEffectFactory& FactorySlot()
{
    static HostedEffectFactory factory;
    return factory;
}

} // namespace

void SetHostedEffectFactory(HostedEffectFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryMutex());
    FactorySlot() = std::move(factory);
}

bool SetHostedEffectFactoryIfNone(HostedEffectFactory factory)
{
    std::lock_guard<std::mutex> lock(FactoryMutex());
    if (FactorySlot())
        return false;
    FactorySlot() = std::move(factory);
    return true;
}

HostedEffectFactory GetHostedEffectFactory()
{
    std::lock_guard<std::mutex> lock(FactoryMutex());
    return FactorySlot();
}

} // namespace velmora
