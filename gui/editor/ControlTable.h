// The editor window as data: 94 control records, each the control of one
// control number (its tag, its host parameter for 0-15), and nine view
// records (three placements and the six views they show). The editor builds
// its views and controls from these at each opening; every later callback,
// host parameter and refresh finds its record by control number.
//
// UI thread only (the table belongs to one editor).
#pragma once

#include "engine/control/EngineWrite.h"
#include "gui/editor/ControlKinds.h"
#include "gui/toolkit/CColor.h"
#include "gui/toolkit/CRect.h"

#include <array>
#include <vector>

namespace KIVGUI {
class CView;
class CViewContainer;
class CControl;
} // namespace KIVGUI

namespace kiveditor {

inline constexpr int kNumControls = 94;
inline constexpr int kNumViewRecords = 9;
inline constexpr int kNumViews = 6;
inline constexpr int kNumBitmaps = 22;
inline constexpr int kFirstBitmapId = 128;

// Where a record's value lives: the scopes of a control's write into the
// engine (engine/control/EngineWrite.h).
using kiv::Scope;

// Control numbers the editor reads by name.
enum ControlNumber : int
{
    kCutoff = 8,
    kFilterType = 10,
    kVolume = 12,
    kUnusedRecord = 16,
    kInstrumentMenu = 17,
    kSaveButton = 18,
    kMeterLeft = 19,
    kMeterRight = 20,
    kNextButton = 21,
    kUpButton = 22,
    kAbout = 23,
    kBrowser = 24,
    kEnvelope = 26,
    kFirstPad = 27,
    kLastPad = 90,
    kNoteDisplay = 91,
    kExclusiveZone = 92,
    kBankSwitch = 93,
};

// Bitmap list indices (resource id - 128).
enum BitmapIndex : int
{
    kBmpPad = 0,
    kBmpMeterOn = 1,
    kBmpBankSwitch = 3,
    kBmpPlusMinus = 13,
    kBmpWave = 9,
    kBmpMeterOff = 10,
    kBmpEnvelope = 11,
    kBmpBackground = 14,
    kBmpAbout = 16,
};

// View ids: the four pad banks, the envelope view, the main view.
inline constexpr int kViewEnvelope = 4;
inline constexpr int kViewMain = 5;
// A container id that means the frame itself.
inline constexpr int kFrameContainer = -1;

struct guiParam
{
    int x = 0;
    int y = 0;
    int imageHeight = 0;  // one image of a switch's film strip
    float min = 0.0f;
    float max = 0.0f;
    char name[64] = {};
    char units[16] = {};
    ControlKind kind = ControlKind::kLogKnob;
    Scope scope = Scope::kEditor;
    int bitmapIndex = 0;
    float engineValue = 0.0f;   // in engine units, min .. max
    float controlValue = 0.0f;  // as the control holds it (0..1 for most kinds)
    float offsetAmount = 0.0f;
    bool offsetFlag = false;
    KIVGUI::CView* label = nullptr;
    KIVGUI::CControl* valueDisplay = nullptr;
    KIVGUI::CControl* control = nullptr;
    long displayRect[4] = {0, 0, 20, 10};  // x, y, width, height
    std::vector<int> containers;           // view ids; -1 or -2 = the frame
    int effectSlot = 0;
    int engineParamId = -2;                // -2 = none
    std::vector<int> linked;               // records this one drives
    int refreshGroup = -1;
    int filterIndex = -1;
    bool showValueDisplay = false;
    KIVGUI::CColor textColor = KIVGUI::kWhiteCColor;
};

struct ViewRecord
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int viewCount = 0;
    int firstViewId = 0;
    KIVGUI::CViewContainer* container = nullptr;
    int parentId = -1;  // -1 = the frame
    bool attach = false;
};

using ControlRecords = std::array<guiParam, kNumControls>;
using ViewRecords = std::array<ViewRecord, kNumViewRecords>;

// Background bitmap of each view id (-1 = none).
inline constexpr std::array<int, kNumViews> kViewBackground = {-1, -1, -1, -1, -1, kBmpBackground};

// Records 0-15 and 17-93; never 16, negatives or 94 and above.
bool IsParamUsed(int index);

// Fills the table and the view records.
void initParameters(ControlRecords& params, ViewRecords& views);

// The rectangle of a record's control within its container, from the
// record and the size of its bitmap (W x H), by kind. Kinds that build no
// control give an empty rectangle. A film strip whose divisor is 0 counts
// as one image (an image that failed to load has no size).
KIVGUI::CRect controlRect(const guiParam& record, long bitmapWidth, long bitmapHeight);

// The number of images in a knob's strip: H / W, a width of 0 counting as 1.
long knobImageCount(long bitmapWidth, long bitmapHeight);

// Where a view id's container sits in the window (-1 and -2: the frame).
KIVGUI::CPoint containerOrigin(const ViewRecords& views, int viewId);

// Pads: record kFirstPad + n is pad n + 1, in bank n / 16.
struct PadPlace
{
    int bank;  // view id 0-3
    int x;     // within the bank
    int y;
};
PadPlace padPlace(int n);

// The rectangle of a pad's name label, from the pad's rectangle.
KIVGUI::CRect padLabelRect(const KIVGUI::CRect& pad);

// The instrument-name label of record 17 and the sample browser's area.
inline constexpr KIVGUI::CRect kInstrumentLabelRect{532, 5, 690, 20};
inline constexpr KIVGUI::CRect kBrowserRect{23, 85, 226, 440};
// Where the About splash shows its bitmap (its top left corner).
inline constexpr KIVGUI::CPoint kSplashOrigin{200, 82};
// The pad-bank area's origin in the window.
inline constexpr KIVGUI::CPoint kPadAreaOrigin{241, 58};

// The option menu's entries, index = the engine's filter type.
inline constexpr std::array<const char*, 11> kFilterTypeNames = {
    "None",        "LoPass 1Pole", "HiPass 1Pole", "AllPass 1Pole", "LoPass 2Pole", "HiPass 2Pole",
    "BPass 2Pole", "BStop 2Pole",  "Peak 2Pole",   "LoPass 4Pole",  "HiPass 4Pole",
};

} // namespace kiveditor
