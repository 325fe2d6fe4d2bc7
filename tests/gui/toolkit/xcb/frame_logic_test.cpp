// The XCB window layer's rules without a display: key and button words,
// cursors, rectangles, the text field's keys, menu choices, drop flavours,
// file dialog paths, and the frame's event handlers against an in-memory
// port.
#include "gui/toolkit/x11/FrameEvents.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/xcb/FrameLogic.h"
#include "gui/toolkit/xcb/WindowLayerChoice.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/x11/X11WindowLayer.h"

#include "gui/toolkit/toolkit_fixtures.h"

#include <X11/keysym.h>

#include <cstring>

namespace kivtest {
namespace {

using namespace KIVGUI::xcb;
using namespace KIVGUI::x11;

// A key in the key table comes out as its virtual code with character 0. Any other key keeps
// virtual code 0 and passes its character on, upper-cased under Shift. Each row fixes one of these
// outcomes, or one modifier bit.
TEST(XcbKeys, TranslateAsTheKeyTableSays)
{
    struct Case
    {
        const char* what;
        unsigned long keysym;
        std::uint32_t character;
        // The four flags stand for Shift, Ctrl, Alt and Super, in that order. Their bits in the
        // result do not follow that order: 1, 8, 2 and 4, so all four together give 15.
        Modifiers mods;
        // 0 means the key has no row in the key table.
        unsigned char virt;
        long expectedCharacter;
        unsigned char modifier;
    };
    // Keypad 8 shows the rule for table keys: the typed '8' is dropped and only code 32 remains.
    // Menu has neither a table row nor a character, so both of its results are 0.
    const Case cases[] = {
        {"Backspace is the Delete key: back, no character", XK_BackSpace, 8, {}, 1, 0, 0},
        {"shifted letter upper-cased", XK_a, 'a', {true, false, false, false}, 0, 'A', 1},
        {"plain letter", XK_a, 'a', {}, 0, 'a', 0},
        {"Latin-1 letter upper-cased", XK_eacute, 0xe9, {true, false, false, false}, 0, 0xc9, 1},
        {"F5", XK_F5, 0, {}, 44, 0, 0},
        {"keypad Enter", XK_KP_Enter, 0x0d, {}, 19, 0, 0},
        {"Return", XK_Return, 0x0d, {}, 4, 0, 0},
        {"keypad Equals", XK_KP_Equal, '=', {}, 57, 0, 0},
        {"keypad 8", XK_KP_8, '8', {}, 32, 0, 0},
        {"Menu is not in the table", XK_Menu, 0, {}, 0, 0, 0},
        {"Ctrl is the command key: 8", XK_s, 's', {false, true, false, false}, 0, 's', 8},
        {"Alt is option: 2", XK_x, 'x', {false, false, true, false}, 0, 'x', 2},
        {"Super is control: 4", XK_x, 'x', {false, false, false, true}, 0, 'x', 4},
        {"all four", XK_Left, 0, {true, true, true, true}, 11, 0, 15},
    };
    for (const Case& c : cases) {
        const VstKeyCode key = translateKey(c.keysym, c.character, c.mods);
        EXPECT_EQ(key.virt, c.virt) << c.what;
        EXPECT_EQ(key.character, c.expectedCharacter) << c.what;
        EXPECT_EQ(key.modifier, c.modifier) << c.what;
    }
}

// The frame's key list, row by row: the VST key each key reaches the frame
// as, written out apart from the layer's table so that a row swapped or
// moved there shows here.
TEST(XcbKeys, EveryKeyOfTheListReachesTheFrameAsItsVstKey)
{
    struct Row
    {
        const char* name;
        unsigned long keysym;
        unsigned char vstKey;
    };
    const Row rows[] = {
        {"Backspace", XK_BackSpace, 1},  {"Tab", XK_Tab, 2},           {"Return", XK_Return, 4},
        {"Pause", XK_Pause, 5},          {"Escape", XK_Escape, 6},     {"Space", XK_space, 7},
        {"End", XK_End, 9},              {"Home", XK_Home, 10},        {"Left", XK_Left, 11},
        {"Up", XK_Up, 12},               {"Right", XK_Right, 13},      {"Down", XK_Down, 14},
        {"Page Up", XK_Page_Up, 15},     {"Page Down", XK_Page_Down, 16},
        {"Print", XK_Print, 18},         {"keypad Enter", XK_KP_Enter, 19},
        {"Help", XK_Help, 23},           {"Delete", XK_Delete, 22},    {"keypad 0", XK_KP_0, 24},
        {"keypad 1", XK_KP_1, 25},       {"keypad 2", XK_KP_2, 26},    {"keypad 3", XK_KP_3, 27},
        {"keypad 4", XK_KP_4, 28},       {"keypad 5", XK_KP_5, 29},    {"keypad 6", XK_KP_6, 30},
        {"keypad 7", XK_KP_7, 31},       {"keypad 8", XK_KP_8, 32},    {"keypad 9", XK_KP_9, 33},
        {"keypad *", XK_KP_Multiply, 34}, {"keypad +", XK_KP_Add, 35},
        {"keypad -", XK_KP_Subtract, 37}, {"keypad .", XK_KP_Decimal, 38},
        {"keypad /", XK_KP_Divide, 39},  {"F1", XK_F1, 40},            {"F2", XK_F2, 41},
        {"F3", XK_F3, 42},               {"F4", XK_F4, 43},            {"F5", XK_F5, 44},
        {"F6", XK_F6, 45},               {"F7", XK_F7, 46},            {"F8", XK_F8, 47},
        {"F9", XK_F9, 48},               {"F10", XK_F10, 49},          {"F11", XK_F11, 50},
        {"F12", XK_F12, 51},             {"Num Lock", XK_Num_Lock, 52}, {"keypad =", XK_KP_Equal, 57},
    };
    // The loop below indexes both arrays with the same i. Equal sizes keep it inside the table,
    // and a row added to the table fails to compile here until the list has it too.
    static_assert(std::size(rows) == std::size(kKeyTable));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        // A space is passed as the typed character for each key, so the 0 expected below shows
        // that the translation drops it, not that there was nothing to drop.
        const VstKeyCode key = translateKey(r.keysym, 0x20, {});
        EXPECT_EQ(key.virt, r.vstKey) << r.name;
        EXPECT_EQ(key.character, 0) << r.name;
        // The position counts as well as the code: row i here must be row i of the table. Help
        // (23) therefore stands before Delete (22), out of numeric order.
        EXPECT_EQ(kKeyTable[i].vstKey, r.vstKey) << "row " << i << ": " << r.name;
    }
}

// Shift upper-cases letters only: signs, digits and the Latin-1 letters
// without a capital there keep their codes.
TEST(XcbKeys, ShiftLeavesWhatIsNoLetter)
{
    const Modifiers shift{true, false, false, false};
    struct Case
    {
        std::uint32_t typed;
        long shifted;
    };
    // Capitals in Latin-1 lie 0x20 below their small letters, as in 0xe0 to 0xc0. The same step
    // would turn 0xf7 into the multiplication sign 0xd7 and 0xff into sharp s, 0xdf, so a plain
    // range check is not enough.
    const Case cases[] = {
        {0xf7, 0xf7}, // division sign, not the multiplication sign 0xd7
        {0xff, 0xff}, // y with diaeresis: its capital is not Latin-1
        {0xdf, 0xdf}, // sharp s
        {0xd7, 0xd7}, {'1', '1'}, {'-', '-'}, {0xe0, 0xc0}, {0xfe, 0xde}, {'z', 'Z'},
    };
    // 0x1000000 plus the code is the X11 keysym form for a Unicode character. It matches none of
    // the keys listed above, so the result comes from the character and not from the key table.
    for (const Case& c : cases)
        EXPECT_EQ(translateKey(0x1000000ul + c.typed, c.typed, shift).character, c.shifted)
            << std::hex << c.typed;
}

// The pairs are compared with j starting after i, so no row meets itself. A keysym held twice
// would give one key two possible answers, and a code held twice would make two keys look the same
// to the frame.
TEST(XcbKeys, TableHoldsEachVstKeyOnce)
{
    for (std::size_t i = 0; i < std::size(kKeyTable); ++i)
        for (std::size_t j = i + 1; j < std::size(kKeyTable); ++j) {
            EXPECT_NE(kKeyTable[i].vstKey, kKeyTable[j].vstKey) << i << " " << j;
            EXPECT_NE(kKeyTable[i].keysym, kKeyTable[j].keysym) << i << " " << j;
        }
}

TEST(XcbMouse, ButtonStateWords)
{
    struct Case
    {
        long buttons;
        Modifiers mods;
        int clicks;
        long state;
    };
    // The word is the button's bit, plus the modifier bits, plus 0x400 from the second click on; a
    // third click gives the same word as a second. Shift, Ctrl, Alt and Super are 16, 32, 64 and
    // 128 here, which differ from the bits used for keys.
    const Case cases[] = {
        {kLButton, {}, 1, 2},
        {kLButton, {}, 2, 2 | 0x400},
        {kLButton, {}, 3, 2 | 0x400},
        {kRButton, {true, false, false, false}, 1, 8 | 16},
        {kMButton, {false, true, false, false}, 1, 4 | 32},
        {kButton4, {false, false, true, false}, 1, 0x100 | 64},
        {kButton5, {false, false, false, true}, 1, 0x200 | 128},
        {0, {}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mouseButtonState(c.buttons, c.mods, c.clicks), c.state) << c.buttons;
    // A wheel word has modifier bits and no button bit: Shift and Ctrl give 16 + 32 = 48.
    EXPECT_EQ(wheelButtonState({true, true, false, false}), 16 | 32);
}

TEST(XcbCursor, ThemeCursorsByTypeAndSystem)
{
    struct Case
    {
        CCursorType type;
        int version;
        ThemeCursor cursor;
    };
    // Some shapes depend on the version: the two resize cursors are there at 0x1030 but fall back
    // to the cross at 0x1020, and the not-allowed cursor falls back to the arrow at 0x1010. A type
    // outside the enumeration, 42 here, gets the arrow as well.
    const Case cases[] = {
        {kCursorWait, 0x1040, kThemeWatch},
        {kCursorHSize, 0x1030, kThemeResizeLeftRight},
        {kCursorHSize, 0x1020, kThemeCross},
        {kCursorVSize, 0x1030, kThemeResizeUpDown},
        {kCursorVSize, 0x1020, kThemeCross},
        {kCursorSizeAll, 0x1040, kThemeCross},
        {kCursorNESWSize, 0x1040, kThemeCross},
        {kCursorNWSESize, 0x1040, kThemeCross},
        {kCursorCopy, 0x1040, kThemeCopyArrow},
        {kCursorNotAllowed, 0x1020, kThemeNotAllowed},
        {kCursorNotAllowed, 0x1010, kThemeArrow},
        {kCursorHand, 0x1040, kThemeOpenHand},
        {kCursorDefault, 0x1040, kThemeArrow},
        {static_cast<CCursorType>(42), 0x1040, kThemeArrow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(themeCursorFor(c.type, c.version), c.cursor) << c.type << " " << c.version;
}

TEST(XcbRedraw, TheRequestsAreaIsTruncated)
{
    // Position and size are truncated each on its own and added afterwards: 10 + 30 gives a right
    // edge of 40. Adding first would give 10.9 + 30.7 = 41.6, and so 41.
    EXPECT_EQ(redrawArea(10.9, 20.2, 30.7, 5.5), CRect(10, 20, 40, 25));
}

TEST(XcbTextField, EndingKeys)
{
    // The keysym and the typed character go through textFieldCharacter first, and its result alone
    // decides whether the key commits, cancels or types. Both Enter keys commit.
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_Return, 0x0d)), TextFieldKey::kCommit);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_KP_Enter, 0x0d)), TextFieldKey::kCommit);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_Escape, 0x1b)), TextFieldKey::kCancel);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_a, 'a')), TextFieldKey::kType);
    // Tab arrives without a character and does not end the editing.
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_Tab, 0)), TextFieldKey::kType);
}

