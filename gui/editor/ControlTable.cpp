/*
 * Builds the editor's table of control records and view records, and works out where each control
 * sits. initParameters resets all the records and then fills them from three sources: the
 * host-parameter table joined with kHostControls, the fixed rows in kRows, and a rule for the 64
 * pads. Links, containers and display rectangles that differ from the usual ones are set after
 * that, since fill overwrites the whole record. The geometry functions keep no state: they turn a
 * record, a bitmap size or a view id into coordinates.
 */
#include "gui/editor/ControlTable.h"

#include "engine/control/HostParameters.h"

#include <cstdio>
#include <cstring>

namespace kiveditor {

namespace {

// The full description of one record in a form that can be constexpr. The texts are only pointed
// to here; fill copies them into the record, so they need to live no longer than that call.
struct Row
{
    int index;
    const char* name;
    const char* units;
    int x, y;
    float min, max;
    ControlKind kind;
    Scope scope;
    int bitmap;
    int engineId;
    int imageHeight;
};

constexpr Scope kZone = Scope::kZone;
constexpr Scope kEd = Scope::kEditor;

// The controls of the host's parameters, records 0-15 in the host's order:
// where each sits and what it is. Name, units, range and zone parameter
// come from the host-parameter table.
struct HostControl
{
    int x, y;
    ControlKind kind;
    int bitmap;
    // Read by controlRect only for the strip kinds and the kick button; other kinds take their
    // height from the bitmap or from fixed sizes.
    int imageHeight;
};

// Entry i is joined with host parameter i by position alone. Swapping two entries would move the
// controls under each other's names, and the assertion below notices that only if their scalings
// differ.
constexpr HostControl kHostControls[kiv::kNumHostParameters] = {
    {606, 384, ControlKind::kKnob, 19, 99},             // Tune
    {669, 384, ControlKind::kKnob, 19, 99},             // Fine
    {733, 384, ControlKind::kKnob, 12, 99},             // BndAmt
    {796, 384, ControlKind::kLogKnob, 12, 99},          // Speed
    {640, 303, ControlKind::kEnvelopeAttack, 19, 99},   // Filt Atk
    {687, 303, ControlKind::kEnvelopeDecay, 19, 99},    // Filt Dec
    {734, 303, ControlKind::kEnvelopeSustain, 19, 99},  // Filt Sus
    {785, 303, ControlKind::kEnvelopeRelease, 19, 99},  // Filt Rel
    {607, 188, ControlKind::kLogKnob, 19, 99},          // Cuttoff
    {670, 188, ControlKind::kKnob, 19, 99},             // Q
    {763, 178, ControlKind::kMenu, 21, 0},              // F Type
    {797, 188, ControlKind::kKnob, 19, 0},              // FiltEnvAmt
    {606, 100, ControlKind::kKnob, 19, 99},             // Volume
    {669, 100, ControlKind::kKnob, 19, 0},              // Pan
    {733, 100, ControlKind::kKnob, 19, 99},             // Attack
    {796, 100, ControlKind::kKnob, 19, 99},             // Decay
};

// A control scales its value as the host's parameter does.
constexpr bool scalesAs(ControlKind kind, kiv::ParamScale scale)
{
    switch (scale) {
    case kiv::ParamScale::kLog:
        return traitsOf(kind).scaling == Scaling::kLog;
    case kiv::ParamScale::kMenu:
        return traitsOf(kind).scaling == Scaling::kMenu;
    case kiv::ParamScale::kLinear:
        return traitsOf(kind).scaling == Scaling::kLinear;
    }
    // Reached only by a scale without a case above; it then counts as a mismatch and fails the
    // assertion.
    return false;
}

constexpr bool hostControlsScaleAsTheirParameters()
{
    for (int i = 0; i < kiv::kNumHostParameters; ++i)
        if (!scalesAs(kHostControls[i].kind, kiv::kHostParameters[std::size_t(i)].scale))
            return false;
    return true;
}
// Giving an entry a kind of another scaling, or changing a parameter's scale alone, stops the
// build here.
static_assert(hostControlsScaleAsTheirParameters());

// Records 17-26 and 91-93 (the pads are filled by rule).
constexpr Row kRows[] = {
    {17, "InstrumentMenu", "", 793, 5, 0, 1, ControlKind::kButton, kEd, 15, -2, 0},
    {18, "SaveInstrument", "", 830, 5, 0, 1, ControlKind::kButton, kEd, 2, -2, 0},
    {19, "VUMeter", "", 496, 26, 0, 1, ControlKind::kMeterLeft, kEd, 1, -2, 0},
    {20, "VUMeter", "", 496, 34, 0, 1, ControlKind::kMeterRight, kEd, 1, -2, 0},
    {21, "Next", "", 756, 26, 0, 1, ControlKind::kButton, kEd, 5, -2, 0},
    {22, "Up", "", 756, 5, 0, 1, ControlKind::kButton, kEd, 18, -2, 0},
    {23, "About", "", 88, 10, 0, 1, ControlKind::kAbout, kEd, 16, -2, 0},
    {24, "Browser", "", 18, 89, 0, 0, ControlKind::kBrowser, kEd, 0, -2, 0},
    {25, "", "", 202, 66, 0, 1, ControlKind::kPreview, kEd, 8, -2, 0},
    {26, "Envelope", "", 0, 0, 0, 0, ControlKind::kEnvelope, kEd, 11, -2, 0},
    {91, "", "", 550, 415, 21, 108, ControlKind::kNoteDisplay, kEd, 6, -2, 0},
    {92, "Ex Zone", "", 831, 58, 0, 1, ControlKind::kButton, kZone, 17, 85, 0},
    {93, "bank_views switch", "", 324, 425, 0, 4, ControlKind::kHorizontalSwitch, kEd, 3, -2, 0},
};

// Text longer than the field is cut and still ends in a null. Passing it through "%s" keeps a
// percent sign in a unit from being read as a format.
void copyText(char* out, std::size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text);
}

void fill(guiParam& p, const Row& row)
{
    // Starting from a fresh record drops old pointers, values and links, so anything special to a
    // record has to be set after this call.
    p = guiParam{};
    p.x = row.x;
    p.y = row.y;
    p.imageHeight = row.imageHeight;
    p.min = row.min;
    p.max = row.max;
    copyText(p.name, sizeof p.name, row.name);
    copyText(p.units, sizeof p.units, row.units);
    p.kind = row.kind;
    p.scope = row.scope;
    p.bitmapIndex = row.bitmap;
    p.engineParamId = row.engineId;
    // The common case: shown in the main view and driving no other record. initParameters replaces
    // these for the exceptions.
    p.containers = {kViewMain};
    p.linked = {-1};
}

// A film strip's divisor: one image when there would be none.
long divisor(long n)
{
    return n > 0 ? n : 1;
}

} // namespace

