/*
 * Turns X button numbers, state masks, keysyms and pointer stamps into the toolkit's values, and
 * works out the rectangles for scrolling and repainting. Modifiers go through one intermediate
 * struct, from which the mouse word, the layer's bits and the key modifiers are each built. State
 * lives in the double-click detector and in what callers pass by reference, namely the text scroll
 * and the damage list. scrollCopy and scrollUncoveredStrips belong together: one gives the pixels
 * to move, the other the areas left to paint.
 */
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
    // X numbers the right button 3 and the middle one 2, the reverse of this answer. Right is
    // tested first, so with both held the result is 2.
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

Modifiers modifiersForXState(unsigned int state, const ModifierMasks& masks)
{
    Modifiers m;
    m.shift = (state & ShiftMask) != 0;
    m.command = (state & ControlMask) != 0;
    // A mask of 0 leaves its modifier unset for every state.
    m.option = (state & masks.alt) != 0;
    m.control = (state & masks.super) != 0;
    return m;
}

long modifierBitsForXState(unsigned int state, const ModifierMasks& masks)
{
    return wheelButtonState(modifiersForXState(state, masks));
}

int layerModifiersForXState(unsigned int state, const ModifierMasks& masks)
{
    // The frame turns command into kControl and control into kApple.
    const Modifiers m = modifiersForXState(state, masks);
    // Ctrl with Alt gives 1 + 4 = 5.
    int mods = 0;
    if (m.command)
        mods |= 1; // kModCommand
    if (m.shift)
        mods |= 2; // kModShift
    if (m.option)
        mods |= 4; // kModOption
    if (m.control)
        mods |= 8; // kModControl
    return mods;
}

long wheelButtonState(const Modifiers& mods)
{
    long state = 0;
    if (mods.shift)
        state |= kShift;
    if (mods.command)
        state |= kControl;
    if (mods.option)
        state |= kAlt;
    if (mods.control)
        state |= kApple;
    return state;
}

long mouseButtonState(long buttons, const Modifiers& mods, int clickCount)
{
    // Other bits are dropped so that they cannot pass for modifiers or the double-click flag. Left
    // button with Shift on a second click gives 2 + 16 + 0x400 = 0x412.
    long state = buttons & (kLButton | kMButton | kRButton | kButton4 | kButton5);
    state |= wheelButtonState(mods);
    if (clickCount >= 2)
        state |= kDoubleClick;
    return state;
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
    // axis and distance are left untouched here, so callers must check the result before using
    // them.
    default: return false;
    }
}

bool DoubleClickDetector::press(unsigned int button, std::uint32_t time, long x, long y)
{
    const long dx = x - lastX;
    const long dy = y - lastY;
    // The unsigned subtraction survives the wrap of the server's clock: 4294967200 followed by 100
    // is 196 ms. Both limits are inclusive, and the distance is tested per axis, so a move of 4 by
    // 4 pixels still counts.
    const bool isDouble = hasPrevious && button == lastButton &&
                          static_cast<std::uint32_t>(time - lastTime) <= kIntervalMs &&
                          dx >= -kDistance && dx <= kDistance && dy >= -kDistance &&
                          dy <= kDistance;
    // A double click is itself remembered as the previous press, so a quick third press reports
    // true again unless reset is called between.
    hasPrevious = true;
    lastButton = button;
    lastTime = time;
    lastX = x;
    lastY = y;
    return isDouble;
}

// VST virtual keys by number: 1 back, 2 tab, 3 clear, 4 return, 5 pause,
// 6 escape, 7 space, 9 end, 10 home, 11-14 arrows, 15/16 page up/down,
// 17 select, 18 print, 19 enter, 21 insert, 22 delete, 23 help, 24-33
// keypad digits, 34 multiply, 35 add, 37 subtract, 38 decimal, 39 divide,
// 40-51 F1-F12, 52 num lock, 57 equals. The keypad's digits, operators,
// Enter, Num Lock and Equals have keys of their own, as on a Mac keyboard.
const KeyTableEntry kKeyTable[47] = {
    {1, XK_BackSpace}, {2, XK_Tab},          {4, XK_Return},       {5, XK_Pause},
    {6, XK_Escape},    {7, XK_space},        {9, XK_End},          {10, XK_Home},
    {11, XK_Left},     {12, XK_Up},          {13, XK_Right},       {14, XK_Down},
    {15, XK_Page_Up},  {16, XK_Page_Down},   {18, XK_Print},       {19, XK_KP_Enter},
    {23, XK_Help},     {22, XK_Delete},      {24, XK_KP_0},        {25, XK_KP_1},
    {26, XK_KP_2},     {27, XK_KP_3},        {28, XK_KP_4},        {29, XK_KP_5},
    {30, XK_KP_6},     {31, XK_KP_7},        {32, XK_KP_8},        {33, XK_KP_9},
    {34, XK_KP_Multiply}, {35, XK_KP_Add},   {37, XK_KP_Subtract}, {38, XK_KP_Decimal},
    {39, XK_KP_Divide}, {40, XK_F1},         {41, XK_F2},          {42, XK_F3},
    {43, XK_F4},       {44, XK_F5},          {45, XK_F6},          {46, XK_F7},
    {47, XK_F8},       {48, XK_F9},          {49, XK_F10},         {50, XK_F11},
    {51, XK_F12},      {52, XK_Num_Lock},    {57, XK_KP_Equal},
};