TEST(XcbTextField, ReadBackIsCutTo255BytesOnACharacter)
{
    EXPECT_EQ(readBackText("12.5"), "12.5");
    EXPECT_EQ(readBackText(std::string(300, 'x')).size(), 255u);
    // 254 ASCII bytes and a two-byte character that would end at byte 256.
    const std::string typed = std::string(254, 'x') + "\xc3\xa9" + "tail";
    // The two-byte character takes bytes 255 and 256. A cut at exactly 255 would keep its first
    // byte alone, which is not valid UTF-8, so the whole character goes and 254 bytes remain.
    EXPECT_EQ(readBackText(typed), std::string(254, 'x'));
}

TEST(XcbDrop, FlavourPriority)
{
    struct Case
    {
        std::vector<std::string> offered;
        // Index into the offered list, or -1 when nothing in it can be used.
        long chosen;
        long type;
    };
    // The kind of flavour decides, not its place in the offer: a file list wins over UTF8_STRING
    // and a Unicode charset over plain text, though each comes second. An unusable type beside a
    // usable one is passed over.
    const Case cases[] = {
        {{"text/plain", "text/plain;charset=utf-16"}, 1, 2},
        {{"UTF8_STRING", "text/uri-list"}, 1, 0},
        {{"text/plain", "text/plain;charset=utf-8"}, 1, 2},
        {{"text/xml", "image/png"}, 0, 1},
        {{"STRING"}, 0, 1},
        {{"image/png", "application/x-thing"}, -1, -1},
        {{}, -1, -1},
    };
    for (const Case& c : cases) {
        const long chosen = preferredFlavour(c.offered);
        EXPECT_EQ(chosen, c.chosen) << c.offered.size();
        // -1 must not be used as an index; converted to size_t it would be far past the end of the
        // list.
        if (chosen >= 0) {
            EXPECT_EQ(containerTypeOf(flavourOfType(c.offered[size_t(chosen)])), c.type);
        }
    }
}

