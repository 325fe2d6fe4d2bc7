// The translations between X11 input and the toolkit's words: buttons,
// modifiers, double clicks, wheel turns, keys and cursors, and the strips a
// scroll uncovers. Plain functions of numbers, so they are tested without a
// display. Both window layers (the Xlib layer and the XCB layer) translate
// through these, so that a key or a click means the same on either.
//
// UI thread only (the double-click detector keeps state).
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CRect.h"
#include "gui/toolkit/CView.h"

#include <cstdint>
#include <vector>

namespace KIVGUI::x11 {

// Which X modifier masks (Mod1Mask...) carry Alt and Super on this display.
struct ModifierMasks
{
    unsigned int alt = 1u << 3;   // Mod1Mask
    unsigned int super = 1u << 6; // Mod4Mask
};

// The button bit of an X button number: 1/2/3 left/middle/right, 8/9 the
// extra buttons; 0 for the wheel buttons 4-7 and anything else.
long buttonBitForXButton(unsigned int button);
// The buttons held in an X state mask (buttons 1-3 only; X has no mask for
// 8 and 9).
long buttonBitsForXState(unsigned int state);
// The button IWindowLayer::currentMouseButton answers for an X state mask
// and the extra buttons held (kButton4/kButton5 bits): left 1, right 2,
// middle 3, then 4 and 5; the first of them held, 0 for none.
int layerButtonForXState(unsigned int state, long extraButtons);

// The modifier keys held with an event: Ctrl plays the Mac's Command key,
// Super its Control key.
struct Modifiers
{
    bool shift = false;
    bool command = false; // Ctrl
    bool option = false;  // Alt
    bool control = false; // Super
};
Modifiers modifiersForXState(unsigned int state, const ModifierMasks& masks);
// The modifiers of a mouse word: Shift -> kShift, Ctrl -> kControl,
// Alt -> kAlt, Super -> kApple.
long modifierBitsForXState(unsigned int state, const ModifierMasks& masks);
// IWindowLayer::kMod... bits: Ctrl -> command, Shift, Alt -> option,
// Super -> control (so that the frame builds the same word as above).
int layerModifiersForXState(unsigned int state, const ModifierMasks& masks);

// The buttons held (kLButton... bits already), the modifiers and the click
// count as one word: left 2, middle 4, right 8, button 4 0x100, button 5
// 0x200; Shift 16, Command 32, Option 64, Control 128; 0x400 from the
// second click on.
long mouseButtonState(long buttons, const Modifiers& mods, int clickCount);
// The wheel's button state: the modifiers only.
long wheelButtonState(const Modifiers& mods);

// A wheel turn of X buttons 4-7: the axis and the distance (up and left
// positive); false for other buttons.
bool wheelForXButton(unsigned int button, CMouseWheelAxis& axis, float& distance);

// X has no click count: a press of the same button within 500 ms and 4
// pixels of the previous press is a double click.
class DoubleClickDetector
{
public:
    static constexpr std::uint32_t kIntervalMs = 500;
    static constexpr long kDistance = 4;
    // time is the X server's millisecond stamp (wraps at 2^32).
    bool press(unsigned int button, std::uint32_t time, long x, long y);
    void reset() { hasPrevious = false; }

private:
    bool hasPrevious = false;
    unsigned int lastButton = 0;
    std::uint32_t lastTime = 0;
    long lastX = 0;
    long lastY = 0;
};

// The keys that reach the frame as VST virtual keys: the frame's key list,
// 47 pairs, one for each VST key. Every other key is a character, but for
// those of kMoreKeys.
struct KeyTableEntry
{
    unsigned char vstKey;
    unsigned long keysym;
};
extern const KeyTableEntry kKeyTable[47];
// X's other names for keys of the list (Shift+Tab's ISO_Left_Tab, the
// keypad's Tab and Space, its navigation keys with Num Lock off) and the
// editing keys Clear, Select and Insert.
extern const KeyTableEntry kMoreKeys[16];

// A key: its keysym (as Shift and the locks make it) and the character it
// types (Unicode, 0 for none). A key of the tables gives its VST key and
// character 0; any other key its character, upper-cased with Shift.
// VstKeyCode.modifier: Shift 1, Alt 2, Super 4, Ctrl 8.
VstKeyCode translateKey(unsigned long keysym, std::uint32_t character, const Modifiers& mods);
// The Unicode character of a keysym, 0 when it has none.
std::uint32_t unicodeForKeysym(unsigned long keysym);

// The X font-cursor shape (XC_...) for a cursor type.
unsigned int fontCursorShape(CCursorType type);

// Adds r (cut to a width x height window) to a list of areas to repaint:
// merged into an area it overlaps, and the list folded into one area when
// it grows past 16.
void addDamage(std::vector<CRect>& damage, CRect r, long width, long height);
// A view's rectangle in its frame's coordinates.
CRect viewRectInFrame(const CView* view);

// Where an open text field of width pixels starts its text of textWidth
// (from the field's left edge). A text that fits is placed by its
// alignment: centred where the closed field draws it, else 3 pixels from
// the edge it keeps to, or fewer when the text needs the room. A wider text
// starts 3 pixels in and is scrolled by scroll pixels, kept between calls
// and moved only as far as keeps the caret (caretX from the text's start)
// inside the margins.
double fieldTextStart(double width, double textWidth, double caretX, long align, long& scroll);

// The strips of rect that a scroll by distance leaves uncovered, one per
// moving axis.
std::vector<CRect> scrollUncoveredStrips(const CRect& rect, const CPoint& distance);
// Where the pixels of rect that stay inside it come from and go to; false
// when nothing stays (a scroll by a whole side or more).
bool scrollCopy(const CRect& rect, const CPoint& distance, CRect& source, CPoint& destination);

} // namespace KIVGUI::x11
