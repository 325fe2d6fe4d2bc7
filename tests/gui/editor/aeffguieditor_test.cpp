// The VST editor base: how it registers with its plug-in, what it answers
// the host, its idle pacing on the UI clock (also across the 32-bit
// millisecond boundary), the knob mode, the automation gestures, the frame
// calls it forwards and where it finds its bundle.
// The toolkit's fixtures first: they name the toolkit's VstKeyCode before the
// VST interface brings its own.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/editor/AEffGUIEditor.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "plugin/vst/AudioEffectX.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace kivtest;

// The host's side: the callbacks the plug-in made, as "opcode:index".
struct HostLog
{
    std::vector<std::string> calls;
    int count(VstInt32 opcode) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c.rfind(std::to_string(opcode) + ":", 0) == 0;
        return n;
    }
    AEffGUIEditor* reenter = nullptr;  // idles this editor from the host's idle
};
HostLog* gHost = nullptr;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float)
{
    if (opcode == audioMasterVersion)
        return 2400;
    if (!gHost)
        return 0;
    gHost->calls.push_back(std::to_string(opcode) + ":" + std::to_string(index));
    if (opcode == audioMasterIdle && gHost->reenter)
        gHost->reenter->idle();
    return 1;
}

class TestEffect : public AudioEffectX
{
public:
    TestEffect() : AudioEffectX(hostCallback, 1, 16) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

// An editor with a frame of its own, as the plug-in's editor builds at open.
class FramedEditor : public AEffGUIEditor
{
public:
    explicit FramedEditor(AudioEffect* e) : AEffGUIEditor(e) { rect = ERect{0, 0, 484, 872}; }
    ~FramedEditor() override { close(); }
    using AEffGUIEditor::wait;
    bool open(void* window) override
    {
        AEffGUIEditor::open(window);
        frame = new CFrame(CRect(0, 0, 872, 484), window, this);
        return true;
    }
    void close() override
    {
        if (frame)
            frame->forget();
        frame = nullptr;
        AEffGUIEditor::close();
    }
};

class Editor : public WindowLayerTest
{
protected:
    Editor()
    {
        gHost = &host;
        editor = new FramedEditor(&effect);
    }
    ~Editor() override { gHost = nullptr; }

    // Marks a view dirty so that the frame's idle shows up as an invalidation.
    CView* dirtyView()
    {
        auto* v = new CView(CRect(10, 10, 20, 20));
        editor->getFrame()->addView(v);
        v->setDirty(true);
        layer.invalidated.clear();
        return v;
    }

    HostLog host;
    TestEffect effect;
    FramedEditor* editor;  // owned by the effect
};

TEST_F(Editor, RegistersWithItsEffectWhichOwnsIt)
{
    EXPECT_EQ(effect.getEditor(), editor);
    EXPECT_NE(effect.getAeffect()->flags & effFlagsHasEditor, 0);
    EXPECT_EQ(editor->getEffect(), &effect);
}

TEST_F(Editor, ReportsItsRectangleWhereABareEditorReportsNone)
{
    ERect* r = reinterpret_cast<ERect*>(0x1);
    AEffEditor bare(&effect);
    EXPECT_FALSE(bare.getRect(&r));
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(editor->getRect(&r));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->right - r->left, 872);
    EXPECT_EQ(r->bottom - r->top, 484);
    EXPECT_TRUE(editor->getRect(nullptr));
}

