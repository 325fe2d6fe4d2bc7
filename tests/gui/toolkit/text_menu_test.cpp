// The text controls and the option menu: what a value display draws, the
// text edit's field opened and closed through the window layer (also when
// the control is removed while it is open), texts cut on a character
// boundary, and the option menu's entries and choice.
#include "control_fixtures.h"

#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"

#include <cstring>
#include <string>

namespace {

using namespace kivtest;

// Adds nothing to ControlTest; the tests under this name call the controls directly and never send
// an event through the frame.
class TextControls : public ControlTest
{
};

TEST_F(TextControls, ValueDisplayFillsFramesAndSkipsWhatItsStyleSays)
{
    // Each row gives a style and what two sampled pixels must show when a display with that style
    // is drawn.
    struct Case
    {
        long style;
        bool filled;
        bool framed;
    } cases[] = {
        {0, true, true},
        {kNoFrame, true, false},
        {kNoTextStyle, true, true},
        {kNoDrawStyle, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto* display = new CParamDisplay(CRect(2, 2, 42, 22), nullptr, c.style);
        EXPECT_EQ(display->isDirty(), !(c.style & kNoDrawStyle)) << "a display that never draws starts clean";
        display->setBackColor(kBlueCColor);
        display->setFrameColor(kGreenCColor);
        Surface s(50, 30);
        drawInto(display, s);
        // The control starts at 2,2, so row 3 is just inside a one-pixel frame and shows the
        // background, while column 2 is the frame's left edge.
        EXPECT_EQ(s.at(20, 3) == argb(kBlueCColor), c.filled);
        EXPECT_EQ(s.at(2, 10) == argb(kGreenCColor), c.framed);
        // Holds for kNoDrawStyle too: the draw call leaves the display clean even when it painted
        // nothing.
        EXPECT_FALSE(display->isDirty());
        display->forget();
    }
}

TEST_F(TextControls, ValueDisplayTextComesFromTheConverterOrTwoDecimals)
{
    auto* display = new CParamDisplay(CRect(0, 0, 60, 20));
    display->setValue(0.5f);
    display->setFontColor(kWhiteCColor);
    Surface plain(60, 20);
    drawInto(display, plain);
    // count() matches exact colours, so blended glyph edges are left out; the low threshold only
    // asks that some pixels are fully white.
    EXPECT_GT(plain.count(argb(kWhiteCColor)), 5) << "\"0.50\" drawn in white";
    // The converter writes into the buffer it is handed and ignores the value, so the two-decimal
    // form must not appear as a fallback.
    display->setStringConvert([](float, char* text) { std::strcpy(text, ""); });
    Surface empty(60, 20);
    drawInto(display, empty);
    EXPECT_EQ(empty.count(argb(kWhiteCColor)), 0) << "the converter's empty text draws nothing";
    display->forget();
}

TEST_F(TextControls, TextsAreCutTo255BytesOnACharacterBoundary)
{
    // The constructor's text passes the same limit as setText: 300 bytes go in and 255 stay.
    const std::string ascii(300, 'a');
    auto* edit = new CTextEdit(CRect(0, 0, 10, 10), nullptr, 0, ascii.c_str());
    EXPECT_EQ(std::strlen(edit->getText()), 255u);

    // 254 bytes and a two-byte character that would end at byte 256.
    const std::string accented = std::string(254, 'a') + "\xC3\xA9" + "b";
    edit->setText(accented.c_str());
    // The accented character needs bytes 255 and 256, so it is dropped whole and 254 bytes stay;
    // the "b" behind it does not move up.
    EXPECT_EQ(std::string(edit->getText()), std::string(254, 'a'));
    // A three-byte character ending exactly at byte 255 is kept whole.
    const std::string euro = std::string(252, 'a') + "\xE2\x82\xAC" + "tail";
    edit->setText(euro.c_str());
    EXPECT_EQ(std::string(edit->getText()), std::string(252, 'a') + "\xE2\x82\xAC");
    // A null text is accepted and reads back as the empty string, not as a null pointer.
    edit->setText(nullptr);
    EXPECT_STREQ(edit->getText(), "");
    edit->forget();
}

TEST_F(TextControls, LabelKeepsACopyAndMarksDirtyOnlyOnAChange)
{
    auto* label = new CTextLabel(CRect(0, 0, 40, 20), "Pad 1");
    // Clears the flag left by construction, so that the checks below see only what setText does.
    label->setDirty(false);
    label->setText("Pad 1");
    EXPECT_FALSE(label->isDirty());
    std::string changing = "Pad 2";
    label->setText(changing.c_str());
    // Index 4 is the digit. Had the label kept the caller's pointer instead of a copy, it would
    // now read "Pad 9".
    changing[4] = '9';
    EXPECT_STREQ(label->getText(), "Pad 2");
    EXPECT_TRUE(label->isDirty());
    label->forget();
}

class TextEditField : public ControlTest
{
protected:
    // The frame takes over the reference from new, so tests do not forget the control; one that
    // removes it from the frame and still uses it must call remember first.
    CTextEdit* add(long style)
    {
        auto* edit = new CTextEdit(CRect(10, 10, 110, 30), &listener, 9, "old", nullptr, style);
        frame->addView(edit);
        return edit;
    }
};

TEST_F(TextEditField, WithoutTheDoubleClickStyleAClickIsReportedAndOpensNothing)
{
    CTextEdit* edit = add(0);
    CPoint p(20, 20);
    EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseEventHandled);
    // The number in the log is the control's value; its tag is 9.
    EXPECT_EQ(log.joined(), "changed 0");
    EXPECT_TRUE(layer.fields.empty());
    EXPECT_FALSE(edit->isEditing());
}

TEST_F(TextEditField, DoubleClickOpensTheFieldAndReturnCommitsTheTypedText)
{
    CTextEdit* edit = add(kDoubleClickStyle);
    CPoint p(20, 20);
    // With the style set, a single click is neither handled nor reported: the log checked further
    // down starts with "begin".
    EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseEventNotHandled) << "a single click";
    EXPECT_TRUE(layer.fields.empty());
    EXPECT_EQ(frame->onMouseDown(p, kLButton | kDoubleClick),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // An ASSERT, because the next lines index fields[0], which must exist.
    ASSERT_EQ(layer.fields.size(), 1u);
    EXPECT_EQ(layer.fields[0]->text, "old");
    EXPECT_EQ(frame->getFocusView(), edit);
    EXPECT_EQ(log.joined(), "begin");

    // The user types and presses Return, as the window layer reports it.
    layer.fields[0]->text = "new name";
    // The order matters: closing takes the text from the layer's field, so it has to be typed
    // before looseFocus removes that field.
    edit->setTextEditReturnPressed();
    edit->looseFocus();
    EXPECT_TRUE(layer.fields.empty());
    EXPECT_STREQ(edit->getText(), "new name");
    EXPECT_EQ(frame->getFocusView(), nullptr);
    // The change is reported after the edit bracket has closed, unlike the option menu, which
    // reports it between "begin" and "end".
    EXPECT_EQ(log.joined(), "begin end changed 0");
}

TEST_F(TextEditField, TypedTextIsCutOnACharacterBoundaryToo)
{
    CTextEdit* edit = add(kDoubleClickStyle);
    CPoint p(20, 20);
    frame->onMouseDown(p, kLButton | kDoubleClick);
    ASSERT_EQ(layer.fields.size(), 1u);
    // A four-byte character across the 255-byte limit.
    layer.fields[0]->text = std::string(253, 'x') + "\xF0\x9F\x8E\xB5" + "more";
    // 253 bytes plus 4 make 257, over the limit of 255, so the whole character goes and 253 bytes
    // stay. Text read back from the field is thus cut like text given to setText.
    edit->looseFocus();
    EXPECT_EQ(std::string(edit->getText()), std::string(253, 'x'));
}

TEST_F(TextEditField, UnchangedTextClosesWithoutANotification)
{
    CTextEdit* edit = add(kDoubleClickStyle);
    CPoint p(20, 20);
    frame->onMouseDown(p, kLButton | kDoubleClick);
    // A click elsewhere takes the focus and closes the field.
    CPoint elsewhere(300, 200);
    // 300,200 lies outside the control's rectangle. The field still holds "old", so the log has
    // the bracket but no "changed".
    frame->onMouseDown(elsewhere, kLButton);
    EXPECT_TRUE(layer.fields.empty());
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(log.joined(), "begin end");
}

TEST_F(TextEditField, RemovedWhileOpenClosesTheFieldAndTheEditBracket)
{
    CTextEdit* edit = add(kDoubleClickStyle);
    CPoint p(20, 20);
    frame->onMouseDown(p, kLButton | kDoubleClick);
    ASSERT_EQ(layer.fields.size(), 1u);
    layer.fields[0]->text = "typed";
    // removeView drops the frame's reference; without this one the control could be gone before
    // the checks below read it.
    edit->remember();
    frame->removeView(edit);
    EXPECT_TRUE(layer.fields.empty()) << "the layer no longer points at the control";
    EXPECT_FALSE(edit->isEditing());
    // The typed text is kept although it differs from "old", yet the log shows no "changed" for
    // it: removal stores the text without notifying.
    EXPECT_STREQ(edit->getText(), "typed");
    EXPECT_EQ(log.joined(), "begin end");
    edit->forget();
}

TEST_F(TextEditField, HighlightedRowIsTinted)
{
    // Without text no glyph can cover the sampled pixel, so its colour depends on the background
    // and the tint alone.
    CTextEdit* edit = add(kNoTextStyle);
    edit->setBackColor(kBlackCColor);
    edit->setHighlightSelected(true);
    edit->setValue(1.f);
    Surface s(120, 40);
    drawInto(edit, s);
    EXPECT_NE(s.at(50, 20), argb(kBlackCColor));
    // The highlight option stays on; the value alone decides, with 1 tinting the row and 0 leaving
    // the plain background.
    edit->setValue(0.f);
    Surface t(120, 40);
    drawInto(edit, t);
    EXPECT_EQ(t.at(50, 20), argb(kBlackCColor));
}

// A menu of five entries inside the frame, with the separator at index 2. The frame holds the
// menu, so no test forgets it.
class OptionMenu : public ControlTest
{
protected:
    OptionMenu()
    {
        menu = new COptionMenu(CRect(10, 10, 110, 30), &listener, 11);
        // The title "-" makes a separator, which takes up an index like any other entry.
        for (const char* t : {"Low pass", "High pass", "-", "Band pass", "Notch"})
            menu->addEntry(t);
        frame->addView(menu);
    }
    COptionMenu* menu;
};

TEST_F(OptionMenu, EntriesSeparatorsAndTheCurrentEntry)
{
    EXPECT_EQ(menu->getNbEntries(), 5);
    EXPECT_TRUE(menu->getEntry(2)->isSeparator());
    EXPECT_FALSE(menu->setCurrent(2)) << "a separator cannot be the current entry";
    EXPECT_TRUE(menu->setCurrent(3));
    // With true the index counts separators, with false it skips them: "Band pass" is 3 in the
    // full list and 2 once the separator before it is left out.
    EXPECT_EQ(menu->getCurrentIndex(true), 3);
    EXPECT_EQ(menu->getCurrentIndex(false), 2);
    // Here 3 counts without separators: Low pass 0, High pass 1, Band pass 2, Notch 3. In the full
    // list Notch is index 4.
    EXPECT_TRUE(menu->setCurrent(3, false));
    EXPECT_STREQ(menu->getCurrent()->getTitle(), "Notch");

    // Valid indexes run from 0 to 4, so 5 is the first value past the end and the choice made
    // above stays.
    menu->setValue(5.f);
    EXPECT_STREQ(menu->getCurrent()->getTitle(), "Notch") << "5 of 5 entries is ignored";
    menu->setValue(4.9f);
    EXPECT_EQ(menu->getCurrentIndex(true), 4);
    menu->setValue(-1.f);
    EXPECT_EQ(menu->getCurrentIndex(true), 4);

    menu->setPrefixNumbers(5);
    EXPECT_EQ(menu->getPrefixNumbers(), 0);
    menu->setPrefixNumbers(4);
    EXPECT_EQ(menu->getPrefixNumbers(), 4);
}

TEST_F(OptionMenu, IndexesOutsideTheListAreRefusedOrAppended)
{
    // A position past the end appends: the five entries have indexes 0 to 4, so the new one lands
    // at 5, not at 99.
    menu->addEntry(new CMenuItem("Past the end"), 99);
    EXPECT_EQ(menu->getNbEntries(), 6);
    EXPECT_STREQ(menu->getEntry(5)->getTitle(), "Past the end");
    // A negative position inserts at the front and moves the other entries up by one.
    menu->addEntry(new CMenuItem("Front"), -7);
    EXPECT_STREQ(menu->getEntry(0)->getTitle(), "Front");
    menu->addEntry(new CMenuItem("Second"), 1);
    EXPECT_STREQ(menu->getEntry(1)->getTitle(), "Second");

    // Three insertions into five entries leave eight, with indexes 0 to 7, so 8 is the nearest
    // index past the end and -1 the nearest before the start.
    for (long bad : {-1L, 8L, 1000L}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(menu->getEntry(bad), nullptr);
        EXPECT_EQ(menu->getSubMenu(bad), nullptr);
        EXPECT_FALSE(menu->checkEntry(bad, true));
        EXPECT_FALSE(menu->isCheckEntry(bad));
        EXPECT_FALSE(menu->setCurrent(bad));
        EXPECT_FALSE(menu->setCurrent(bad, false));
        EXPECT_EQ(menu->removeEntry(bad), 0);
    }
    // Confirms that the refused calls, removeEntry above all, left the list as it was.
    EXPECT_EQ(menu->getNbEntries(), 8);
}

TEST_F(OptionMenu, CheckMarks)
{
    EXPECT_TRUE(menu->checkEntry(1, true));
    EXPECT_TRUE(menu->isCheckEntry(1));
    // Marks entry 3 and clears the mark that entry 1 got above.
    menu->checkEntryAlone(3);
    EXPECT_FALSE(menu->isCheckEntry(1));
    EXPECT_TRUE(menu->isCheckEntry(3));
    auto* multi = new COptionMenu(CRect(0, 0, 10, 10), nullptr, 0, nullptr, nullptr,
                                  IOptionMenuModel::kMultipleCheckStyle);
    multi->addEntry("a");
    multi->setValue(0);
    EXPECT_TRUE(multi->isCheckEntry(0));
    // In this style setting the value is not idempotent: the same value again flips the mark back,
    // so callers must not repeat it.
    multi->setValue(0);
    EXPECT_FALSE(multi->isCheckEntry(0)) << "the current entry toggles its mark";
    multi->forget();
}

TEST_F(OptionMenu, AChoiceInThePopUpSetsTheMenuAndTellsTheListener)
{
    // The layer's answer has to be set before the click, because the pop-up has opened and closed
    // by the time onMouseDown returns.
    layer.menuChoice = 3;
    CPoint p(20, 20);
    EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(layer.lastMenuShown, static_cast<IOptionMenuModel*>(menu));
    EXPECT_EQ(menu->getCurrentIndex(true), 3);
    EXPECT_EQ(menu->getValue(), 3.f);
    // The change falls inside the edit bracket, and the focus taken for the pop-up is given back
    // afterwards.
    EXPECT_EQ(log.joined(), "begin changed 3 end");
    EXPECT_EQ(frame->getFocusView(), nullptr);

    log.clear();
    // -1 stands for a pop-up closed without a choice; the bracket still opens and closes, so begin
    // and end stay paired.
    layer.menuChoice = -1;
    frame->onMouseDown(p, kLButton);
    EXPECT_EQ(log.joined(), "begin end") << "cancelled: no change";
    EXPECT_EQ(menu->getCurrentIndex(true), 3);

    log.clear();
    EXPECT_EQ(frame->onMouseDown(p, kMButton), kMouseEventNotHandled);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(OptionMenu, AChoiceInASubmenuIsReportedWithTheSubmenu)
{
    auto* sub = new COptionMenu(CRect(0, 0, 0, 0), nullptr, 0);
    sub->addEntry("Inner A");
    sub->addEntry("Inner B");
    // Appended after the five entries of the fixture, so the submenu is reached through index 5
    // below.
    menu->addEntry(sub, "More");
    sub->forget(); // the entry holds it
    CControl* heard = nullptr;
    listener.onChanged = [&heard](CControl* c) { heard = c; };
    layer.menuChoice = 1;
    // Names the menu in which the choice falls; without it the 1 would not point to "Inner B".
    layer.menuChoiceMenu = menu->getSubMenu(5);
    CPoint p(20, 20);
    frame->onMouseDown(p, kLButton);
    EXPECT_EQ(heard, menu->getSubMenu(5));
    EXPECT_EQ(menu->getSubMenu(5)->getCurrentIndex(true), 1);
    // Starts at a value that is no entry index, so reading 1 afterwards proves that the call wrote
    // it.
    long inMenu = -2;
    EXPECT_EQ(menu->getLastItemMenu(inMenu), menu->getSubMenu(5));
    EXPECT_EQ(inMenu, 1);
    long offset = 0;
    EXPECT_EQ(menu->getItemMenu(1, inMenu, offset), menu->getSubMenu(5));
}

TEST_F(OptionMenu, ShowsTheCurrentTitleAndThePressedBackgroundWhileOpen)
{
    CBitmap* pressed = makeStrip(100, 20, 1);
    auto* withPressed = new COptionMenu(CRect(0, 100, 100, 120), &listener, 12, nullptr, pressed);
    withPressed->addEntry("Only");
    frame->addView(withPressed);
    withPressed->setValue(0);
    frame->setFocusView(withPressed); // as while its pop-up is up
    // The control draws at its own place, rows 100 to 120, so the surface must reach below that;
    // 3,103 is three pixels in from its corner.
    Surface s(100, 130);
    drawInto(withPressed, s);
    EXPECT_EQ(frameAt(s, 3, 103), 0) << "the pressed background while it has the focus";
    frame->setFocusView(nullptr);
    Surface t(100, 130);
    drawInto(withPressed, t);
    EXPECT_EQ(frameAt(t, 3, 103), -1);
    // Drops only the reference this test got from makeStrip.
    pressed->forget();
}

} // namespace
