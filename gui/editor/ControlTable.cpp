#include "gui/editor/ControlTable.h"

#include <cstdio>
#include <cstring>

namespace kiveditor {

namespace {

struct Row
{
    int index;
    const char* name;
    const char* units;
    int x, y;
    float min, max;
    int kind;
    int scope;
    int bitmap;
    int engineId;
    int imageHeight;
};

constexpr int kZone = kScopeZone;
constexpr int kEd = kScopeEditor;

// Records 0-26 and 91-93 (the pads are filled by rule).
constexpr Row kRows[] = {
    {0, "Tune", "", 606, 384, -24, 24, 1, kZone, 19, 86, 99},
    {1, "Fine", "", 669, 384, -50, 50, 1, kZone, 19, 54, 99},
    {2, "BndAmt", "sec", 733, 384, 0, 100, 1, kZone, 12, 61, 99},
    {3, "Speed", "sec", 796, 384, 0, 2, 0, kZone, 12, 58, 99},
    {4, "Filt Atk", "sec", 640, 303, 0, 1, 63, kZone, 19, 30, 99},
    {5, "Filt Dec", "sec", 687, 303, 0, 5, 65, kZone, 19, 32, 99},
    {6, "Filt Sus", "%", 734, 303, 0, 100, 66, kZone, 19, 33, 99},
    {7, "Filt Rel", "sec", 785, 303, 0, 5, 67, kZone, 19, 34, 99},
    {8, "Cuttoff", "", 607, 188, 20.1f, 19999, 0, kZone, 19, 27, 99},
    {9, "Q", "", 670, 188, 0, 20, 1, kZone, 19, 28, 99},
    {10, "F Type", "", 763, 178, 0, 10, 22, kZone, 21, 26, 0},
    {11, "FiltEnvAmt", "", 797, 188, 0, 100, 1, kZone, 19, 35, 0},
    {12, "Volume", "", 606, 100, 0, 200, 1, kZone, 19, 87, 99},
    {13, "Pan", "", 669, 100, -50, 50, 1, kZone, 19, 88, 0},
    {14, "Attack", "sec", 733, 100, 0, 1, 1, kZone, 19, 3, 99},
    {15, "Decay", "sec", 796, 100, 0, 5, 1, kZone, 19, 5, 99},
    {17, "InstrumentMenu", "", 793, 5, 0, 1, 21, kEd, 15, -2, 0},
    {18, "SaveInstrument", "", 830, 5, 0, 1, 21, kEd, 2, -2, 0},
    {19, "VUMeter", "", 496, 26, 0, 1, 10, kEd, 1, -2, 0},
    {20, "VUMeter", "", 496, 34, 0, 1, 11, kEd, 1, -2, 0},
    {21, "Next", "", 756, 26, 0, 1, 21, kEd, 5, -2, 0},
    {22, "Up", "", 756, 5, 0, 1, 21, kEd, 18, -2, 0},
    {23, "About", "", 88, 10, 0, 1, 34, kEd, 16, -2, 0},
    {24, "Browser", "", 18, 89, 0, 0, 60, kEd, 0, -2, 0},
    {25, "", "", 202, 66, 0, 1, 76, kEd, 8, -2, 0},
    {26, "Envelope", "", 0, 0, 0, 0, 16, kEd, 11, -2, 0},
    {91, "", "", 550, 415, 21, 108, 30, kEd, 6, -2, 0},
    {92, "Ex Zone", "", 831, 58, 0, 1, 21, kZone, 17, 85, 0},
    {93, "bank_views switch", "", 324, 425, 0, 4, 3, kEd, 3, -2, 0},
};

void copyText(char* out, std::size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text);
}

void fill(guiParam& p, const Row& row)
{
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
    return index >= 0 && index < kNumControls && index != kUnusedRecord;
}

void initParameters(ControlRecords& params, ViewRecords& views)
{
    for (guiParam& p : params)
        p = guiParam{};
    for (const Row& row : kRows)
        fill(params[std::size_t(row.index)], row);

    for (int i = 4; i <= 7; ++i)
        params[std::size_t(i)].linked = {kEnvelope};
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
        fill(p, Row{kFirstPad + n, name, "", place.x, place.y, 0, 1, 31, kEd, kBmpPad, -2, 0});
        p.containers = {place.bank};
        p.linked = {kNoteDisplay};
    }

    const ViewRecord placements[3] = {
        {241, 58, 326, 354, 4, 0, nullptr, kViewMain, true},
        {637, 266, 173, 29, 1, kViewEnvelope, nullptr, kViewMain, true},
        {0, 0, 872, 484, 1, kViewMain, nullptr, -1, true},
    };
    for (int i = 0; i < 3; ++i)
        views[std::size_t(i)] = placements[i];
    for (int id = 0; id < kNumViews; ++id) {
        ViewRecord& v = views[std::size_t(3 + id)];
        v = ViewRecord{};
        const ViewRecord& place = id < 4 ? placements[0] : id == kViewEnvelope ? placements[1] : placements[2];
        v.width = place.width;
        v.height = place.height;
    }
}

long knobImageCount(long bitmapWidth, long bitmapHeight)
{
    return bitmapHeight / divisor(bitmapWidth);
}

KIVGUI::CRect controlRect(const guiParam& p, long w, long h)
{
    const long x = p.x;
    const long y = p.y;
    const long positions = long(p.max);
    switch (p.kind) {
    case 0:
    case 1:
    case 2:
        return {x, y, x + w, y + w};
    case 3:
    case 4:
    case 46:
    case 50:
        return {x, y, x + w, y + h / divisor(positions)};
    case 10:
    case 11:
    case 16:
        return {x, y, x + w, y + h};
    case 13:
    case 14:
    case 52:
    case 53:
    case 59:
    case 74:
    case 75:
    case 68:
    case 69:
    case 70:
        return {x, y, x + w, y + p.imageHeight};
    case 21:
    case 23:
    case 76:
    case 29:
        return {x, y, x + w, y + h / divisor(positions + 1)};
    case 22:
    case 28:
    case 36:
        return {x, y, x + w, y + h / 2};
    case 30:
    case 57:
        return {x, y, x + w, y + h};
    case 31:
        return {x, y, x + w, y + h / 2};
    case 34:
        return {x, y, x + 85, y + 20};
    case 35:
    case 63:
    case 64:
    case 65:
    case 66:
    case 67:
        return {x, y, x + 25, y + 12};
    case 60:
        return kBrowserRect;
    default:
        return {};
    }
}

KIVGUI::CPoint containerOrigin(const ViewRecords& views, int viewId)
{
    if (viewId < 0 || viewId >= kNumViews)
        return {0, 0};
    // The placement that shows the view: pad banks in record 0, the
    // envelope view in record 1, the main view in record 2.
    const ViewRecord& place = viewId < 4 ? views[0] : viewId == kViewEnvelope ? views[1] : views[2];
    return {place.x, place.y};
}

PadPlace padPlace(int n)
{
    static constexpr int xs[4] = {4, 86, 169, 251};
    static constexpr int ys[4] = {270, 182, 93, 6};
    const int m = n % 16;
    return {n / 16, xs[m % 4], ys[m / 4]};
}

KIVGUI::CRect padLabelRect(const KIVGUI::CRect& pad)
{
    return {pad.left + 2, pad.top + 69, pad.right - 2, pad.bottom};
}

} // namespace kiveditor