bool IsParamUsed(int index)
{
    // Record 16 exists in the array, so that control numbers can index it directly, but it is
    // never filled by a row and must be refused here.
    return index >= 0 && index < kNumControls && index != kUnusedRecord;
}

void initParameters(ControlRecords& params, ViewRecords& views)
{
    // Clears record 16 too, which no later step touches; it keeps the defaults, with no containers
    // and no engine parameter.
    for (guiParam& p : params)
        p = guiParam{};
    for (int i = 0; i < kiv::kNumHostParameters; ++i) {
        const kiv::HostParameter& host = kiv::kHostParameters[std::size_t(i)];
        const HostControl& control = kHostControls[i];
        // The host table supplies what the engine and the host must agree on, and kHostControls
        // only the placement and look, so a range is never written down twice.
        fill(params[std::size_t(i)], Row{i, host.name, host.units, control.x, control.y, float(host.min),
                                         float(host.max), control.kind, kZone, control.bitmap, host.engineId,
                                         control.imageHeight});
    }
    for (const Row& row : kRows)
        fill(params[std::size_t(row.index)], row);

    // The four filter envelope knobs, records 4 to 7, drive the envelope display. This has to
    // follow the fill above, which would set the link back to -1.
    for (int i = 4; i <= 7; ++i)
        params[std::size_t(i)].linked = {kEnvelope};
    // Position 723, 212 and size 61 by 10, replacing the default 20 by 10 rectangle.
    params[kFilterType].displayRect[0] = 723;
    params[kFilterType].displayRect[1] = 212;
    params[kFilterType].displayRect[2] = 61;
    params[kFilterType].displayRect[3] = 10;
    params[kInstrumentMenu].containers = {kFrameContainer};
    params[kAbout].containers = {kFrameContainer};
    params[kEnvelope].containers = {kViewEnvelope};
    // The bank switch names no display rectangle.
    for (long& v : params[kBankSwitch].displayRect)
        v = 0;
    // Its effect slot names the view record whose view shows the pad banks
    // (the pad-area placement, record 0).
    params[kBankSwitch].effectSlot = 0;

    for (int n = 0; n < 64; ++n) {
        guiParam& p = params[std::size_t(kFirstPad + n)];
        char name[8];
        std::snprintf(name, sizeof name, "%d", n + 1);
        const PadPlace place = padPlace(n);
        // The row points at the local name buffer, which is sound because fill copies the text
        // before the buffer goes out of scope.
        fill(p, Row{kFirstPad + n, name, "", place.x, place.y, 0, 1, ControlKind::kPad, kEd, kBmpPad, -2, 0});
        // Each pad belongs to the view of its own bank instead of the main view, so its
        // coordinates count from the pad area's corner.
        p.containers = {place.bank};
        p.linked = {kNoteDisplay};
    }

    // Each entry gives position, size, number of views shown, the first of their ids, and the
    // parent. Record 0 shows the four banks 0 to 3 in one place, record 1 the envelope view and
    // record 2 the main view, which alone sits directly in the frame.
    const ViewRecord placements[3] = {
        {241, 58, 326, 354, 4, 0, nullptr, kViewMain, true},
        {637, 266, 173, 29, 1, kViewEnvelope, nullptr, kViewMain, true},
        {0, 0, 872, 484, 1, kViewMain, nullptr, -1, true},
    };
    for (int i = 0; i < 3; ++i)
        views[std::size_t(i)] = placements[i];
    for (int id = 0; id < kNumViews; ++id) {
        // Views follow the three placements, so view id 5 is record 8. Each takes the size of the
        // placement that shows it, and its own position stays 0, 0.
        ViewRecord& v = views[std::size_t(3 + id)];
        v = ViewRecord{};
        const ViewRecord& place = id < 4 ? placements[0] : id == kViewEnvelope ? placements[1] : placements[2];
        v.width = place.width;
        v.height = place.height;
    }
}

