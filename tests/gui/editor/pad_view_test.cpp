// The pad view: raised or pressed image, its number, its name label that
// strikes it too, drags of files (framed while they hover, handed to the
// editor with the pad) and of anything else (refused).
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/editor/EditorBitmaps.h"
#include "gui/editor/editor_fixtures.h"
#include "gui/toolkit/CFontDesc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KIVGUI;
using namespace kiveditor;

// Keeps what the pad reports in the order it came, so that a test can compare whole sequences and
// notice a report too many as well as one too few.
struct Listener : CControlListener
{
    void valueChanged(CControl* control) override { values.push_back(control->getValue()); }
    long controlModifierClicked(CControl*, long) override
    {
        ++modifierClicks;
        // The answer decides what the pad does next: 1 means the listener took the click and the
        // pad is not struck, 0 lets the strike go on.
        return consumeModifiers;
    }
    void DoHandleDragDrop(CControl* control) override { ownDrops.push_back(control); }
    void DoHandleDragDrop(void* target, void* data, long size) override
    {
        fileDrops.push_back(target);
        // Built from pointer and size, so the data need not end in a zero, and copied, so it can
        // be checked after the drag is over.
        dropped = std::string(static_cast<const char*>(data), std::size_t(size));
    }
    std::vector<float> values;
    int modifierClicks = 0;
    long consumeModifiers = 1;
    std::vector<CControl*> ownDrops;
    std::vector<void*> fileDrops;
    std::string dropped;
};

// A drag holding one item of a type.
class OneItemDrag : public CDragContainer
{
public:
    OneItemDrag(long t, std::string d) : type(t), data(std::move(d)) {}
    void* first(long& size, long& t) override
    {
        size = long(data.size());
        t = type;
        // Points into this object's own string, so it holds only as long as the drag does.
        return data.data();
    }
    long getType(long) const override { return type; }
    long getCount() const override { return 1; }

private:
    long type;
    std::string data;
};

// Member order matters here: the pad is built from the listener's address and a bitmap, so both
// are declared before it, and it is destroyed before them.
class PadView : public ::testing::Test
{
protected:
    PadView()
        : bitmaps([](const std::string&) {}),
          pad(CRect(10, 20, 85, 104), &listener, 44, 84, bitmaps[kBmpPad], trigger(), 17)
    {
    }
    // A made-up address that the tests only compare, to see that the pad hands back the very
    // pointer it was given.
    static CPadTrigger* trigger() { return reinterpret_cast<CPadTrigger*>(static_cast<std::intptr_t>(0x17)); }

    // Each call paints on a fresh surface, so a pixel never shows what an earlier call drew. The
    // context is given up before the pixel is read.
    std::uint32_t drawnAt(int x, int y)
    {
        kivtest::Surface surface(100, 120);
        auto* context = new CDrawContext(nullptr, surface.get());
        pad.draw(context);
        context->forget();
        return surface.at(x, y);
    }
    // The expected pixel: the bitmap alone, drawn where the pad stands. The pad is 84 high (20 to
    // 104), so offset 0 shows the upper image, raised, and offset 84 the one below it, pressed.
    std::uint32_t bitmapAt(int x, int y, int offsetY)
    {
        kivtest::Surface surface(100, 120);
        auto* context = new CDrawContext(nullptr, surface.get());
        CRect r(10, 20, 85, 104);
        bitmaps[kBmpPad]->draw(context, r, CPoint(0, offsetY));
        context->forget();
        return surface.at(x, y);
    }

    kivtest::ResourceFolder resources;
    EditorBitmaps bitmaps;
    Listener listener;
    CGUIMIDITrigger pad;
};

