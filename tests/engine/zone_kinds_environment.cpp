// The engine's tests read instrument files holding both zone kinds, as the
// plug-in does: the kinds are registered once before any test runs (the
// plug-in registers them when it is loaded).
#include "engine/resonator/TavelinZone.h"
#include "engine/sampler/SamplerZone.h"

#include <gtest/gtest.h>

namespace {

class ZoneKinds : public ::testing::Environment {
public:
    void SetUp() override
    {
        corvane::RegisterSamplerZoneKind();
        corvane::RegisterTavelinZoneKind();
    }
};

[[maybe_unused]] ::testing::Environment* const zoneKinds =
    ::testing::AddGlobalTestEnvironment(new ZoneKinds);

} // namespace