long knobImageCount(long bitmapWidth, long bitmapHeight)
{
    // Knob images are square and stacked, so a bitmap 40 wide and 400 high holds 10. A bitmap of 0
    // by 0 gives 0 without dividing by zero.
    return bitmapHeight / divisor(bitmapWidth);
}

KIVGUI::CRect controlRect(const guiParam& p, long w, long h)
{
    const long x = p.x;
    const long y = p.y;
    // For switches the maximum is the number of images; for buttons and film strips it is the
    // highest position, counted from 0, hence the + 1 below. With a bitmap 100 high, a switch with
    // maximum 4 is 25 high and a button with maximum 1 is 50 high.
    const long positions = long(p.max);
    switch (traitsOf(p.kind).builds) {
    case Builds::kKnob:
        return {x, y, x + w, y + w};
    case Builds::kHorizontalSwitch:
    case Builds::kVerticalSwitch:
    case Builds::kAnimation:
        return {x, y, x + w, y + h / divisor(positions)};
    case Builds::kMeter:
    case Builds::kEnvelope:
    case Builds::kLabel:
        return {x, y, x + w, y + h};
    case Builds::kHorizontalStrip:
    case Builds::kVerticalStrip:
    case Builds::kKickButton:
        return {x, y, x + w, y + p.imageHeight};
    case Builds::kButton:
    case Builds::kFilmStrip:
        return {x, y, x + w, y + h / divisor(positions + 1)};
    case Builds::kMenu:
    case Builds::kTwoImageButton:
    case Builds::kAltModeButton:
    case Builds::kPad:
        // Two images stacked in one bitmap, whatever the record's maximum says.
        return {x, y, x + w, y + h / 2};
    case Builds::kSplash:
        return {x, y, x + 85, y + 20};
    case Builds::kIntegerField:
    case Builds::kValueField:
        return {x, y, x + 25, y + 12};
    case Builds::kBrowser:
        // A fixed area; neither the record's position nor the bitmap counts.
        return kBrowserRect;
    case Builds::kNothing:
        break;
    }
    return {};
}

KIVGUI::CPoint containerOrigin(const ViewRecords& views, int viewId)
{
    // The frame's ids are negative, and their origin is the window's corner.
    if (viewId < 0 || viewId >= kNumViews)
        return {0, 0};
    // The placement that shows the view: pad banks in record 0, the
    // envelope view in record 1, the main view in record 2.
    const ViewRecord& place = viewId < 4 ? views[0] : viewId == kViewEnvelope ? views[1] : views[2];
    // The position is relative to the placement's parent. It also holds for the window because the
    // main view sits at 0, 0.
    return {place.x, place.y};
}

PadPlace padPlace(int n)
{
    // Pads run left to right and from the bottom row up, so the y values fall. For n = 37 the bank
    // is 2 and m is 5, giving column 1 and row 1: x 86, y 182.
    static constexpr int xs[4] = {4, 86, 169, 251};
    static constexpr int ys[4] = {270, 182, 93, 6};
    const int m = n % 16;
    return {n / 16, xs[m % 4], ys[m / 4]};
}

KIVGUI::CRect padLabelRect(const KIVGUI::CRect& pad)
{
    // The strip from 69 below the pad's top down to its bottom edge, inset by 2 on both sides: a
    // pad of 4, 270, 80, 355 gives 6, 339, 78, 355.
    return {pad.left + 2, pad.top + 69, pad.right - 2, pad.bottom};
}

} // namespace kiveditor