TEST(XcbDrop, ItemsOfAFileListAndOfUnicodeText)
{
    auto files = dragItemsFrom(kFlavourFileUrl,
                               "file:///home/me/Kick%20One.wav\r\nfile:///tmp/b.wav\r\n");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].type, 0);
    EXPECT_EQ(files[0].data, "/home/me/Kick One.wav");

    // "Aé" in UTF-16, little-endian with a byte order mark.
    const std::string utf16("\xff\xfe" "A\0" "\xe9\0", 6);
    // The string was built with an explicit length of 6 because it holds zero bytes, where a plain
    // literal would end early. The byte order mark does not show up in the item, and 0xe9 becomes
    // the two UTF-8 bytes c3 a9.
    auto text = dragItemsFrom(kFlavourUnicodeText, utf16);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].type, 2);
    EXPECT_EQ(text[0].data, "A\xc3\xa9");

    // The container is reference counted: the test holds the reference from new and gives it up
    // with forget() at the end.
    auto* container = new ItemDragContainer(files);
    long size = 0, type = 0;
    auto* first = static_cast<const char*>(container->first(size, type));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "/home/me/Kick One.wav");
    // The size counts the 21 characters of the path without the terminating zero, which is
    // nevertheless there, as the string comparison above needs it.
    EXPECT_EQ(size, 21);
    EXPECT_NE(container->next(size, type), nullptr);
    // With two items, first() and one next() use them up; the following next() answers null. In
    // the same way getType() answers -1 for index 2, one past the last.
    EXPECT_EQ(container->next(size, type), nullptr);
    EXPECT_EQ(container->getType(1), 0);
    EXPECT_EQ(container->getType(2), -1);
    container->forget();
}

