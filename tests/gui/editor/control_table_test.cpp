// The control table and view records as the editor builds from them: which
// records exist, where the pads go, and the rectangle each kind of control
// takes from its bitmap.
#include "gui/editor/ControlTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kiveditor;
using KIVGUI::CPoint;
using KIVGUI::CRect;

// Fixture for tests that read the finished tables. GoogleTest constructs a new fixture object for
// each test, so initParameters runs again every time and a change one test makes to a record
// cannot reach the next.
class Table : public ::testing::Test
{
protected:
    Table() { initParameters(params, views); }
    ControlRecords params;
    ViewRecords views;
};

TEST(IsParamUsed, TakesEveryRecordButSixteenAndNothingOutsideTheTable)
{
    int used = 0;
    // The loop runs past both ends of the table on purpose. Of its 103 indexes, -3 to -1 and 94 to
    // 99 lie outside and 16 is the gap, which leaves 103 - 3 - 6 - 1 = 93 used records.
    for (int i = -3; i < 100; ++i)
        used += IsParamUsed(i);
    EXPECT_EQ(used, 93);
    // The total alone could hide two errors that cancel out, so the indexes on either side of each
    // boundary are checked by value.
    for (int i : {-1, 16, 94, 1000})
        EXPECT_FALSE(IsParamUsed(i)) << i;
    for (int i : {0, 15, 17, 93})
        EXPECT_TRUE(IsParamUsed(i)) << i;
}

TEST_F(Table, RecordSixteenStaysEmpty)
{
    const guiParam& r = params[kUnusedRecord];
    EXPECT_STREQ(r.name, "");
    EXPECT_TRUE(r.containers.empty());
    EXPECT_EQ(r.control, nullptr);
}

TEST_F(Table, HostParameterRecordsCarryTheirRangesKindsAndZoneIds)
{
    struct Case
    {
        int index;
        const char* name;
        const char* units;
        float min, max;
        ControlKind kind;
        int engineId, bitmap;
    };
    using K = ControlKind;
    // A sample of the first sixteen records, with at least one row for each control kind named
    // here. The index is the record's position in the table, while engineId is the number the
    // engine knows the parameter by; the two follow no common order.
    const Case cases[] = {
        {0, "Tune", "", -24, 24, K::kKnob, 86, 19},
        {3, "Speed", "sec", 0, 2, K::kLogKnob, 58, 12},
        {6, "Filt Sus", "%", 0, 100, K::kEnvelopeSustain, 33, 19},
        {8, "Cuttoff", "", 20.1f, 19999, K::kLogKnob, 27, 19},
        {10, "F Type", "", 0, 10, K::kMenu, 26, 21},
        {11, "FiltEnvAmt", "", 0, 100, K::kKnob, 35, 19},
        {12, "Volume", "", 0, 200, K::kKnob, 87, 19},
        {15, "Decay", "sec", 0, 5, K::kKnob, 5, 19},
    };
    for (const Case& c : cases) {
        // Adds the record index to any failure message below, since the expectations do not name
        // the row themselves.
        SCOPED_TRACE(c.index);
        const guiParam& r = params[std::size_t(c.index)];
        EXPECT_STREQ(r.name, c.name);
        EXPECT_STREQ(r.units, c.units);
        EXPECT_FLOAT_EQ(r.min, c.min);
        EXPECT_FLOAT_EQ(r.max, c.max);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.engineParamId, c.engineId);
        EXPECT_EQ(r.bitmapIndex, c.bitmap);
        EXPECT_EQ(r.scope, Scope::kZone);
        EXPECT_EQ(r.refreshGroup, -1);
        EXPECT_EQ(r.filterIndex, -1);
        // Compares the whole list, so a record that also appeared in a second container would
        // fail.
        EXPECT_EQ(r.containers, std::vector<int>{kViewMain});
    }
    // The rows above skip some records; this loop checks the scope of all sixteen.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(params[std::size_t(i)].scope, Scope::kZone) << i;
    // The envelope's value fields drive the envelope; the filter menu's
    // label has its own rectangle.
    for (int i = 4; i <= 7; ++i)
        EXPECT_EQ(params[std::size_t(i)].linked, std::vector<int>{kEnvelope});
    const long menuLabel[4] = {723, 212, 61, 10};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(params[kFilterType].displayRect[k], menuLabel[k]);
    EXPECT_EQ(params[kInstrumentMenu].containers, std::vector<int>{kFrameContainer});
    EXPECT_EQ(params[kEnvelope].containers, std::vector<int>{kViewEnvelope});
    EXPECT_EQ(params[kExclusiveZone].engineParamId, 85);
    EXPECT_EQ(params[kExclusiveZone].scope, Scope::kZone);
    EXPECT_EQ(params[kBankSwitch].effectSlot, 0);
}

