// The XCB window layer's rules without a display: key and button words,
// cursors, rectangles, the text field's keys, menu choices, drop flavours,
// file dialog paths, and the frame's event handlers against an in-memory
// port.
#include "gui/toolkit/xcb/FrameEvents.h"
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

TEST(XcbKeys, TranslateAsTheKeyTableSays)
{
    struct Case
    {
        const char* what;
        unsigned long keysym;
        std::uint32_t character;
        Modifiers mods;
        unsigned char virt;
        long expectedCharacter;
        unsigned char modifier;
    };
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
        {"Insert is not in the table", XK_Insert, 0, {}, 0, 0, 0},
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

TEST(XcbRects, ConversionsOrderTheSides)
{
    PlatformRect r;
    CRect2Rect(CRect(30, 40, 10, 5), r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 30);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.bottom, 40);
    CRect back;
    Rect2CRect(r, back);
    EXPECT_EQ(back, CRect(10, 5, 30, 40));
    EXPECT_EQ(redrawArea(10.9, 20.2, 30.7, 5.5), CRect(10, 20, 40, 25));
}

TEST(XcbTextField, EndingKeysAndTextInput)
{
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_Return, 0x0d)), TextFieldKey::kCommit);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_KP_Enter, 0x0d)), TextFieldKey::kCommit);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_Escape, 0x1b)), TextFieldKey::kCancel);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_a, 'a')), TextFieldKey::kType);
    EXPECT_EQ(textFieldKey(textFieldCharacter(XK_Tab, 0)), TextFieldKey::kType);
    EXPECT_EQ(textInputResult(true, true), kEventNotHandled);
    EXPECT_EQ(textInputResult(true, false), kEventPassToWindow);
    EXPECT_EQ(textInputResult(false, false), kEventPassToWindow);
}

TEST(XcbTextField, ReadBackIsCutTo255BytesOnACharacter)
{
    EXPECT_EQ(readBackText("12.5"), "12.5");
    EXPECT_EQ(readBackText(std::string(300, 'x')).size(), 255u);
    // 254 ASCII bytes and a two-byte character that would end at byte 256.
    const std::string typed = std::string(254, 'x') + "\xc3\xa9" + "tail";
    EXPECT_EQ(readBackText(typed), std::string(254, 'x'));
}

TEST(XcbMenu, ChoiceWords)
{
    int menu = 0;
    long index = 0;
    const std::uint32_t word = menuChoiceWord(3, 0);
    EXPECT_EQ(word, (3u << 16) | 1u);
    ASSERT_TRUE(decodeMenuChoice(word, menu, index));
    EXPECT_EQ(menu, 3);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(decodeMenuChoice(0, menu, index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(decodeMenuChoice(3u << 16, menu, index)); // item 0: nothing chosen
    EXPECT_EQ(menuChoiceWord(0, 4), 0u);
}

TEST(XcbDrop, FlavourPriority)
{
    struct Case
    {
        std::vector<std::string> offered;
        long chosen;
        long type;
    };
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
    auto text = dragItemsFrom(kFlavourUnicodeText, utf16);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].type, 2);
    EXPECT_EQ(text[0].data, "A\xc3\xa9");

    auto* container = new ItemDragContainer(files);
    long size = 0, type = 0;
    auto* first = static_cast<const char*>(container->first(size, type));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "/home/me/Kick One.wav");
    EXPECT_EQ(size, 21);
    EXPECT_NE(container->next(size, type), nullptr);
    EXPECT_EQ(container->next(size, type), nullptr);
    EXPECT_EQ(container->getType(1), 0);
    EXPECT_EQ(container->getType(2), -1);
    container->forget();
}

TEST(XcbFileDialog, TitlesAndDefaultName)
{
    EXPECT_EQ(fileDialogTitle(kFileSave, nullptr), "Select a Destination");
    EXPECT_EQ(fileDialogTitle(kFileDirectory, ""), "Select Directory");
    EXPECT_EQ(fileDialogTitle(kFileLoad, nullptr), "Select a File to Open");
    EXPECT_EQ(fileDialogTitle(kFileLoadMultiple, nullptr), "Select Files to Open");
    EXPECT_EQ(fileDialogTitle(kFileSave, "Save Kit"), "Save Kit");
    EXPECT_EQ(defaultSaveName("/home/me/Kits/Rock.qrv"), "Rock.qrv");
    EXPECT_EQ(defaultSaveName("Rock.qrv"), "Rock.qrv");
    EXPECT_EQ(defaultSaveName(nullptr), ""); // no initial path: no name, no crash
}

TEST(XcbFileDialog, ReturnPathIsBoundedTo1024Bytes)
{
    char out[kReturnPathSize];
    struct Case
    {
        std::size_t folder;
        std::size_t name;
        bool fits;
    };
    // folder + "/" + name + terminator: 1024 bytes fit, 1025 do not.
    const Case cases[] = {
        {10, 5, true}, {1000, 22, true}, {1000, 23, false}, {1023, 1, false}, {2000, 1, false},
    };
    for (const Case& c : cases) {
        std::string folder(c.folder, 'f');
        folder[0] = '/';
        const std::string name(c.name, 'n');
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(composeReturnPath(folder.c_str(), name.c_str(), out, sizeof out), c.fits)
            << c.folder << "+" << c.name;
        if (c.fits) {
            EXPECT_EQ(std::string(out), folder + "/" + name);
        } else {
            EXPECT_EQ(out[0], 0);
        }
    }
    EXPECT_FALSE(composeReturnPath(nullptr, "a", out, sizeof out));
    EXPECT_FALSE(composeReturnPath("/tmp", nullptr, out, sizeof out));
}

