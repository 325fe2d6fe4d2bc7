// The X11 translation tables: buttons, modifiers, wheel, double clicks,
// keys, cursors and scroll strips, and where an open text field puts its
// text.
#include <gtest/gtest.h>

#include "gui/toolkit/x11/X11Translate.h"

#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/IWindowLayer.h"

#include <X11/X.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <cmath>

namespace {

using namespace KIVGUI;
using namespace KIVGUI::x11;

// X reports wheel turns as buttons 4 to 7, so these give no button bit; wheelForXButton handles
// them. The further buttons 8 and 9 become kButton4 and kButton5.
TEST(X11Buttons, ButtonNumbersGiveTheButtonBits)
{
    struct Case
    {
        unsigned int button;
        long bit;
    };
    const Case cases[] = {{1, kLButton}, {2, kMButton}, {3, kRButton}, {4, 0},        {5, 0},
                          {6, 0},        {7, 0},        {8, kButton4}, {9, kButton5}, {10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(buttonBitForXButton(c.button), c.bit);
    }
    // A state mask can hold several buttons at once, and their bits are combined; modifier bits in
    // the same mask are ignored.
    EXPECT_EQ(buttonBitsForXState(Button1Mask | Button3Mask), kLButton | kRButton);
    EXPECT_EQ(buttonBitsForXState(Button2Mask | ShiftMask), kMButton);
}

// When several buttons are held, one number is reported, in the order left, right, middle, fourth,
// fifth. The numbers differ from X's own: right is 2 and middle is 3. Middle and right held
// together with kButton4 therefore give 2.
TEST(X11Buttons, TheLayerReportsTheFirstButtonHeld)
{
    struct Case
    {
        unsigned int state;
        // X's state word has no masks for buttons 8 and 9, so their bits are handed in separately.
        long extra;
        int button;
    };
    const Case cases[] = {
        {0, 0, 0},
        {ShiftMask | ControlMask, 0, 0},
        {Button1Mask, 0, 1},
        {Button3Mask, 0, 2},
        {Button2Mask, 0, 3},
        {0, kButton4, 4},
        {0, kButton5, 5},
        {0, kButton4 | kButton5, 4},
        {Button2Mask | Button3Mask, kButton4, 2},
        {Button1Mask | Button2Mask | Button3Mask, kButton5, 1},
        {Button2Mask, kButton4 | kButton5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.extra);
        EXPECT_EQ(layerButtonForXState(c.state, c.extra), c.button);
    }
}

// One X state is turned into three encodings: the bits of the mouse button word, the window
// layer's modifiers and the modifier byte of a key. Their bits are assigned differently, so a
// value of one must not be passed where another is expected.
TEST(X11Buttons, ModifiersFollowTheLinuxMapping)
{
    const ModifierMasks masks; // Alt on Mod1, Super on Mod4
    struct Case
    {
        unsigned int state;
        long word;
        int layer;
        unsigned char vst;
    };
    const Case cases[] = {
        {ShiftMask, kShift, IWindowLayer::kModShift, MODIFIER_SHIFT},
        {ControlMask, kControl, IWindowLayer::kModCommand, MODIFIER_CONTROL},
        {Mod1Mask, kAlt, IWindowLayer::kModOption, MODIFIER_ALTERNATE},
        {Mod4Mask, kApple, IWindowLayer::kModControl, MODIFIER_COMMAND},
        {Mod2Mask | LockMask, 0, 0, 0}, // Num Lock and Caps Lock are no modifiers
        {ShiftMask | ControlMask | Mod1Mask | Mod4Mask, kShift | kControl | kAlt | kApple, 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(modifierBitsForXState(c.state, masks), c.word);
        EXPECT_EQ(layerModifiersForXState(c.state, masks), c.layer);
        // The key's modifier byte is checked through translateKey, with the same letter in each
        // row so that only the state changes.
        EXPECT_EQ(translateKey(XK_a, 'a', modifiersForXState(c.state, masks)).modifier, c.vst);
    }
    // Ctrl+left click is 34: the word that resets a control to its default.
    EXPECT_EQ(buttonBitForXButton(1) | modifierBitsForXState(ControlMask, masks), 34);

    // Which of Mod1 to Mod5 carries Alt or Super depends on the keyboard map, so the masks are
    // passed in rather than fixed. Here Mod3 gives kAlt and Mod5 gives kApple.
    ModifierMasks moved;
    moved.alt = Mod3Mask;
    moved.super = Mod5Mask;
    EXPECT_EQ(modifierBitsForXState(Mod3Mask | Mod5Mask | Mod1Mask, moved), kAlt | kApple);
}

// X has no wheel event in its core protocol; each notch arrives as a button press. Up and button 6
// count as +1, down and button 7 as -1.
TEST(X11Buttons, WheelButtonsTurnTheWheel)
{
    struct Case
    {
        unsigned int button;
        CMouseWheelAxis axis;
        float distance;
    };
    const Case cases[] = {{4, kMouseWheelAxisY, 1.f},
                          {5, kMouseWheelAxisY, -1.f},
                          {6, kMouseWheelAxisX, 1.f},
                          {7, kMouseWheelAxisX, -1.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Preset to the other axis and to no distance, so that a call which returned true without
        // writing its results would fail.
        CMouseWheelAxis axis = kMouseWheelAxisX;
        float distance = 0;
        ASSERT_TRUE(wheelForXButton(c.button, axis, distance));
        EXPECT_EQ(axis, c.axis);
        EXPECT_EQ(distance, c.distance);
    }
    // False means an ordinary button. The axis and the distance are left uninitialised here, so
    // they must not be read after it.
    for (unsigned int b : {1u, 2u, 3u, 8u, 9u}) {
        CMouseWheelAxis axis;
        float distance;
        EXPECT_FALSE(wheelForXButton(b, axis, distance)) << b;
    }
}

// Both limits are inclusive, and each axis is measured on its own: 4 right and 4 up still counts,
// although the straight distance is more than 5 pixels.
TEST(X11DoubleClick, SameButtonWithin500MsAnd4Pixels)
{
    struct Case
    {
        const char* what;
        unsigned int button;
        std::uint32_t dt;
        long dx, dy;
        bool isDouble;
    };
    const Case cases[] = {
        {"same place at once", 1, 0, 0, 0, true}, {"500 ms later", 1, 500, 0, 0, true},
        {"501 ms later", 1, 501, 0, 0, false},    {"4 pixels right and up", 1, 100, 4, -4, true},
        {"5 pixels right", 1, 100, 5, 0, false},  {"5 pixels down", 1, 100, 0, 5, false},
        {"other button", 3, 100, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new detector for each row, so the press at 1000 ms is the first it sees and can never
        // be a double click.
        DoubleClickDetector d;
        EXPECT_FALSE(d.press(1, 1000, 50, 50));
        EXPECT_EQ(d.press(c.button, 1000 + c.dt, 50 + c.dx, 50 + c.dy), c.isDouble);
    }
}

// Server time is a 32-bit count of milliseconds that starts again at 0, so the difference has to
// be taken in unsigned arithmetic: 0x10 - 0xFFFFFF00 = 0x110 = 272. Comparing the times directly
// would make the later press look earlier.
TEST(X11DoubleClick, ServerTimeWrapsAndResetForgets)
{
    DoubleClickDetector d;
    EXPECT_FALSE(d.press(1, 0xFFFFFF00u, 10, 10));
    EXPECT_TRUE(d.press(1, 0x00000010u, 10, 10)); // 272 ms later, across the wrap
    EXPECT_TRUE(d.press(1, 0x00000100u, 10, 10)); // a third quick click counts as well
    d.reset();
    // Only 16 ms after the last press at the same place; without the reset this would have been a
    // double click.
    EXPECT_FALSE(d.press(1, 0x00000110u, 10, 10));
}

// A key found in the virtual key table reports no character, even where one exists, as for Space.
// Receivers can thus tell the two kinds apart by which field is set. The keypad's Home and Delete
// share the numbers of the ordinary keys.
TEST(X11Keys, FunctionAndKeypadKeysGiveVirtualKeys)
{
    struct Case
    {
        unsigned long keysym;
        unsigned char virt;
    };
    const Case cases[] = {
        {XK_BackSpace, 1},    {XK_Tab, 2},         {XK_ISO_Left_Tab, 2}, {XK_Clear, 3},
        {XK_Return, 4},       {XK_Pause, 5},       {XK_Escape, 6},       {XK_space, 7},
        {XK_End, 9},          {XK_Home, 10},       {XK_Left, 11},        {XK_Up, 12},
        {XK_Right, 13},       {XK_Down, 14},       {XK_Page_Up, 15},     {XK_Page_Down, 16},
        {XK_Select, 17},      {XK_Print, 18},      {XK_KP_Enter, 19},    {XK_Insert, 21},
        {XK_Delete, 22},      {XK_Help, 23},       {XK_KP_0, 24},        {XK_KP_7, 31},
        {XK_KP_8, 32},        {XK_KP_9, 33},       {XK_KP_Multiply, 34}, {XK_KP_Add, 35},
        {XK_KP_Subtract, 37}, {XK_KP_Decimal, 38}, {XK_KP_Divide, 39},   {XK_F1, 40},
        {XK_F12, 51},         {XK_Num_Lock, 52},   {XK_KP_Equal, 57},    {XK_KP_Home, 10},
        {XK_KP_Delete, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        // The braces set the first modifier, Shift, which has to pass through without changing the
        // virtual key.
        const VstKeyCode k = translateKey(c.keysym, unicodeForKeysym(c.keysym), {true});
        EXPECT_EQ(k.virt, c.virt);
        EXPECT_EQ(k.character, 0);
        EXPECT_EQ(k.modifier, MODIFIER_SHIFT);
    }
}

// The reverse of the virtual keys: virt stays 0 and the character is set. A Unicode keysym is
// 0x01000000 plus the code point, so 0x01000416 gives 0x416. Where both fields are 0, as for Shift
// alone, the key press carries nothing to type.
TEST(X11Keys, CharacterKeysGiveTheirCharacter)
{
    struct Case
    {
        unsigned long keysym;
        long character;
    };
    const Case cases[] = {
        {XK_a, 'a'},           {XK_A, 'A'},           {XK_1, '1'}, {XK_exclam, '!'},
        {XK_adiaeresis, 0xe4}, {0x01000416ul, 0x416}, // a Unicode keysym (Cyrillic Zhe)
        {XK_EuroSign, 0x20ac}, {0x0100d800ul, 0},     // a surrogate is no character
        {XK_Shift_L, 0},                              // a modifier key alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        const VstKeyCode k = translateKey(c.keysym, unicodeForKeysym(c.keysym), {});
        EXPECT_EQ(k.virt, 0);
        EXPECT_EQ(k.character, c.character);
    }
}

// Types without a shape of their own here, such as the wait cursor and the diagonal sizes, and
// values outside the enumeration, such as 42, fall back to the arrow.
TEST(X11Cursors, CursorTypesGiveFontCursors)
{
    struct Case
    {
        CCursorType type;
        unsigned int shape;
    };
    const Case cases[] = {
        {kCursorDefault, XC_left_ptr},
        {kCursorWait, XC_left_ptr},
        {kCursorHSize, XC_sb_h_double_arrow},
        {kCursorVSize, XC_sb_v_double_arrow},
        {kCursorSizeAll, XC_crosshair},
        {kCursorNESWSize, XC_left_ptr},
        {kCursorNWSESize, XC_left_ptr},
        {kCursorCopy, XC_plus},
        {kCursorNotAllowed, XC_X_cursor},
        {kCursorHand, XC_hand2},
        {static_cast<CCursorType>(42), XC_left_ptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(fontCursorShape(c.type), c.shape);
    }
}

// A move to the right or down uncovers the left or top edge, a negative one the opposite edge. For
// (3, -4) that is a left strip 3 wide over the full height and a bottom strip 4 high over the full
// width; the two overlap in the corner. A strip is never larger than the rectangle.
TEST(X11Scroll, UncoveredStripsPerAxis)
{
    const CRect r(10, 20, 110, 70); // 100 x 50
    struct Case
    {
        CPoint d;
        std::vector<CRect> strips;
    };
    const Case cases[] = {
        {{0, 0}, {}},
        {{5, 0}, {CRect(10, 20, 15, 70)}},
        {{-5, 0}, {CRect(105, 20, 110, 70)}},
        {{0, 7}, {CRect(10, 20, 110, 27)}},
        {{0, -7}, {CRect(10, 63, 110, 70)}},
        {{3, -4}, {CRect(10, 20, 13, 70), CRect(10, 66, 110, 70)}},
        {{0, 80}, {CRect(10, 20, 110, 70)}}, // more than the height: all of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d.h << "," << c.d.v);
        // The vectors are compared in order, so the strip for the horizontal move has to come
        // first.
        EXPECT_EQ(scrollUncoveredStrips(r, c.d), c.strips);
    }
}

// The source is the part of the rectangle that still lies inside it after the move, and dest is
// where its top left corner lands. For (5, 3) the source loses 5 columns on the right and 3 rows
// at the bottom, and lands at (15, 23).
TEST(X11Scroll, CopyStaysInsideTheRect)
{
    const CRect r(10, 20, 110, 70);
    CRect source;
    CPoint dest;
    ASSERT_TRUE(scrollCopy(r, CPoint(0, -10), source, dest));
    EXPECT_EQ(source, CRect(10, 30, 110, 70));
    EXPECT_EQ(dest, CPoint(10, 20));
    ASSERT_TRUE(scrollCopy(r, CPoint(5, 3), source, dest));
    EXPECT_EQ(source, CRect(10, 20, 105, 67));
    EXPECT_EQ(dest, CPoint(15, 23));
    // A move by the full width leaves no pixel to keep, and an empty rectangle has none; false
    // tells the caller that there is nothing to copy.
    EXPECT_FALSE(scrollCopy(r, CPoint(100, 0), source, dest));
    EXPECT_FALSE(scrollCopy(CRect(), CPoint(1, 0), source, dest));
}

// A text that fits the open field (the envelope's "100.00", 28.2 pixels in
// a field of 29) is placed whole, centred where the closed field draws it;
// only a text wider than the field scrolls, to keep the caret in view.
TEST(X11TextField, AFittingTextIsPlacedWholeAndAWiderOneScrollsToTheCaret)
{
    struct Case
    {
        const char* what;
        // All in pixels; the caret is its distance from the start of the text, not an index.
        double width, text, caret;
        long align;
        // The scroll goes in by reference and may be changed: this is the value before the call,
        // and the last field is the one expected after it.
        long scrollBefore;
        double start;
        long scroll;
    };
    // A centred text of 25.4 in 30 counts as 25, leaving 5, and half of that is cut to 2. Left and
    // right keep 3 pixels free, or share what is left: 27 in 29 leaves 1 on each side. A wider
    // text starts at 3 minus the scroll: with the caret at 40 in a field of 29, it must start at
    // 29 - 3 - 40 = -14, hence a scroll of 17.
    const Case cases[] = {
        {"centred, the closed field's place", 29, 28.2, 28.2, kCenterText, 0, 0, 0},
        {"centred, an odd slack rounds as the closed field", 30, 25.4, 0, kCenterText, 0, 2, 0},
        {"centred in a roomy field", 100, 20, 20, kCenterText, 0, 40, 0},
        {"left, 3 pixels in", 100, 20, 20, kLeftText, 0, 3, 0},
        {"left, closer when the text needs the room", 29, 27, 27, kLeftText, 0, 1, 0},
        {"right, 3 pixels in", 100, 20, 0, kRightText, 0, 77, 0},
        {"right, closer when the text needs the room", 29, 27, 27, kRightText, 0, 1, 0},
        {"fitting again, a scroll from before is dropped", 29, 20, 20, kCenterText, 12, 4, 0},
        {"wider, the caret at the end stays 3 pixels in", 29, 40, 40, kCenterText, 0, -14, 17},
        {"wider, the caret at the start", 29, 40, 0, kLeftText, 20, 3, 0},
        {"wider, the caret inside the view keeps the scroll", 29, 40, 30, kLeftText, 10, -7, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since the rows are const and the call writes its new scroll back.
        long scroll = c.scrollBefore;
        EXPECT_DOUBLE_EQ(fieldTextStart(c.width, c.text, c.caret, c.align, scroll), c.start);
        EXPECT_EQ(scroll, c.scroll);
    }
}

// The closed field draws a centred text from its width as the drawing
// context measures it (the advance rounded to whole pixels) at the pixel
// centredTextLeft gives; the open field, from the text's fractional advance,
// starts it on that same pixel whatever the fractions (a 30 pixel field and
// a 26.6 pixel text among them), wherever the field stands.
TEST(X11TextField, AFittingCentredTextStartsOnTheClosedFieldsPixel)
{
    // Counting whole tenths keeps the text widths from drifting, as repeated adding of 0.1 would.
    // The last one fills the field exactly, so each text here fits.
    for (long width : {28L, 29L, 30L, 31L, 64L})
        for (int tenths = 100; tenths <= width * 10; ++tenths) {
            const double text = tenths / 10.0;
            SCOPED_TRACE(::testing::Message() << width << " px field, " << text << " px text");
            // The rounding has to come before the centring: 26.6 measures 27, which leaves 3 in a
            // field of 30 and starts at 1. Centring the fraction itself would give 1.7, which
            // could land on the next pixel.
            const long measured = static_cast<long>(std::floor(text + 0.5));
            for (long left : {0L, 7L, 200L}) {
                const CRect closed(left, 0, left + width, 20);
                // Starts off zero to show that a fitting text clears it.
                long scroll = 5;
                const double open = fieldTextStart(static_cast<double>(width), text, text, kCenterText, scroll);
                // centredTextLeft answers in the frame's coordinates and fieldTextStart from the
                // field's own left edge, so the edge is taken off before comparing.
                EXPECT_EQ(open, static_cast<double>(centredTextLeft(closed, measured) - left));
                EXPECT_EQ(scroll, 0);
            }
        }
}

} // namespace
