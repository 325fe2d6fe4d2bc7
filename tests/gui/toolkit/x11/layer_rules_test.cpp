// The rules both window layers take keys, pointer moves, drags and drops
// through, run against each layer: first through the shared event handlers
// with each layer's own rules on an in-memory port, then end to end through
// each real layer on a private Xvfb server with XTest input. Where the two
// platforms part (the Xlib layer plays the Cocoa view, the XCB layer the
// Carbon control), a row says what each layer does.
#include <gtest/gtest.h>

#include "gui/toolkit/x11/x11_fixture.h"
#include "gui/toolkit/x11/xdnd_source.h"
#include "gui/toolkit/xcb/xcb_fixture.h"

#include "gui/toolkit/CParamDisplay.h"
#include "gui/toolkit/toolkit_fixtures.h"
#include "gui/toolkit/x11/FrameEvents.h"
#include "gui/toolkit/x11/X11Translate.h"
#include "gui/toolkit/xcb/XcbWindowLayer.h"

#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace KIVGUI::x11;

// ---- The rows ----

// A key as a person types it (the key's own keysym, with or without Shift)
// and as the layer reads it (the keysym Shift and the locks make of it, and
// the character it types); then the line the focus view logs for it.
struct KeyRow
{
    const char* name;
    unsigned long typed;
    bool shift;
    unsigned long keysym;
    std::uint32_t character;
    const char* line; // "key character virt modifier"
};

// Num Lock is off: the keypad's keys are its navigation keys.
const KeyRow kKeyRows[] = {
    {"Shift+Tab", XK_Tab, true, XK_ISO_Left_Tab, 0, "key 0 2 1"},
    {"Tab", XK_Tab, false, XK_Tab, 0, "key 0 2 0"},
    {"keypad Home", XK_KP_Home, false, XK_KP_Home, 0, "key 0 10 0"},
    {"keypad End", XK_KP_End, false, XK_KP_End, 0, "key 0 9 0"},
    {"keypad Left", XK_KP_Left, false, XK_KP_Left, 0, "key 0 11 0"},
    {"keypad Up", XK_KP_Up, false, XK_KP_Up, 0, "key 0 12 0"},
    {"keypad Right", XK_KP_Right, false, XK_KP_Right, 0, "key 0 13 0"},
    {"keypad Down", XK_KP_Down, false, XK_KP_Down, 0, "key 0 14 0"},
    {"keypad Page Up", XK_KP_Page_Up, false, XK_KP_Page_Up, 0, "key 0 15 0"},
    {"keypad Page Down", XK_KP_Page_Down, false, XK_KP_Page_Down, 0, "key 0 16 0"},
    {"keypad Insert", XK_KP_Insert, false, XK_KP_Insert, 0, "key 0 21 0"},
    {"keypad Delete", XK_KP_Delete, false, XK_KP_Delete, 0, "key 0 22 0"},
    {"Insert", XK_Insert, false, XK_Insert, 0, "key 0 21 0"},
    {"Clear", XK_Clear, false, XK_Clear, 0, "key 0 3 0"},
    {"Select", XK_Select, false, XK_Select, 0, "key 0 17 0"},
    {"keypad Tab", XK_KP_Tab, false, XK_KP_Tab, 0, "key 0 2 0"},
    {"keypad Space", XK_KP_Space, false, XK_KP_Space, 0x20, "key 0 7 0"},
    {"Delete", XK_Delete, false, XK_Delete, 0x7f, "key 0 22 0"},
    {"F5", XK_F5, false, XK_F5, 0, "key 0 44 0"},
    {"keypad Enter", XK_KP_Enter, false, XK_KP_Enter, 0x0d, "key 0 19 0"},
    {"a", XK_a, false, XK_a, 'a', "key 97 0 0"},
    {"Shift+a", XK_a, true, XK_A, 'A', "key 65 0 1"},
    {"Shift+1", XK_1, true, XK_exclam, '!', "key 33 0 1"},
};

std::string keyLine(const VstKeyCode& key)
{
    return "key " + std::to_string(key.character) + " " + std::to_string(key.virt) + " " +
           std::to_string(key.modifier);
}