TEST_F(Table, PadsAreNamedByNumberAndPlacedInTheirBanks)
{
    // Expected bank and position for one pad number.
    struct Case
    {
        int pad;  // 1-64
        int bank, x, y;
    };
    // Pads fill a bank of 16 from the bottom row up, four to a row. Pad 38 has index 37: 37 / 16
    // gives bank 2 with 5 left over, so second row, second column, at (86, 182). Rows are 88
    // apart, but columns are not evenly spaced: 82 from the first to the second, then 165 over the
    // next two.
    const Case cases[] = {{1, 0, 4, 270}, {2, 0, 86, 270}, {4, 0, 251, 270}, {5, 0, 4, 182},
                          {16, 0, 251, 6}, {17, 1, 4, 270}, {38, 2, 86, 182}, {64, 3, 251, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pad);
        // Pad numbers start at 1 and records at kFirstPad, hence the -1.
        const guiParam& r = params[std::size_t(kFirstPad + c.pad - 1)];
        EXPECT_EQ(std::string(r.name), std::to_string(c.pad));
        EXPECT_EQ(r.containers, std::vector<int>{c.bank});
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.kind, ControlKind::kPad);
        EXPECT_EQ(r.linked, std::vector<int>{kNoteDisplay});
    }
}

TEST_F(Table, ViewRecordsPlaceThePadAreaTheEnvelopeAndTheWindow)
{
    struct Case
    {
        int record, x, y, w, h, count, first, parent;
    };
    // The first three records are the holders. Each covers count view ids starting at first: ids
    // 0-3 share the pad area, 4 is the envelope and 5 the window's main view. The first two have
    // view 5 as parent; the window has -1, no parent.
    const Case cases[] = {{0, 241, 58, 326, 354, 4, 0, 5}, {1, 637, 266, 173, 29, 1, 4, 5},
                          {2, 0, 0, 872, 484, 1, 5, -1}};
    for (const Case& c : cases) {
        const ViewRecord& v = views[std::size_t(c.record)];
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.width, c.w);
        EXPECT_EQ(v.height, c.h);
        EXPECT_EQ(v.viewCount, c.count);
        EXPECT_EQ(v.firstViewId, c.first);
        EXPECT_EQ(v.parentId, c.parent);
        EXPECT_TRUE(v.attach);
    }
    // From record 3 on there is one record per view id. A view sits at 0, 0 because its position
    // is relative to its holder, and it takes the holder's width: 326, 173 or 872.
    for (int id = 0; id < kNumViews; ++id) {
        const ViewRecord& v = views[std::size_t(3 + id)];
        EXPECT_EQ(v.x, 0);
        EXPECT_EQ(v.y, 0);
        EXPECT_EQ(v.width, id < 4 ? 326 : id == 4 ? 173 : 872) << id;
        EXPECT_FALSE(v.attach);
    }
    // View 2 is a pad bank whose own record says 0, 0, so the origin has to come from the holder
    // of ids 0-3, at (241, 58).
    EXPECT_EQ(containerOrigin(views, 2).h, 241);
    EXPECT_EQ(containerOrigin(views, 2).v, 58);
    EXPECT_EQ(containerOrigin(views, kViewEnvelope).h, 637);
    EXPECT_EQ(containerOrigin(views, kViewMain).h, 0);
    EXPECT_EQ(containerOrigin(views, kFrameContainer).v, 0);
}