TEST(XcbFileDialog, FilterByExtensionCaseAside)
{
    const std::vector<std::string> wav = {"wav", "aif"};
    EXPECT_TRUE(fileFilterPasses("/s/KICK.WAV", false, wav));
    EXPECT_TRUE(fileFilterPasses("/s/a.Aif", false, wav));
    EXPECT_FALSE(fileFilterPasses("/s/a.mp3", false, wav));
    EXPECT_FALSE(fileFilterPasses("/s.wav/noext", false, wav));
    EXPECT_TRUE(fileFilterPasses("/s/Folder", true, wav));
    EXPECT_TRUE(fileFilterPasses("/s/a.mp3", false, {}));
}

TEST(XcbDialogs, AlertButtonsAndDoubleClickTime)
{
    EXPECT_FALSE(alertButtons(0).hasCancel);
    EXPECT_TRUE(alertButtons(1).okIsDefault);
    EXPECT_TRUE(alertButtons(2).hasCancel);
    EXPECT_FALSE(alertButtons(2).okIsDefault);
    EXPECT_EQ(doubleClickTime(100), 250);
    EXPECT_EQ(doubleClickTime(400), 400);
}

TEST(XcbLayerChoice, The32BitBundleTakesXcbUnlessTheCocoaSwitchIsSet)
{
    EXPECT_EQ(windowLayerKindFor(false, true), WindowLayerKind::kXcb);
    EXPECT_EQ(windowLayerKindFor(true, true), WindowLayerKind::kXlib);
    EXPECT_EQ(windowLayerKindFor(false, false), WindowLayerKind::kXlib);
    EXPECT_EQ(windowLayerKindFor(true, false), WindowLayerKind::kXlib);
    EXPECT_NE(dynamic_cast<XcbWindowLayer*>(&windowLayerOf(WindowLayerKind::kXcb)), nullptr);
    EXPECT_NE(dynamic_cast<X11WindowLayer*>(&windowLayerOf(WindowLayerKind::kXlib)), nullptr);
    EXPECT_FALSE(CFrame::getCocoaMode());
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
    long callNextHandler() override
    {
        ++nextCalls;
        return next;
    }
    bool active = true;
    bool over = true;
    long next = kEventNotHandled;
    int nextCalls = 0;
};

// A container that says when it goes.
class WatchedContainer : public ItemDragContainer
{
public:
    explicit WatchedContainer(bool* gone) : ItemDragContainer({{0, "/tmp/a.wav"}}), flag(gone) {}
    ~WatchedContainer() override { *flag = true; }
    bool* flag;
};

class XcbFrameEvents : public WindowLayerTest
{
protected:
    XcbFrameEvents()
    {
        frame = new CFrame(CRect(0, 0, 200, 100), &parentWindow, nullptr);
        view = new LogView(CRect(10, 10, 60, 60), "v", &log);
        frame->addView(view);
        handler = std::make_unique<FrameEventHandler>(*frame, port);
    }
    ~XcbFrameEvents() override
    {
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

    view->setWantsFocus(true);
    long part = 0;
    EXPECT_EQ(handler->setFocusPart(-1, part), kEventHandled);
    EXPECT_EQ(part, 127);
    EXPECT_TRUE(handler->hasFocus());
    frame->setFocusView(view);
    log.clear();
    view->keyResult = -1; // the view does not take it
    EXPECT_EQ(handler->rawKeyDown(key), kEventNotHandled);
    view->keyResult = 1;
    EXPECT_EQ(handler->rawKeyDown(key), kEventHandled);
    EXPECT_EQ(log.joined(), "v:key 107 v:key 107");

    EXPECT_EQ(handler->setFocusPart(0, part), kEventHandled);
    EXPECT_EQ(part, 0);
    EXPECT_EQ(handler->rawKeyDown(key), kEventNotHandled);

    FrameEventHandler::allowFocusChange = false;
    EXPECT_EQ(handler->getFocusPart(part), kEventNotHandled);
    FrameEventHandler::allowFocusChange = true;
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
    EXPECT_EQ(handler->mouseUp(CPoint(250, 15), kLButton), kEventHandled);
    EXPECT_EQ(log.joined(), "v:down 15,15 2 v:up 250,15");
}

TEST_F(XcbFrameEvents, DownOutsideAnyViewAnswersWhatTheNextHandlerSays)
{
    port.next = 7;
    view->downResult = kMouseEventNotImplemented;
    EXPECT_EQ(handler->mouseDown(CPoint(15, 15), kLButton), 7);
}

TEST_F(XcbFrameEvents, DragLeaveReleasesTheContainer)
{
    bool gone = false;
    bool accept = false;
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
    context->forget();
    frame->setBackgroundColor(kRedCColor);
    EXPECT_EQ(handler->redrawRequest(100, 20, 0, 30), kEventNotHandled); // empty
    EXPECT_EQ(s.at(100, 30), 0u);
    EXPECT_EQ(handler->redrawRequest(100.6, 20, 40, 30), kEventHandled);
    EXPECT_EQ(s.at(100, 20), argb(kRedCColor));
    EXPECT_EQ(s.at(139, 49), argb(kRedCColor));
    EXPECT_EQ(s.at(140, 49), 0u);
    EXPECT_EQ(s.at(99, 30), 0u);
    frame->setFrameDrawContext(nullptr);
}

TEST_F(XcbFrameEvents, WheelTakesTheAxisAndModifiers)
{
    EXPECT_EQ(handler->wheel(CPoint(20, 20), true, -1.f, wheelButtonState({true})), kEventHandled);
    EXPECT_NE(log.joined().find("v:wheel 20,20 -1"), std::string::npos) << log.joined();
    CRect bounds;
    handler->getOptimalBounds(bounds);
    EXPECT_EQ(bounds, CRect(0, 0, 200, 100));
}

} // namespace
} // namespace kivtest