TEST(XcbLayerChoice, The32BitBundleTakesXcbUnlessTheCocoaSwitchIsSet)
{
    // The first argument is the Cocoa switch, the second says whether this is a 32-bit build. Only
    // switch off and 32-bit together choose XCB.
    EXPECT_EQ(windowLayerKindFor(false, true), WindowLayerKind::kXcb);
    EXPECT_EQ(windowLayerKindFor(true, true), WindowLayerKind::kXlib);
    EXPECT_EQ(windowLayerKindFor(false, false), WindowLayerKind::kXlib);
    EXPECT_EQ(windowLayerKindFor(true, false), WindowLayerKind::kXlib);
    // Casting a pointer yields null when the layer is of another class, so a wrong choice shows as
    // a failed expectation and not as an exception.
    EXPECT_NE(dynamic_cast<XcbWindowLayer*>(&windowLayerOf(WindowLayerKind::kXcb)), nullptr);
    EXPECT_NE(dynamic_cast<X11WindowLayer*>(&windowLayerOf(WindowLayerKind::kXlib)), nullptr);
    EXPECT_FALSE(CFrame::getCocoaMode());
    // The switch is static and outlives this test. It has to be set back to false below, or later
    // tests in the same program would start with it on.
    CFrame::setCocoaMode(true);
    EXPECT_EQ(currentWindowLayerKind(), WindowLayerKind::kXlib);
    CFrame::setCocoaMode(false);
    EXPECT_EQ(currentWindowLayerKind(),
              sizeof(void*) == 4 ? WindowLayerKind::kXcb : WindowLayerKind::kXlib);
}

// ---- The frame's event handlers against an in-memory port ----