// ---- Through the shared rules, with each layer's ----

// The layers, and what each does where their platforms part.
struct Layer
{
    const char* name;
    const LayerRules* rules;
    CCursorType dragCursor; // over a drag from another program
    bool zeroTakesTheKey;   // onKeyDown answered 0
    bool refusedDropTaken;  // the source's answer when onDrop answered false
};
const Layer kLayers[] = {
    // The Cocoa view: not-allowed cursor, keyDown: ends only at 1,
    // performDragOperation: answers onDrop.
    {"Xlib", &X11WindowLayer::kRules, kCursorNotAllowed, false, false},
    // The Carbon control: open hand, -9874 only for -1, the drag-receive
    // handler answers 0 (taken).
    {"Xcb", &XcbWindowLayer::kRules, kCursorHand, true, true},
};

void PrintTo(const Layer& layer, std::ostream* os)
{
    *os << layer.name;
}

class FakePort : public IFramePort
{
public:
    bool windowActive() const override { return active; }
    bool pointerOverFrame() const override { return over; }
    bool active = true;
    bool over = true;
};

// A view that logs the keys that reach it, answering with answer.
class KeyView : public CView
{
public:
    KeyView(const CRect& r, kivtest::EventLog& l)
        : CView(r)
        , log(l)
    {
        setWantsFocus(true);
    }
    long onKeyDown(VstKeyCode& key) override
    {
        log.add(keyLine(key));
        return answer;
    }
    long answer = 1;
    kivtest::EventLog& log;
};

// A view that answers a drop with answer.
class DropView : public kivtest::LogView
{
public:
    using LogView::LogView;
    bool onDrop(CDragContainer* drag, const CPoint& where) override
    {
        LogView::onDrop(drag, where);
        return answer;
    }
    bool answer = true;
};

class SharedRules : public kivtest::WindowLayerTest, public testing::WithParamInterface<Layer>
{
protected:
    SharedRules()
    {
        frame = new CFrame(CRect(0, 0, 200, 100), &parentWindow, nullptr);
        view = new DropView(CRect(10, 10, 60, 60), "v", &log);
        keys = new KeyView(CRect(100, 10, 150, 60), log);
        frame->addView(view);
        frame->addView(keys);
        handler = std::make_unique<FrameEventHandler>(*frame, port, *GetParam().rules);
    }
    ~SharedRules() override
    {
        handler.reset();
        frame->forget();
    }
    FakePort port;
    kivtest::EventLog log;
    CFrame* frame = nullptr;
    DropView* view = nullptr;
    KeyView* keys = nullptr;
    std::unique_ptr<FrameEventHandler> handler;
};

INSTANTIATE_TEST_SUITE_P(BothLayers, SharedRules, testing::ValuesIn(kLayers),
                         [](const testing::TestParamInfo<Layer>& info) { return info.param.name; });

TEST_P(SharedRules, EveryKeyRowReachesTheFocusViewAlike)
{
    handler->setHasFocus(true);
    frame->setFocusView(keys);
    for (const KeyRow& row : kKeyRows) {
        SCOPED_TRACE(row.name);
        log.clear();
        Modifiers mods;
        mods.shift = row.shift;
        EXPECT_EQ(handler->rawKeyDown(translateKey(row.keysym, row.character, mods)),
                  kEventHandled);
        EXPECT_EQ(log.joined(), row.line);
    }
}

TEST_P(SharedRules, WhatTheFrameAnswersAKeyTellsTheWindowSystem)
{
    struct Case
    {
        bool focused;
        long answer;
        bool handled; // by both layers, unless the layer's own says
        bool seen;
    };
    const Case cases[] = {
        {true, 1, true, true},
        {true, -1, false, true},
        {true, 0, GetParam().zeroTakesTheKey, true},
        {false, 1, false, false}, // without the focus no key reaches the frame
    };
    VstKeyCode key;
    key.character = 'k';
    frame->setFocusView(keys);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.focused << " " << c.answer);
        log.clear();
        handler->setHasFocus(c.focused);
        keys->answer = c.answer;
        EXPECT_EQ(handler->rawKeyDown(key), c.handled ? kEventHandled : kEventNotHandled);
        EXPECT_EQ(log.joined(), c.seen ? "key 107 0 0" : "");
    }
}