TEST_F(PadView, ShowsItsNumberAndIsEmptyUntilNamed)
{
    EXPECT_EQ(pad.getNumberText(), "17");
    EXPECT_EQ(pad.getPadId(), 17);
    EXPECT_STREQ(pad.getNameLabel()->getText(), "Empty");
    // The pad spans 10 to 85 and 20 to 104; the label is inset by 2 on either side and takes the
    // bottom 15 rows.
    EXPECT_EQ(pad.getNameLabel()->getViewSize(), CRect(12, 89, 83, 104));
    pad.SetPadLabelText("Snare 01");
    EXPECT_STREQ(pad.getNameLabel()->getText(), "Snare 01");
    for (const char* name : {"CGUIMIDITrigger", "CControl", "CView"})
        EXPECT_TRUE(pad.isTypeOf(name)) << name;
    EXPECT_FALSE(pad.isTypeOf("CKnob"));
    // A copy shows the same label, number and pad.
    CView* copy = pad.newCopy();
    auto* copied = dynamic_cast<CGUIMIDITrigger*>(copy);
    ASSERT_NE(copied, nullptr);
    // The same label object, not an equal one: pad and copy share it, so a new name set through
    // one shows in both.
    EXPECT_EQ(copied->getNameLabel(), pad.getNameLabel());
    EXPECT_EQ(copied->getNumberText(), "17");
    EXPECT_EQ(copied->getPadTrigger(), trigger());
    copy->forget();
}

TEST_F(PadView, ANameWiderThanItsLabelShowsItsStartAndAnEllipsis)
{
    auto* label = pad.getNameLabel();
    // The font comes first, since the widths measured below depend on it.
    label->setFont(gNormalFontVerySmall);
    kivtest::Surface surface(100, 120);
    auto* context = new CDrawContext(nullptr, surface.get());
    const long room = label->getViewSize().width();
    struct Case
    {
        const char* name;
        bool whole;
    };
    for (const Case& c : {Case{"Kick", true}, Case{"HatClosed_v3_rr1 and more", false},
                          Case{"Caf\xC3\xA9 Caf\xC3\xA9 Caf\xC3\xA9 Caf\xC3\xA9 Caf\xC3\xA9", false}}) {
        SCOPED_TRACE(c.name);
        label->setText(c.name);
        const std::string shown = label->fittedText(*context);
        EXPECT_LE(context->getStringWidthUTF8(shown.c_str()), room);
        if (c.whole) {
            EXPECT_EQ(shown, c.name);
            continue;
        }
        // The ellipsis is three bytes in UTF-8, so a shorter text would make the subtraction below
        // wrap around; the assertion ends the test before that.
        ASSERT_GE(shown.size(), 4u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
        const std::string start = shown.substr(0, shown.size() - 3);
        EXPECT_GE(start.size(), 4u) << "the start of the name shows";
        // Searching backwards from position 0 can only match at the very start, so this says that
        // the shown text is a prefix of the name.
        EXPECT_EQ(std::string(c.name).rfind(start, 0), 0u);
        // Whole characters only: no cut inside a two-byte one.
        EXPECT_NE(static_cast<unsigned char>(start.back()), 0xC3);
    }
    context->forget();
}

TEST_F(PadView, PressingShowsThePressedImageUntilRelease)
{
    // A point of the pad's face away from the number.
    const int x = 20, y = 40;
    EXPECT_EQ(drawnAt(x, y), bitmapAt(x, y, 0));
    CPoint where(30, 50);
    EXPECT_EQ(pad.onMouseDown(where, kLButton), kMouseEventHandled);
    EXPECT_EQ(pad.getValue(), 1.0f);
    EXPECT_EQ(drawnAt(x, y), bitmapAt(x, y, 84));
    EXPECT_NE(bitmapAt(x, y, 0), bitmapAt(x, y, 84)) << "the two images differ there";
    EXPECT_EQ(pad.onMouseUp(where, kLButton), kMouseEventHandled);
    EXPECT_EQ(drawnAt(x, y), bitmapAt(x, y, 0));
    // One report for the press and one for the release; the drawing in between adds none.
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(PadView, AClickOnTheNameStrikesThePadLikeAClickOnThePad)
{
    // Height 95 lies within the label's rows, 89 to 104.
    CPoint where(30, 95);
    EXPECT_EQ(pad.getNameLabel()->onMouseDown(where, kLButton), kMouseEventHandled);
    EXPECT_EQ(pad.getValue(), 1.0f);
    EXPECT_EQ(pad.getNameLabel()->onMouseUp(where, kLButton), kMouseEventHandled);
    EXPECT_EQ(pad.getValue(), 0.0f);
    // The label passes the click on once: a strike reported by both label and pad would give four
    // values.
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.0f}));
}