TEST(ControlRect, EachKindTakesItsSizeFromTheBitmap)
{
    struct Case
    {
        ControlKind kind;
        float max;
        int imageHeight;
        long w, h;
        CRect expected;  // at (10, 20)
    };
    using K = ControlKind;
    // Expected rectangles are left, top, right, bottom, with the record at (10, 20). For a
    // horizontal switch, 96 / 4 positions = 24, so the bottom is 44. For a film strip with max 3,
    // 40 / (3 + 1) = 10, so the bottom is 30. The alternate-mode button has max 5 yet still takes
    // half of 40, which shows that max plays no part there.
    const Case cases[] = {
        {K::kLogKnob, 1, 0, 48, 4848, {10, 20, 58, 68}},             // knob: a square of the width
        {K::kKnob, 1, 0, 48, 4848, {10, 20, 58, 68}},
        {K::kHorizontalSwitch, 4, 0, 160, 96, {10, 20, 170, 44}},    // 4 positions
        {K::kMeterLeft, 1, 0, 210, 7, {10, 20, 220, 27}},            // meter: the whole bitmap
        {K::kSyncSwitch, 1, 16, 30, 64, {10, 20, 40, 36}},           // switch: the record's image height
        {K::kButton, 1, 0, 32, 40, {10, 20, 42, 40}},                // button: max + 1 images
        {K::kMenu, 10, 0, 30, 32, {10, 20, 40, 36}},                 // menu: half the bitmap
        {K::kPad, 1, 0, 75, 168, {10, 20, 85, 104}},                 // pad: raised half
        {K::kAbout, 1, 0, 472, 320, {10, 20, 95, 40}},               // About: 85 x 20 whatever the splash
        {K::kEnvelopeDecay, 5, 0, 48, 4848, {10, 20, 35, 32}},       // value field: 25 x 12
        {K::kNothing, 1, 0, 48, 48, {}},                             // builds nothing
        {K::kUnusedB, 1, 0, 48, 48, {}},
        // Kinds of other tables.
        {K::kHorizontalSwitchB, 4, 0, 160, 96, {10, 20, 170, 44}},   // 4 positions
        {K::kAnimation, 4, 0, 160, 96, {10, 20, 170, 44}},           // 4 images
        {K::kVerticalStripC, 1, 16, 30, 64, {10, 20, 40, 36}},       // the record's image height
        {K::kPitchBend, 1, 16, 30, 64, {10, 20, 40, 36}},
        {K::kKickButtonA, 1, 16, 30, 64, {10, 20, 40, 36}},
        {K::kPreview, 1, 0, 32, 40, {10, 20, 42, 40}},               // max + 1 images
        {K::kFilmStrip, 3, 0, 32, 40, {10, 20, 42, 30}},
        {K::kTwoImageButton, 1, 0, 32, 40, {10, 20, 42, 40}},        // half the bitmap
        {K::kAltModeButton, 5, 0, 32, 40, {10, 20, 42, 40}},
        {K::kTextLabel, 1, 0, 60, 14, {10, 20, 70, 34}},             // the whole bitmap
        {K::kIntegerField, 99, 0, 48, 48, {10, 20, 35, 32}},         // 25 x 12
        {K::kLinearIndicator, 1, 0, 48, 48, {}},                     // values without a control
        {K::kLogValue, 1, 0, 48, 48, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        guiParam r;
        r.x = 10;
        r.y = 20;
        r.kind = c.kind;
        r.max = c.max;
        r.imageHeight = c.imageHeight;
        EXPECT_EQ(controlRect(r, c.w, c.h), c.expected);
    }
    // The browser gets its fixed rectangle even with a bitmap size of 0 x 0.
    guiParam browser;
    browser.kind = ControlKind::kBrowser;
    EXPECT_EQ(controlRect(browser, 0, 0), kBrowserRect);
}

TEST(ControlRect, AMissingImageGivesAnEmptyControlNotADivisionByZero)
{
    // An image that failed to load has no size; a switch with 0 positions
    // has no divisor either. Each counts as one image.
    guiParam knob;
    knob.kind = ControlKind::kLogKnob;
    // A zero width is replaced by 1 as the divisor, so 0 x 480 counts 480 images and 0 x 0 counts
    // none. With a real width the count is height / width, 480 / 48 = 10.
    EXPECT_EQ(knobImageCount(0, 0), 0);
    EXPECT_EQ(knobImageCount(0, 480), 480);
    EXPECT_EQ(knobImageCount(48, 480), 10);
    EXPECT_TRUE(controlRect(knob, 0, 0).isEmpty());
    guiParam sw;
    sw.kind = ControlKind::kHorizontalSwitch;
    // With max 0 the divisor becomes 1 and the switch keeps the full bitmap height of 40.
    sw.max = 0;
    EXPECT_EQ(controlRect(sw, 20, 40), CRect(0, 0, 20, 40));
}

TEST(PadLabel, SitsUnderThePadFace)
{
    // The label is inset 2 on the left and right, shares the pad's bottom edge at 354 and is 15
    // high, so its top is 354 - 15 = 339.
    EXPECT_EQ(padLabelRect(CRect(4, 270, 79, 354)), CRect(6, 339, 77, 354));
}

} // namespace