TEST_P(SharedRules, ShiftTabMovesTheFocusBack)
{
    // Two views that take the focus but no keys: the frame's Tab moves it.
    auto* first = new CView(CRect(10, 70, 40, 90));
    auto* second = new CView(CRect(50, 70, 80, 90));
    first->setWantsFocus(true);
    second->setWantsFocus(true);
    frame->addView(first);
    frame->addView(second);
    handler->setHasFocus(true);
    frame->setFocusView(second);
    Modifiers shift;
    shift.shift = true;
    EXPECT_EQ(handler->rawKeyDown(translateKey(XK_ISO_Left_Tab, 0, shift)), kEventHandled);
    EXPECT_EQ(frame->getFocusView(), first);
    EXPECT_EQ(handler->rawKeyDown(translateKey(XK_Tab, 0, {})), kEventHandled);
    EXPECT_EQ(frame->getFocusView(), second);
}

TEST_P(SharedRules, PointerMovesReachTheViewsOnlyOverTheActiveWindow)
{
    struct Case
    {
        bool active;
        bool held; // a button is down: the move is a drag
        long result;
        const char* seen;
    };
    const Case cases[] = {
        {false, false, kEventNotHandled, ""},
        {true, false, kEventHandled, "v:entered 20,20"},
        {false, true, kEventNotHandled, ""},
        {true, true, kEventHandled, "v:entered 20,20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.held);
        handler->trackingExited(true, CPoint(300, 20));
        log.clear();
        port.active = c.active;
        const CPoint where(20, 20);
        EXPECT_EQ(c.held ? handler->mouseDragged(where, kLButton) : handler->mouseMoved(where, 0),
                  c.result);
        EXPECT_EQ(log.joined(), c.seen);
    }
}

TEST_P(SharedRules, AReleaseSetsTheDefaultCursorBack)
{
    view->onDown = [](kivtest::LogView* v) { v->getFrame()->setCursor(kCursorHand); };
    EXPECT_EQ(handler->mouseDown(CPoint(20, 20), kLButton), kEventHandled);
    ASSERT_EQ(layer.cursors, std::vector<CCursorType>{kCursorHand});
    // The pointer left the frame with the button held: the release still ends the click.
    port.over = false;
    EXPECT_EQ(handler->mouseUp(CPoint(250, 20), kLButton), kEventHandled);
    EXPECT_EQ(layer.cursors, (std::vector<CCursorType>{kCursorHand, kCursorDefault}));
    EXPECT_EQ(log.joined(), "v:down 20,20 2 v:up 250,20");
}

TEST_P(SharedRules, ADragShowsTheLayersCursorAndTheDropIsAnsweredAsItsPlatformDoes)
{
    struct Case
    {
        bool viewTakes;
        bool sourceHears;
    };
    const Case cases[] = {{true, true}, {false, GetParam().refusedDropTaken}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewTakes);
        layer.cursors.clear();
        view->answer = c.viewTakes;
        bool accept = false;
        handler->dragEnter(new ItemDragContainer({{CDragContainer::kFile, "/tmp/a.wav"}}),
                           CPoint(20, 20), accept);
        EXPECT_TRUE(accept);
        bool taken = !c.sourceHears;
        EXPECT_EQ(handler->dragReceive(CPoint(21, 21), &taken), kEventHandled);
        EXPECT_EQ(taken, c.sourceHears);
        EXPECT_EQ(layer.cursors, (std::vector<CCursorType>{GetParam().dragCursor, kCursorDefault}));
    }
    // Nothing dragged: nothing to take.
    bool taken = true;
    handler->dragReceive(CPoint(21, 21), &taken);
    EXPECT_FALSE(taken);
}

// ---- End to end, through each real layer ----

using kivx11::X11LayerTest;