class FakePort : public IFramePort
{
public:
    bool windowActive() const override { return active; }
    bool pointerOverFrame() const override { return over; }
    // Counts the calls and gives the answer the test has set, so that a test can tell both whether
    // the handler passed an event on and what it made of the reply.
    long callNextHandler() override
    {
        ++nextCalls;
        return next;
    }
    // The defaults describe the ordinary case: an active window, the pointer over the frame, and a
    // next handler that takes nothing. A test changes only what it is about.
    bool active = true;
    bool over = true;
    long next = kEventNotHandled;
    int nextCalls = 0;
};

// A container that says when it goes.
class WatchedContainer : public ItemDragContainer
{
public:
    // The flag belongs to the test and is written by the destructor, so it must live longer than
    // the container.
    explicit WatchedContainer(bool* gone) : ItemDragContainer({{0, "/tmp/a.wav"}}), flag(gone) {}
    ~WatchedContainer() override { *flag = true; }
    bool* flag;
};

// A frame of 200 by 100 with one logging view at 10,10 to 60,60, driven by a FrameEventHandler
// under the XCB layer's rules. Tests call the handler directly, steer it through the port, and
// read from the log what reached the view.
class XcbFrameEvents : public WindowLayerTest
{
protected:
    XcbFrameEvents()
    {
        frame = new CFrame(CRect(0, 0, 200, 100), &parentWindow, nullptr);
        view = new LogView(CRect(10, 10, 60, 60), "v", &log);
        frame->addView(view);
        handler = std::make_unique<FrameEventHandler>(*frame, port, XcbWindowLayer::kRules);
    }
    ~XcbFrameEvents() override
    {
        // The handler was built on the frame, so it goes first, while the frame still exists.
        handler.reset();
        frame->forget();
    }
    FakePort port;
    EventLog log;
    CFrame* frame = nullptr;
    LogView* view = nullptr;
    std::unique_ptr<FrameEventHandler> handler;
};

TEST_F(XcbFrameEvents, KeysOnlyWhileFocused)
{
    VstKeyCode key;
    key.character = 'k';
    EXPECT_EQ(handler->rawKeyDown(key), kEventNotHandled);
    EXPECT_EQ(log.joined(), "");

    handler->setHasFocus(true);
    EXPECT_TRUE(handler->hasFocus());
    frame->setFocusView(view);
    // Clears whatever taking the focus has logged, so that only the keys remain to be compared.
    log.clear();
    view->keyResult = -1; // the view does not take it
    EXPECT_EQ(handler->rawKeyDown(key), kEventNotHandled);
    view->keyResult = 1;
    EXPECT_EQ(handler->rawKeyDown(key), kEventHandled);
    // The refused key is in the log too, since the view was asked before it declined; 107 is the
    // code of 'k'.
    EXPECT_EQ(log.joined(), "v:key 107 v:key 107");

    handler->setHasFocus(false);
    EXPECT_EQ(handler->rawKeyDown(key), kEventNotHandled);
}

TEST_F(XcbFrameEvents, MovesOverAnInactiveWindowDoNothing)
{
    port.active = false;
    EXPECT_EQ(handler->mouseMoved(CPoint(20, 20), 0), kEventNotHandled);
    EXPECT_EQ(log.joined(), "");
    port.active = true;
    EXPECT_EQ(handler->mouseMoved(CPoint(20, 20), 0), kEventHandled);
    EXPECT_NE(log.joined().find("v:entered 20,20"), std::string::npos) << log.joined();
}

TEST_F(XcbFrameEvents, DoubleClickWordReachesTheView)
{
    const long buttons = mouseButtonState(kLButton, {}, 2);
    EXPECT_EQ(handler->mouseDown(CPoint(15, 15), buttons), kEventHandled);
    // The next handler is called once even though the view took the click, and its "not handled"
    // does not replace the view's answer.
    EXPECT_EQ(port.nextCalls, 1);
    EXPECT_EQ(log.lines.at(0), "v:down 15,15 " + std::to_string(2 | 0x400));
}