TEST_F(Editor, OpenKeepsTheHostsWindow)
{
    EXPECT_FALSE(editor->isOpen());
    editor->open(&parentWindow);
    EXPECT_TRUE(editor->isOpen());
    editor->close();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(Editor, IdleRunsAboutEveryHundredMillisecondsAndSoonerOnlyNearItsTime)
{
    editor->open(&parentWindow);
    // clock ms since the editor was made -> whether the host's idle ran
    struct Step
    {
        std::uint64_t at;
        bool runs;
    };
    const Step steps[] = {
        {0, true},     // due at once
        {10, false},   // 90 ms early
        {45, false},   // 55 ms early, 51 after the short wait
        {46, true},    // 54 early: within the 50 ms (after the 4 ms wait)
        {100, true},   // next due at 150 (the run above counted its wait): 46 early after this one
        {120, false},
        {300, true},   // late runs at once
        {301, false},
    };
    int runs = 0;
    for (const Step& s : steps) {
        clock.set(1000 + s.at);
        editor->doIdleStuff();
        runs += s.runs;
        EXPECT_EQ(host.count(audioMasterIdle), runs) << "at " << s.at;
    }
}

TEST_F(Editor, IdleGoesOnAcrossTheThirtyTwoBitMillisecondBoundary)
{
    // A 32-bit tick count wraps after 49.7 days; the UI clock does not, so
    // idle keeps running on the far side of 2^32 ms.
    const std::uint64_t wrap = std::uint64_t(1) << 32;
    clock.set(wrap - 30);
    FramedEditor* old = editor;
    effect.setEditor(nullptr);
    delete old;
    editor = new FramedEditor(&effect);
    editor->doIdleStuff();
    EXPECT_EQ(host.count(audioMasterIdle), 1);
    for (int i = 1; i <= 5; ++i) {
        clock.advance(100);
        editor->doIdleStuff();
        EXPECT_EQ(host.count(audioMasterIdle), 1 + i) << clock.nowMs();
    }
}

TEST_F(Editor, IdleRunsTheFramesIdleButNotFromInsideTheHostsIdle)
{
    editor->open(&parentWindow);
    dirtyView();
    editor->idle();
    EXPECT_FALSE(layer.invalidated.empty()) << "the frame's idle invalidated the dirty view";

    // The host's idle calls back into the editor's idle: the frame is not
    // idled from there.
    host.reenter = editor;
    dirtyView();
    clock.advance(1000);
    editor->doIdleStuff();
    EXPECT_EQ(layer.invalidated.size(), 1u) << "once from doIdleStuff, not again from the host";
    host.reenter = nullptr;

    editor->close();
    editor->idle();  // no frame: nothing
}

// Counts the notifications of a UI timer.
struct TimerCount : public CControlListener
{
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char*, int) override { ++fired; }
    int fired = 0;
};

TEST_F(Editor, WaitGivesTheFrameAndTheTimersTheirTurnOpenOrClosed)
{
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        if (open) {
            editor->open(&parentWindow);
            dirtyView();
        }
        TimerCount count;
        CKIVGUITimer timer(&count, 7, 10);
        timer.start();
        clock.advance(10);
        editor->wait(0);
        EXPECT_EQ(count.fired, 1) << "the timer due now fired";
        if (open) {
            EXPECT_FALSE(layer.invalidated.empty()) << "the frame's idle ran";
        }
        editor->close();
    }
}

// Records when a UI timer fires, on the steady clock.
struct TimerTimes : public CControlListener
{
    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char*, int) override { times.push_back(std::chrono::steady_clock::now()); }
    std::vector<std::chrono::steady_clock::time_point> times;
};

// A long wait runs the timers that fall due while it waits, each in its
// turn, not only at its end: a 20 ms timer in a 200 ms wait fires about ten
// times, the first well before the wait returns. The bounds are loose: a
// busy machine may run the wait's rounds late.
TEST_F(Editor, ALongWaitRunsTheTimersDueWhileItWaits)
{
    setUiClock(nullptr);  // the timers read the clock the wait sleeps on
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        if (open)
            editor->open(&parentWindow);
        TimerTimes fired;
        CKIVGUITimer timer(&fired, 7, 20);
        timer.start();
        editor->wait(200);
        const auto returned = std::chrono::steady_clock::now();
        timer.stop();
        EXPECT_GE(fired.times.size(), 2u);
        ASSERT_FALSE(fired.times.empty());
        const auto early =
            std::chrono::duration_cast<std::chrono::milliseconds>(returned - fired.times.front()).count();
        EXPECT_GE(early, 20) << "ms from the first firing to the wait's end: a whole period at least";
        editor->close();
    }
    setUiClock(&clock);
}

TEST_F(Editor, AnIdleAskedForTooEarlyStillGivesTheFrameItsTurn)
{
    editor->open(&parentWindow);
    editor->doIdleStuff();
    ASSERT_EQ(host.count(audioMasterIdle), 1);
    dirtyView();
    editor->doIdleStuff();  // 100 ms early: only the short wait runs
    EXPECT_EQ(host.count(audioMasterIdle), 1);
    EXPECT_FALSE(layer.invalidated.empty()) << "the frame's idle ran in the wait";
}