template <class Fixture>
class LayerRulesOnXvfb : public Fixture
{
protected:
    static constexpr bool kXlib = std::is_same_v<Fixture, X11LayerTest>;

    // A click on the pad gives the frame's window the keyboard.
    void takeTheKeyboard()
    {
        this->click(100, 100, 1);
        ASSERT_TRUE(this->waitFor([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(this->display, &focus, &revert);
            return focus == this->frameWindow() && this->logged("pad up 100,100 2");
        }));
    }
    void type(KeySym typed, bool shift)
    {
        if (shift)
            this->key(XK_Shift_L, true);
        this->key(typed, true);
        this->key(typed, false);
        if (shift)
            this->key(XK_Shift_L, false);
    }
    // The cursor the server shows now, as its pixels.
    std::vector<unsigned long> cursorPixels()
    {
        std::vector<unsigned long> pixels;
        if (XFixesCursorImage* image = XFixesGetCursorImage(this->display)) {
            pixels.assign(image->pixels,
                          image->pixels + static_cast<std::size_t>(image->width) * image->height);
            XFree(image);
        }
        return pixels;
    }
};
using Layers = testing::Types<X11LayerTest, kivx11::OnXcb<X11LayerTest>>;
TYPED_TEST_SUITE(LayerRulesOnXvfb, Layers);

TYPED_TEST(LayerRulesOnXvfb, EveryKeyRowThatTheKeyboardHasReachesTheFrame)
{
    this->takeTheKeyboard();
    this->editor.getFrame()->setFocusView(this->editor.getKeyView());
    int typed = 0;
    for (const KeyRow& row : kKeyRows) {
        SCOPED_TRACE(row.name);
        if (!XKeysymToKeycode(this->display, row.typed))
            continue; // no key of the server's keyboard gives it
        ++typed;
        this->editor.log.clear();
        this->type(row.typed, row.shift);
        const std::string line = std::string("keys ") + row.line;
        EXPECT_TRUE(this->waitFor([&] { return this->logged(line); })) << this->logText();
    }
    EXPECT_GE(typed, 16);
}

TYPED_TEST(LayerRulesOnXvfb, ShiftTabMovesTheFocusBackBetweenTwoTextFields)
{
    CFrame* frame = this->editor.getFrame();
    // In the frame's order: a text field, a view that takes the focus but
    // no keys, a second text field.
    auto* first = new CTextEdit(CRect(20, 150, 120, 170), nullptr, 1, "1.5");
    auto* between = new CView(CRect(140, 150, 160, 170));
    between->setWantsFocus(true);
    auto* second = new CTextEdit(CRect(180, 150, 280, 170), nullptr, 2, "2.5");
    frame->addView(first);
    frame->addView(between);
    frame->addView(second);
    this->takeTheKeyboard();
    frame->setFocusView(second);
    second->takeFocus();
    ASSERT_TRUE(second->isEditing());
    this->type(XK_7, false);
    // Shift+Tab from the open field: its text is taken and the focus goes
    // back to the view before it.
    this->type(XK_Tab, true);
    ASSERT_TRUE(this->waitFor([&] { return frame->getFocusView() == between; }));
    EXPECT_FALSE(second->isEditing());
    EXPECT_STREQ(second->getText(), "7");
    // Shift+Tab from that view (no field open): the frame moves the focus
    // back to the first text field, whose field opens.
    this->type(XK_Tab, true);
    ASSERT_TRUE(this->waitFor([&] { return frame->getFocusView() == first; }));
    EXPECT_TRUE(first->isEditing());
    this->type(XK_Escape, false);
    ASSERT_TRUE(this->waitFor([&] { return !first->isEditing(); }));
    EXPECT_STREQ(first->getText(), "1.5");
}