TEST_F(PadView, AModifiedClickAsksTheListenerFirst)
{
    struct Case
    {
        long buttons;
        long consume;
        int asked;
        bool strikes;
    };
    // Right button, Control and Apple ask the listener, a plain or Shift click does not. Apple
    // with consume 0 is asked about and still strikes.
    for (const Case& c : {Case{kLButton, 1, 0, true}, Case{kRButton, 1, 1, false}, Case{kLButton | kControl, 1, 1, false},
                          Case{kLButton | kApple, 0, 1, true}, Case{kLButton | kShift, 1, 0, true}}) {
        SCOPED_TRACE(c.buttons);
        // Assigned in place, so the pointer the pad holds stays good while the records of the last
        // case go.
        listener = Listener{};
        listener.consumeModifiers = c.consume;
        // No release is sent in this test, so a case that struck leaves the pad at 1.
        pad.setValue(0.0f);
        CPoint where(30, 50);
        // Handled even when the listener took the click and the pad stays at 0.
        EXPECT_EQ(pad.onMouseDown(where, c.buttons), kMouseEventHandled);
        EXPECT_EQ(listener.modifierClicks, c.asked);
        EXPECT_EQ(pad.getValue(), c.strikes ? 1.0f : 0.0f);
    }
}

TEST_F(PadView, AFileDropGoesToTheEditorWithThePadAndOtherDragsAreRefused)
{
    OneItemDrag text(CDragContainer::kText, "hello");
    EXPECT_FALSE(pad.onDrop(&text, CPoint(30, 50)));
    EXPECT_TRUE(listener.fileDrops.empty());
    // The right type but no bytes: refused as well. The count of one file drop further down shows
    // that this one was not passed on.
    OneItemDrag empty(CDragContainer::kFile, "");
    EXPECT_FALSE(pad.onDrop(&empty, CPoint(30, 50)));

    OneItemDrag file(CDragContainer::kFile, "/samples/Snare 01.wav");
    pad.onDragEnter(&file, CPoint(30, 50));
    EXPECT_TRUE(pad.isDragHovering());
    // Framed in orange while it hovers.
    const std::uint32_t edge = drawnAt(10, 60);
    // Red is in bits 16 to 23 and blue in the lowest eight. Column 10 is the pad's left edge,
    // where the frame runs.
    EXPECT_GT((edge >> 16) & 0xFF, 150u) << std::hex << edge;
    EXPECT_LT(edge & 0xFF, 90u) << std::hex << edge;
    EXPECT_TRUE(pad.onDrop(&file, CPoint(30, 50)));
    EXPECT_FALSE(pad.isDragHovering());
    ASSERT_EQ(listener.fileDrops.size(), 1u);
    EXPECT_EQ(listener.fileDrops.front(), static_cast<void*>(trigger()));
    EXPECT_EQ(listener.dropped, "/samples/Snare 01.wav");
    EXPECT_NE(drawnAt(10, 60), edge) << "no frame once dropped";

    pad.onDragEnter(&file, CPoint(30, 50));
    pad.onDragLeave(&file, CPoint(30, 50));
    EXPECT_FALSE(pad.isDragHovering());
}

TEST_F(PadView, TheProgramsOwnDropReachesTheEditorFromThePadOrItsName)
{
    CPoint where(30, 50);
    // A second argument of 2 turns the outline on; 0, as at the end of this test, turns it off
    // without a drop.
    EXPECT_EQ(pad.getNameLabel()->OnDragDrop(where, 2), kMouseEventHandled);
    EXPECT_TRUE(pad.isDragHovering());
    pad.getNameLabel()->HandleDrop(where, 0);
    EXPECT_FALSE(pad.isDragHovering()) << "the drop ends the outline";
    pad.OnDragDrop(where, 2);
    pad.HandleDrop(where, 0);
    EXPECT_FALSE(pad.isDragHovering());
    // Both entries are the pad, also for the drop made on its label, so the editor need not know
    // the label.
    EXPECT_EQ(listener.ownDrops, (std::vector<CControl*>{&pad, &pad}));
    pad.OnDragDrop(where, 2);
    pad.OnDragDrop(where, 0);
    EXPECT_FALSE(pad.isDragHovering());
}

} // namespace