TEST_F(XcbFrameEvents, OverAnotherWindowOnlyTheClickInProgressEnds)
{
    port.over = false;
    EXPECT_EQ(handler->mouseDown(CPoint(15, 15), kLButton), kEventNotHandled);
    EXPECT_EQ(handler->mouseUp(CPoint(15, 15), kLButton), kEventNotHandled);
    EXPECT_EQ(log.joined(), "");

    port.over = true;
    EXPECT_EQ(handler->mouseDown(CPoint(15, 15), kLButton), kEventHandled);
    port.over = false; // the pointer left the frame while the button is held
    // x = 250 lies outside the 200 wide frame, yet the release reaches the view that took the
    // press. Without it that view would stay in its pressed state.
    EXPECT_EQ(handler->mouseUp(CPoint(250, 15), kLButton), kEventHandled);
    EXPECT_EQ(log.joined(), "v:down 15,15 2 v:up 250,15");
}

TEST_F(XcbFrameEvents, TheProgramsOwnDragReachesTheDropTargetAndEndsWithTheRelease)
{
    auto* pad = new LogView(CRect(100, 10, 160, 60), "pad", &log);
    frame->addView(pad);
    // The row under the click starts a drag of a file path.
    view->onDown = [](LogView* v) {
        CPoint where(20, 20);
        std::string path = "/samples/kick.wav";
        // The drag starts from inside the view's own mouse-down, so it is already pending when the
        // handler's mouseDown returns.
        v->getFrame()->StartDrag(where, path);
    };
    EXPECT_EQ(handler->mouseDown(CPoint(20, 20), kLButton), kEventHandled);
    EXPECT_TRUE(frame->isDragPending());
    EXPECT_EQ(handler->mouseDragged(CPoint(120, 30), kLButton), kEventHandled);
    EXPECT_EQ(handler->mouseDragged(CPoint(130, 40), kLButton), kEventHandled);
    EXPECT_EQ(handler->mouseUp(CPoint(135, 45), kLButton), kEventHandled);
    // The moves go to the pad under the pointer and not to the pressed view. On release the pad
    // gets the drop first, then the source gets its mouse-up, which closes the click that began
    // the drag.
    EXPECT_EQ(log.joined(), "v:down 20,20 2 pad:OnDragDrop 120,30 2 pad:OnDragDrop 130,40 2 "
                            "pad:HandleDrop 135,45 2 v:up 135,45")
        << "the drop target sees the drag, the source its release";
    EXPECT_FALSE(frame->isDragPending());
    // The next press and release are an ordinary click again.
    log.clear();
    view->onDown = nullptr;
    handler->mouseDown(CPoint(120, 30), kLButton);
    handler->mouseUp(CPoint(120, 30), kLButton);
    EXPECT_EQ(log.joined(), "pad:down 120,30 2 pad:up 120,30");
}

// Released outside the window straight from a pad (no move in between), the
// drag still tells the pad it left, through the container that holds it.
TEST_F(XcbFrameEvents, TheProgramsOwnDragReleasedOutsideTheWindowLeavesThePadItHovered)
{
    auto* pads = new CViewContainer(CRect(100, 10, 190, 90), nullptr);
    frame->addView(pads);
    pads->addView(new LogView(CRect(0, 0, 40, 40), "pad", &log));
    view->onDown = [](LogView* v) {
        CPoint where(20, 20);
        std::string path = "/samples/kick.wav";
        v->getFrame()->StartDrag(where, path);
    };
    handler->mouseDown(CPoint(20, 20), kLButton);
    handler->mouseDragged(CPoint(120, 30), kLButton);
    port.over = false;
    EXPECT_EQ(handler->mouseUp(CPoint(250, 30), kLButton), kEventHandled);
    // The pad logs positions relative to its container at 100,10: the move to 120,30 shows as
    // 20,20 and the release at 250,30 as 150,20. That last call carries buttons 0 and is how the
    // pad learns that the drag has left. The source sits directly in the frame and logs 250,30
    // unchanged.
    EXPECT_EQ(log.joined(), "v:down 20,20 2 pad:OnDragDrop 20,20 2 pad:OnDragDrop 150,20 0 v:up 250,30");
    EXPECT_FALSE(frame->isDragPending());
    // The container must forget its hovered pad as well, or the next drag would start with a stale
    // one.
    EXPECT_EQ(pads->getDropView(), nullptr);
}

TEST_F(XcbFrameEvents, LeavingTheWindowEndsTheTrackingOfTheViewUnderThePointer)
{
    EXPECT_EQ(handler->mouseMoved(CPoint(20, 20), 0), kEventHandled);
    ASSERT_NE(log.joined().find("v:entered 20,20"), std::string::npos) << log.joined();
    log.clear();
    EXPECT_EQ(handler->trackingExited(true, CPoint(250, 20)), kEventHandled);
    EXPECT_NE(log.joined().find("v:exited"), std::string::npos) << log.joined();
    // Back over the view it is entered again.
    log.clear();
    handler->mouseMoved(CPoint(21, 21), 0);
    EXPECT_NE(log.joined().find("v:entered 21,21"), std::string::npos) << log.joined();
}