TEST_F(Editor, KnobModeBelongsToEachEditor)
{
    TestEffect otherEffect;
    auto* other = new FramedEditor(&otherEffect);
    // Linear until the host says otherwise.
    EXPECT_EQ(editor->getKnobMode(), 2);
    EXPECT_TRUE(editor->setKnobMode(0));
    EXPECT_EQ(editor->getKnobMode(), 0);
    EXPECT_EQ(other->getKnobMode(), 2);
    // The frame asks its editor.
    editor->open(&parentWindow);
    EXPECT_EQ(editor->getFrame()->getKnobMode(), 0);
}

TEST_F(Editor, AutomationGesturesReachTheHost)
{
    editor->beginEdit(12);
    editor->endEdit(12);
    EXPECT_EQ(host.calls, (std::vector<std::string>{std::to_string(audioMasterBeginEdit) + ":12",
                                                   std::to_string(audioMasterEndEdit) + ":12"}));
    // Through the frame's editor interface as the controls reach it.
    KIVGUI::KIVGUIEditorInterface* asFrameSees = editor;
    asFrameSees->beginEdit(3);
    EXPECT_EQ(host.count(audioMasterBeginEdit), 2);
}

TEST_F(Editor, KeysGoToTheFrameOnlyWhileOpen)
{
    ::VstKeyCode key{'a', 0, 0};
    EXPECT_FALSE(editor->onKeyDown(key));
    EXPECT_FALSE(editor->onKeyUp(key));
    editor->open(&parentWindow);
    EventLog log;
    auto* v = new LogView(CRect(0, 0, 10, 10), "v", &log);
    v->setWantsFocus(true);
    editor->getFrame()->addView(v);
    editor->getFrame()->setFocusView(v);
    v->keyResult = 1;
    EXPECT_TRUE(editor->onKeyDown(key));
    EXPECT_EQ(log.joined(), "v:key 97");
    v->keyResult = -1;
    EXPECT_FALSE(editor->onKeyDown(key));
}

// A view that records the area it was asked to draw.
class DrawLog : public CView
{
public:
    DrawLog(const CRect& r, std::vector<std::string>* l, std::string n) : CView(r), log(l), name(std::move(n)) {}
    void draw(CDrawContext*) override { log->push_back(name); }
    std::vector<std::string>* log;
    std::string name;
};

TEST_F(Editor, DrawRedrawsTheAskedAreaInEitherOrder)
{
    editor->draw(nullptr);  // no frame: nothing
    editor->open(&parentWindow);
    std::vector<std::string> drawn;
    editor->getFrame()->addView(new DrawLog(CRect(0, 0, 30, 30), &drawn, "top-left"));
    editor->getFrame()->addView(new DrawLog(CRect(800, 400, 870, 480), &drawn, "bottom-right"));
    ERect reversed{40, 50, 5, 5};  // top 40, left 50, bottom 5, right 5
    editor->draw(&reversed);
    EXPECT_EQ(drawn, std::vector<std::string>{"top-left"});
    drawn.clear();
    editor->draw(nullptr);
    EXPECT_EQ(drawn, (std::vector<std::string>{"top-left", "bottom-right"}));
}

TEST(Bundle, FoundThreeFoldersAboveTheLibrary)
{
    struct Case
    {
        const char* library;
        const char* bundle;
    };
    const Case cases[] = {
        {"/home/u/.vst/KivInstrument.vst/Contents/x86_64-linux/KivInstrument.so", "/home/u/.vst/KivInstrument.vst"},
        {"rel/KivInstrument.vst/Contents/x86_64-linux/KivInstrument.so", "rel/KivInstrument.vst"},
        {"/Contents/x86_64-linux/KivInstrument.so", ""},  // the bundle would be the root
        {"Contents/x86_64-linux/KivInstrument.so", ""},
        {"/KivInstrument.so", ""},
        {"KivInstrument.so", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundleFolderOf(c.library), c.bundle) << c.library;
}

TEST_F(Editor, ResourcesLieInTheBundlesContents)
{
    const std::string bundle = editor->getBundleFolder();
    EXPECT_EQ(bundle, GetPluginBundle());
    if (!bundle.empty()) {
        EXPECT_EQ(editor->getResourcesFolder(), bundle + "/Contents/Resources");
    }
}

} // namespace
