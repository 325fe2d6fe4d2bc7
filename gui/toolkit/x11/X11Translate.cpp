#include "gui/toolkit/x11/X11Translate.h"

#include "gui/toolkit/CDrawContext.h"

#include <X11/X.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

namespace KIVGUI::x11 {

long buttonBitForXButton(unsigned int button)
{
    switch (button) {
    case 1: return kLButton;
    case 2: return kMButton;
    case 3: return kRButton;
    case 8: return kButton4;
    case 9: return kButton5;
    default: return 0;
    }
}

long buttonBitsForXState(unsigned int state)
{
    long bits = 0;
    if (state & Button1Mask)
        bits |= kLButton;
    if (state & Button2Mask)
        bits |= kMButton;
    if (state & Button3Mask)
        bits |= kRButton;
    return bits;
}

int layerButtonForXState(unsigned int state, long extraButtons)
{
    if (state & Button1Mask)
        return 1;
    if (state & Button3Mask)
        return 2;
    if (state & Button2Mask)
        return 3;
    if (extraButtons & kButton4)
        return 4;
    if (extraButtons & kButton5)
        return 5;
    return 0;
}

long modifierBitsForXState(unsigned int state, const ModifierMasks& masks)
{
    long bits = 0;
    if (state & ShiftMask)
        bits |= kShift;
    if (state & ControlMask)
        bits |= kControl;
    if (state & masks.alt)
        bits |= kAlt;
    if (state & masks.super)
        bits |= kApple;
    return bits;
}

int layerModifiersForXState(unsigned int state, const ModifierMasks& masks)
{
    // The frame turns command into kControl and control into kApple.
    int mods = 0;
    if (state & ControlMask)
        mods |= 1; // kModCommand
    if (state & ShiftMask)
        mods |= 2; // kModShift
    if (state & masks.alt)
        mods |= 4; // kModOption
    if (state & masks.super)
        mods |= 8; // kModControl
    return mods;
}

unsigned char vstModifiersForXState(unsigned int state, const ModifierMasks& masks)
{
    unsigned char mods = 0;
    if (state & ShiftMask)
        mods |= MODIFIER_SHIFT;
    if (state & masks.alt)
        mods |= MODIFIER_ALTERNATE;
    if (state & masks.super)
        mods |= MODIFIER_COMMAND;
    if (state & ControlMask)
        mods |= MODIFIER_CONTROL;
    return mods;
}

bool wheelForXButton(unsigned int button, CMouseWheelAxis& axis, float& distance)
{
    switch (button) {
    case 4:
        axis = kMouseWheelAxisY;
        distance = 1.f;
        return true;
    case 5:
        axis = kMouseWheelAxisY;
        distance = -1.f;
        return true;
    case 6:
        axis = kMouseWheelAxisX;
        distance = 1.f;
        return true;
    case 7:
        axis = kMouseWheelAxisX;
        distance = -1.f;
        return true;
    default: return false;
    }
}

bool DoubleClickDetector::press(unsigned int button, std::uint32_t time, long x, long y)
{
    const long dx = x - lastX;
    const long dy = y - lastY;
    const bool isDouble = hasPrevious && button == lastButton &&
                          static_cast<std::uint32_t>(time - lastTime) <= kIntervalMs &&
                          dx >= -kDistance && dx <= kDistance && dy >= -kDistance &&
                          dy <= kDistance;
    hasPrevious = true;
    lastButton = button;
    lastTime = time;
    lastX = x;
    lastY = y;
    return isDouble;
}

namespace {

struct KeyPair
{
    unsigned long keysym;
    unsigned char virt;
};

// Function, editing and keypad keys; the keypad digits, operators, Enter,
// Num Lock and Equals have keys of their own, as on a Mac keyboard.
constexpr KeyPair kKeyTable[] = {
    {XK_BackSpace, 1},
    {XK_Tab, 2},
    {XK_ISO_Left_Tab, 2},
    {XK_KP_Tab, 2},
    {XK_Clear, 3},
    {XK_Return, 4},
    {XK_Pause, 5},
    {XK_Escape, 6},
    {XK_space, 7},
    {XK_KP_Space, 7},
    {XK_End, 9},
    {XK_Home, 10},
    {XK_Left, 11},
    {XK_Up, 12},
    {XK_Right, 13},
    {XK_Down, 14},
    {XK_Page_Up, 15},
    {XK_Page_Down, 16},
    {XK_Select, 17},
    {XK_Print, 18},
    {XK_KP_Enter, 19},
    {XK_Insert, 21},
    {XK_Delete, 22},
    {XK_Help, 23},
    {XK_KP_0, 24},
    {XK_KP_1, 25},
    {XK_KP_2, 26},
    {XK_KP_3, 27},
    {XK_KP_4, 28},
    {XK_KP_5, 29},
    {XK_KP_6, 30},
    {XK_KP_7, 31},
    {XK_KP_8, 32},
    {XK_KP_9, 33},
    {XK_KP_Multiply, 34},
    {XK_KP_Add, 35},
    {XK_KP_Subtract, 37},
    {XK_KP_Decimal, 38},
    {XK_KP_Divide, 39},
    {XK_F1, 40},
    {XK_F2, 41},
    {XK_F3, 42},
    {XK_F4, 43},
    {XK_F5, 44},
    {XK_F6, 45},
    {XK_F7, 46},
    {XK_F8, 47},
    {XK_F9, 48},
    {XK_F10, 49},
    {XK_F11, 50},
    {XK_F12, 51},
    {XK_Num_Lock, 52},
    {XK_KP_Equal, 57},
    // The keypad's second meanings (Num Lock off) are the editing keys.
    {XK_KP_Home, 10},
    {XK_KP_End, 9},
    {XK_KP_Left, 11},
    {XK_KP_Up, 12},
    {XK_KP_Right, 13},
    {XK_KP_Down, 14},
    {XK_KP_Page_Up, 15},
    {XK_KP_Page_Down, 16},
    {XK_KP_Insert, 21},
    {XK_KP_Delete, 22},
};

} // namespace

std::uint32_t unicodeForKeysym(unsigned long keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return static_cast<std::uint32_t>(keysym); // Latin-1 keysyms are their code points
    if ((keysym & 0xff000000ul) == 0x01000000ul) {
        const std::uint32_t cp = static_cast<std::uint32_t>(keysym & 0x00ffffffu);
        if (cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff))
            return cp;
        return 0;
    }
    if (keysym == XK_EuroSign)
        return 0x20ac;
    return 0;
}