TEST_F(XcbFrameEvents, DownOutsideAnyViewAnswersWhatTheNextHandlerSays)
{
    // 7 is none of the usual answers, so getting it back shows that the result came from the port.
    port.next = 7;
    // The press does land on the view, but a view that declines it counts as no view at all.
    view->downResult = kMouseEventNotImplemented;
    EXPECT_EQ(handler->mouseDown(CPoint(15, 15), kLButton), 7);
}

TEST_F(XcbFrameEvents, DragLeaveReleasesTheContainer)
{
    bool gone = false;
    bool accept = false;
    // The handler takes over the container: the test never calls forget() on it, and the flag
    // shows when the last reference has gone.
    EXPECT_EQ(handler->dragEnter(new WatchedContainer(&gone), CPoint(20, 20), accept),
              kEventHandled);
    EXPECT_TRUE(accept);
    EXPECT_EQ(handler->dragWithin(CPoint(21, 21)), kEventHandled);
    EXPECT_EQ(handler->dragLeave(CPoint(300, 21)), kEventHandled);
    EXPECT_TRUE(gone);
    EXPECT_EQ(handler->currentDrag(), nullptr);
    // Nothing dragged now: within, leave and receive do nothing.
    log.clear();
    EXPECT_EQ(handler->dragWithin(CPoint(21, 21)), kEventHandled);
    EXPECT_EQ(handler->dragReceive(CPoint(21, 21)), kEventHandled);
    EXPECT_EQ(log.joined(), "");
}

TEST_F(XcbFrameEvents, ANewDragLetsGoOfOneNeverEnded)
{
    bool firstGone = false, secondGone = false;
    bool accept = false;
    handler->dragEnter(new WatchedContainer(&firstGone), CPoint(20, 20), accept);
    // The second drag enters without a leave or a drop for the first. The handler must release the
    // old container itself, or it would leak.
    handler->dragEnter(new WatchedContainer(&secondGone), CPoint(20, 20), accept);
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
    EXPECT_EQ(handler->dragReceive(CPoint(20, 20)), kEventHandled);
    EXPECT_TRUE(secondGone);
    EXPECT_NE(log.joined().find("v:drop 20,20"), std::string::npos) << log.joined();
}

TEST_F(XcbFrameEvents, RedrawRequestDrawsItsAreaOnly)
{
    Surface s(200, 100);
    auto* context = new CDrawContext(frame, s.get());
    frame->setFrameDrawContext(context);
    // The frame keeps the context it was given, so the test can drop its own reference here.
    context->forget();
    frame->setBackgroundColor(kRedCColor);
    // A width of 0 is refused before anything is drawn, which the untouched pixel confirms.
    EXPECT_EQ(handler->redrawRequest(100, 20, 0, 30), kEventNotHandled); // empty
    EXPECT_EQ(s.at(100, 30), 0u);
    // 100.6 is cut to 100, so the area covers columns 100 to 139 and rows 20 to 49. The checks
    // take its first and last pixel and the neighbours just outside, at columns 99 and 140.
    EXPECT_EQ(handler->redrawRequest(100.6, 20, 40, 30), kEventHandled);
    EXPECT_EQ(s.at(100, 20), argb(kRedCColor));
    EXPECT_EQ(s.at(139, 49), argb(kRedCColor));
    EXPECT_EQ(s.at(140, 49), 0u);
    EXPECT_EQ(s.at(99, 30), 0u);
    // The surface ends with this test body, while the frame lives on until the fixture's
    // destructor. The frame must let go of the context before that.
    frame->setFrameDrawContext(nullptr);
}

TEST_F(XcbFrameEvents, WheelTakesTheAxisAndModifiers)
{
    // Only the first flag, Shift, is given, so the word passed with the wheel step is 16.
    EXPECT_EQ(handler->wheel(CPoint(20, 20), true, -1.f, wheelButtonState({true})), kEventHandled);
    EXPECT_NE(log.joined().find("v:wheel 20,20 -1"), std::string::npos) << log.joined();
}

} // namespace
} // namespace kivtest