// Tab past the last view that takes the focus: no view keeps it, and the
// host's window gets the keyboard back, from an open text field as from a
// view without one.
TYPED_TEST(LayerRulesOnXvfb, TabPastTheLastViewHandsTheKeyboardToTheHost)
{
    CFrame* frame = this->editor.getFrame();
    struct Case
    {
        const char* name;
        bool textField;
    };
    const Case cases[] = {{"from a text field", true}, {"from a view", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CView* last = nullptr;
        if (c.textField) {
            last = new CTextEdit(CRect(20, 150, 120, 170), nullptr, 1, "1.5");
        } else {
            last = new CView(CRect(20, 150, 120, 170));
            last->setWantsFocus(true);
        }
        frame->addView(last);
        this->takeTheKeyboard();
        frame->setFocusView(last);
        last->takeFocus();
        this->settle(); // the field is there before the key comes
        this->type(XK_Tab, false);
        EXPECT_TRUE(this->waitFor([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(this->display, &focus, &revert);
            return focus == this->host->id();
        }));
        EXPECT_EQ(frame->getFocusView(), nullptr);
        frame->removeView(last, true);
        this->editor.log.clear();
    }
}

TYPED_TEST(LayerRulesOnXvfb, AReleaseSetsTheDefaultCursorBack)
{
    this->moveTo(100, 100);
    ASSERT_TRUE(this->waitFor([&] { return !this->cursorPixels().empty(); }));
    const std::vector<unsigned long> arrow = this->cursorPixels();
    // A view shows the hand (as a value field does while it is dragged).
    CFrame* frame = this->editor.getFrame();
    frame->setCursor(kCursorHand);
    this->settle();
    ASSERT_TRUE(this->waitFor([&] { return this->cursorPixels() != arrow; }));
    XTestFakeButtonEvent(this->display, 1, True, 0);
    XTestFakeButtonEvent(this->display, 1, False, 0);
    ASSERT_TRUE(this->waitFor([&] { return this->logged("pad up 100,100 2"); }));
    EXPECT_TRUE(this->waitFor([&] { return this->cursorPixels() == arrow; }));
}

// What a drop's container answers past its last item, and what the drag's
// source hears when the view refuses the drop: each layer as its platform.
TYPED_TEST(LayerRulesOnXvfb, ADropIsAnsweredAsTheLayersPlatformDoes)
{
    // Over the pad, a view that reads every item and then once more, and
    // refuses the drop.
    class Refusing : public CView
    {
    public:
        Refusing(const CRect& r, std::vector<std::string>& l)
            : CView(r)
            , log(l)
        {
        }
        bool onDrop(CDragContainer* drag, const CPoint&) override
        {
            long size = 0, type = 0;
            int items = 0;
            for (void* p = drag->first(size, type); p; p = drag->next(size, type))
                ++items;
            log.push_back("refused " + std::to_string(items) + " then " + std::to_string(type) +
                          " " + std::to_string(drag->next(size, type) ? 1 : 0) + " " +
                          std::to_string(type) + " " + std::to_string(drag->getType(items)));
            return false;
        }
        std::vector<std::string>& log;
    };
    this->editor.getFrame()->addView(new Refusing(CRect(40, 40, 80, 80), this->editor.log));
    kivx11::XdndSource source(this->display, "text/uri-list",
                              "file:///tmp/one.wav\r\nfile:///tmp/two.wav\r\n");
    const CPoint at = this->toRoot(60, 60);
    source.enter(this->frameWindow());
    source.position(this->frameWindow(), at.h, at.v);
    ASSERT_TRUE(this->waitFor([&] {
        source.serve();
        return source.statusCount >= 1;
    }));
    source.drop(this->frameWindow());
    ASSERT_TRUE(this->waitFor([&] {
        source.serve();
        return source.finished;
    })) << this->logText();
    // Cocoa's pasteboard: kError past the last item, getType kUnknown past
    // the file names; the source hears the refusal. Carbon's: kUnknown for
    // both; the drag-receive handler took the drop.
    const long pastLast = this->kXlib ? CDragContainer::kError : CDragContainer::kUnknown;
    const std::string line = "refused 2 then " + std::to_string(pastLast) + " 0 " +
                             std::to_string(pastLast) + " " +
                             std::to_string(CDragContainer::kUnknown);
    EXPECT_TRUE(this->logged(line)) << this->logText();
    EXPECT_EQ(source.accepted, this->kXlib ? 0 : 1);
}

} // namespace