VstKeyCode vstKeyForKeysym(unsigned long keysym, unsigned char modifiers)
{
    VstKeyCode key;
    key.modifier = modifiers;
    for (const KeyPair& p : kKeyTable) {
        if (p.keysym == keysym) {
            key.virt = p.virt;
            return key;
        }
    }
    key.character = static_cast<long>(unicodeForKeysym(keysym));
    return key;
}

unsigned int fontCursorShape(CCursorType type)
{
    switch (type) {
    case kCursorHSize: return XC_sb_h_double_arrow;
    case kCursorVSize: return XC_sb_v_double_arrow;
    case kCursorSizeAll: return XC_crosshair;
    case kCursorCopy: return XC_plus;
    case kCursorNotAllowed: return XC_X_cursor;
    case kCursorHand: return XC_hand2;
    default: return XC_left_ptr;
    }
}

std::vector<CRect> scrollUncoveredStrips(const CRect& r, const CPoint& d)
{
    std::vector<CRect> strips;
    const long w = r.width();
    const long h = r.height();
    auto strip = [&strips, &r](long x, long y, long sw, long sh) {
        CRect s(x, y, x + sw, y + sh);
        s.bound(r); // a scroll by more than a side uncovers the whole rect
        if (!s.isEmpty())
            strips.push_back(s);
    };
    if (d.h > 0)
        strip(r.left, r.top, d.h, h);
    else if (d.h < 0)
        strip(r.left + w + d.h, r.top, -d.h, h);
    if (d.v > 0)
        strip(r.left, r.top, w, d.v);
    else if (d.v < 0)
        strip(r.left, r.top + h + d.v, w, -d.v);
    return strips;
}

double fieldTextStart(double width, double textWidth, double caretX, long align, long& scroll)
{
    constexpr double kMargin = 3;
    if (textWidth <= width) {
        scroll = 0;
        const double margin = std::min(kMargin, (width - textWidth) / 2);
        switch (align) {
        case kCenterText:
            return static_cast<double>(centredTextLeft(CRect(0, 0, static_cast<long>(width), 1),
                                                       static_cast<long>(std::floor(textWidth + 0.5))));
        case kRightText: return width - margin - textWidth;
        default: return margin;
        }
    }
    const double caret = kMargin + caretX;
    if (caret - static_cast<double>(scroll) > width - kMargin)
        scroll = static_cast<long>(caret - (width - kMargin));
    if (caret - static_cast<double>(scroll) < kMargin)
        scroll = static_cast<long>(caret - kMargin);
    if (scroll < 0)
        scroll = 0;
    return kMargin - static_cast<double>(scroll);
}

bool scrollCopy(const CRect& r, const CPoint& d, CRect& source, CPoint& destination)
{
    CRect dest = r;
    dest.offset(d.h, d.v);
    dest.bound(r);
    if (dest.isEmpty() || r.isEmpty())
        return false;
    source = dest;
    source.offset(-d.h, -d.v);
    destination = dest.getTopLeft();
    return true;
}

void addDamage(std::vector<CRect>& damage, CRect r, long width, long height)
{
    r.bound(CRect(0, 0, width, height));
    if (r.isEmpty())
        return;
    for (CRect& d : damage) {
        if (d.rectOverlap(r)) {
            d.unite(r);
            return;
        }
    }
    damage.push_back(r);
    if (damage.size() > 16) {
        CRect all = damage.front();
        for (const CRect& d : damage)
            all.unite(d);
        damage.assign(1, all);
    }
}

CRect viewRectInFrame(const CView* view)
{
    const CRect r = view->getViewSize();
    CPoint origin = r.getTopLeft();
    view->localToFrame(origin);
    return CRect(origin, r.getSize());
}

} // namespace KIVGUI::x11