// Several keysyms may share one VST key, since the lookup runs from keysym to key. The size must
// match the entries: a spare slot would be zero-filled and match keysym 0.
const KeyTableEntry kMoreKeys[16] = {
    // Shift+Tab, and the keypad's own Tab and Space.
    {2, XK_ISO_Left_Tab}, {2, XK_KP_Tab}, {7, XK_KP_Space},
    // Clear, Select and Insert.
    {3, XK_Clear}, {17, XK_Select}, {21, XK_Insert},
    // The keypad's second meanings (Num Lock off) are the editing keys.
    {10, XK_KP_Home}, {9, XK_KP_End}, {11, XK_KP_Left}, {12, XK_KP_Up}, {13, XK_KP_Right},
    {14, XK_KP_Down}, {15, XK_KP_Page_Up}, {16, XK_KP_Page_Down}, {21, XK_KP_Insert},
    {22, XK_KP_Delete},
};

namespace {

std::uint32_t upperCase(std::uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    // Latin-1 small letters (not the division sign, not y with diaeresis).
    if (c >= 0xe0 && c <= 0xfe && c != 0xf7)
        return c - 0x20;
    // Sharp s, y with diaeresis and letters beyond Latin-1 come through unchanged, as their
    // capitals are not 0x20 below them within Latin-1.
    return c;
}

const KeyTableEntry* findKey(unsigned long keysym)
{
    for (const KeyTableEntry& entry : kKeyTable)
        if (entry.keysym == keysym)
            return &entry;
    for (const KeyTableEntry& entry : kMoreKeys)
        if (entry.keysym == keysym)
            return &entry;
    return nullptr;
}

} // namespace

VstKeyCode translateKey(unsigned long keysym, std::uint32_t character, const Modifiers& mods)
{
    VstKeyCode key;
    // The tables win over the character: Space arrives as virtual key 7 and its character is
    // ignored.
    if (const KeyTableEntry* entry = findKey(keysym))
        key.virt = entry->vstKey;
    else
        key.character = static_cast<long>(mods.shift ? upperCase(character) : character);
    // The names cross here: mods.command is the Ctrl key and sets MODIFIER_CONTROL, while
    // mods.control is Super and sets MODIFIER_COMMAND.
    if (mods.command)
        key.modifier |= MODIFIER_CONTROL;
    if (mods.shift)
        key.modifier |= MODIFIER_SHIFT;
    if (mods.option)
        key.modifier |= MODIFIER_ALTERNATE;
    if (mods.control)
        key.modifier |= MODIFIER_COMMAND;
    return key;
}

std::uint32_t unicodeForKeysym(unsigned long keysym)
{
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return static_cast<std::uint32_t>(keysym); // Latin-1 keysyms are their code points
    // Keysyms of this form carry the code point in their low 24 bits: 0x01000416 gives 0x416.
    // Surrogates and values past 0x10ffff are no characters and give 0.
    if ((keysym & 0xff000000ul) == 0x01000000ul) {
        const std::uint32_t cp = static_cast<std::uint32_t>(keysym & 0x00ffffffu);
        if (cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff))
            return cp;
        return 0;
    }
    // The euro's keysym lies outside both ranges above, so it needs a case of its own.
    if (keysym == XK_EuroSign)
        return 0x20ac;
    return 0;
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
    // Positive distances move the pixels right and down, which bares the left and top edges. A
    // 100x50 rect at 0,0 scrolled by (10, -5) yields 0,0 to 10,50 and 0,45 to 100,50; the two
    // strips share a corner. No movement yields an empty list.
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
    // Text that fits drops any old scroll, so shortening a long text brings its start back into
    // view. The margin shrinks with the room: width 100 and text 98 leave 1 pixel.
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
    // With width 100, scroll 0 and caretX 150 the caret is at 153, past 97, so scroll becomes 56
    // and the text starts at -53. Moving back to caretX 40 then sets scroll to 40, which puts the
    // caret at 3.
    const double caret = kMargin + caretX;
    if (caret - static_cast<double>(scroll) > width - kMargin)
        scroll = static_cast<long>(caret - (width - kMargin));
    // Tested second so that the left margin wins in a field too narrow for both margins.
    if (caret - static_cast<double>(scroll) < kMargin)
        scroll = static_cast<long>(caret - kMargin);
    if (scroll < 0)
        scroll = 0;
    return kMargin - static_cast<double>(scroll);
}

bool scrollCopy(const CRect& r, const CPoint& d, CRect& source, CPoint& destination)
{
    // The target is clipped first and the source derived from it by moving back, so both stay
    // inside r. A 100x50 rect at 0,0 scrolled by (10, -5) copies 0,5 to 90,50 onto 10,0. On false
    // the outputs are not written.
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
    // The first overlapping area takes r in and the search stops. The grown area may now overlap
    // others in the list, so entries are not guaranteed to be disjoint.
    for (CRect& d : damage) {
        if (d.rectOverlap(r)) {
            d.unite(r);
            return;
        }
    }
    damage.push_back(r);
    // The seventeenth separate area triggers the fold, so the list holds at most 16 on return. The
    // price is repainting the gaps between the areas.
    if (damage.size() > 16) {
        CRect all = damage.front();
        for (const CRect& d : damage)
            all.unite(d);
        damage.assign(1, all);
    }
}

// The view must not be null. Just the top left corner is converted; the size is carried over
// unchanged.
CRect viewRectInFrame(const CView* view)
{
    const CRect r = view->getViewSize();
    CPoint origin = r.getTopLeft();
    view->localToFrame(origin);
    return CRect(origin, r.getSize());
}

} // namespace KIVGUI::x11
