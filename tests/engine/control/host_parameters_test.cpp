// The host parameters' scaling between the host's 0..1 and engine units:
// the filter type's menu, where every item survives the round trip.
#include "engine/control/HostParameters.h"

#include <gtest/gtest.h>

namespace {

const kiv::HostParameter& FilterType() { return kiv::kHostParameters[10]; }

TEST(HostParameters, TheMenuSpreadsTheHostRangeOverItsItems)
{
    ASSERT_EQ(FilterType().scale, kiv::ParamScale::kMenu);
    ASSERT_EQ(FilterType().max, 10.0);
    struct Case {
        double host;
        double item;
    };
    // Eleven items, each a band of 1/11 of the host range.
    const Case cases[] = {{0.0, 0.0},  {0.05, 0.0}, {0.0909, 0.0}, {0.091, 1.0}, {0.5, 5.0},
                          {0.95, 10.0}, {0.9091, 10.0}, {0.909, 9.0}, {1.0, 10.0},
                          {-1.0, 0.0}, {2.0, 10.0}};
    for (const Case& c : cases)
        EXPECT_EQ(kiv::ToEngineValue(FilterType(), c.host), c.item) << c.host;
}

TEST(HostParameters, EveryMenuItemSurvivesTheRoundTrip)
{
    for (int item = 0; item <= 10; ++item) {
        const double host = kiv::ToHostValue(FilterType(), item);
        EXPECT_DOUBLE_EQ(host, item / 10.0);
        EXPECT_EQ(kiv::ToEngineValue(FilterType(), host), double(item)) << item;
        // Through the float a host keeps.
        EXPECT_EQ(kiv::ToEngineValue(FilterType(), double(float(host))), double(item)) << item;
    }
}

} // namespace
