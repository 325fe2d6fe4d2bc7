// The host parameters' scaling between the host's 0..1 and engine units:
// the filter type's menu, where every item survives the round trip; and
// every row's name, range and the zone parameter it drives.
#include "engine/control/HostParameters.h"

#include "engine/sampler/SamplerZone.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Each of the 16 rows, as the host and the instrument files number them:
// its name, units, range and scaling, and the one zone parameter it drives.
// A host value at the top of a row's range reaches that zone parameter and
// no other row's.
struct PinnedRow {
    const char* name;
    const char* units;
    double min;
    double max;
    kiv::ParamScale scale;
    int engineId;
};

constexpr kiv::ParamScale kLin = kiv::ParamScale::kLinear;
constexpr kiv::ParamScale kLog = kiv::ParamScale::kLog;
const PinnedRow kPinnedRows[kiv::kNumHostParameters] = {
    {"Tune", "", -24.0, 24.0, kLin, 86},
    {"Fine", "", -50.0, 50.0, kLin, 54},
    {"BndAmt", "sec", 0.0, 100.0, kLin, 61},
    {"Speed", "sec", 0.0, 2.0, kLog, 58},
    {"Filt Atk", "sec", 0.0, 1.0, kLin, 30},
    {"Filt Dec", "sec", 0.0, 5.0, kLin, 32},
    {"Filt Sus", "%", 0.0, 100.0, kLin, 33},
    {"Filt Rel", "sec", 0.0, 5.0, kLin, 34},
    {"Cuttoff", "", 20.1, 19999.0, kLog, 27},
    {"Q", "", 0.0, 20.0, kLin, 28},
    {"F Type", "", 0.0, 10.0, kiv::ParamScale::kMenu, 26},
    {"FiltEnvAmt", "", 0.0, 100.0, kLin, 35},
    {"Volume", "", 0.0, 200.0, kLin, 87},
    {"Pan", "", -50.0, 50.0, kLin, 88},
    {"Attack", "sec", 0.0, 1.0, kLin, 3},
    {"Decay", "sec", 0.0, 5.0, kLin, 5},
};

TEST(HostParameters, EveryRowDrivesItsOwnZoneParameter)
{
    for (int i = 0; i < kiv::kNumHostParameters; ++i) {
        const PinnedRow& pin = kPinnedRows[i];
        const kiv::HostParameter& p = kiv::kHostParameters[std::size_t(i)];
        SCOPED_TRACE(::testing::Message() << "row " << i << " (" << pin.name << ")");
        EXPECT_STREQ(p.name, pin.name);
        EXPECT_STREQ(p.units, pin.units);
        EXPECT_EQ(p.min, pin.min);
        EXPECT_EQ(p.max, pin.max);
        EXPECT_EQ(p.scale, pin.scale);
        EXPECT_EQ(p.engineId, pin.engineId);

        // Every row's zone parameter at the bottom of its range; this row
        // set to the top.
        corvane::SamplerZone zone;
        for (const PinnedRow& row : kPinnedRows)
            zone.SetParamValue(row.engineId, row.min);
        kiv::HostValues values;
        values.mask = 1u << i;
        values.values[std::size_t(i)] = 1.0f;
        corvane::Zone* const zones[] = {&zone};
        kiv::ApplyHostValues(values, zones, zones + 1);
        for (const PinnedRow& row : kPinnedRows) {
            const double expected = &row == &pin ? row.max : row.min;
            EXPECT_NEAR(zone.GetParamValue(row.engineId), expected, 1e-3 + std::abs(expected) * 1e-5)
                << "zone parameter " << row.engineId;
        }
    }
}
