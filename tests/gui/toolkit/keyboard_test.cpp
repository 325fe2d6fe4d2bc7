// The on-screen keyboard: the 88 keys laid out from their bitmaps, notes
// played by the mouse (with glissando), keys lit by incoming notes, key
// ranges over the keys, and a keyboard given too few bitmaps.
#include "gui/toolkit/toolkit_fixtures.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CMIDIKeyboard.h"

#include <gtest/gtest.h>

namespace {

using namespace kivtest;

// A two-image strip: up on top in one colour, down below in another.
CBitmap* strip(long w, long h, double shade)
{
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, shade, shade, shade);
    cairo_rectangle(cr, 0, 0, static_cast<double>(w), static_cast<double>(h) / 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.9); // pressed or lit
    cairo_rectangle(cr, 0, static_cast<double>(h) / 2, static_cast<double>(w), static_cast<double>(h) / 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    auto* b = new CBitmap(s);
    // The drawing context is gone and the local surface reference is given up here, so the
    // returned bitmap lives on whatever it holds itself. The caller owns it and has to call
    // forget().
    cairo_surface_destroy(s);
    return b;
}

// Writes what the listener hears into one text log. A key reports itself as "on N" or "up N" by
// its value, while the keyboard reports "off N S" with the note and status byte of its last
// message, so a test can tell which of the two spoke and in what order.
struct Played : public CControlListener
{
    void valueChanged(CControl* control) override
    {
        // The sender's dynamic type picks the wording; a control that is neither a key nor a
        // keyboard leaves no entry.
        if (auto* key = dynamic_cast<PIANO_KEY_INFO*>(control))
            log.push_back((key->getValue() > 0.5f ? "on " : "up ") + std::to_string(key->noteNumber));
        else if (auto* kb = dynamic_cast<CMIDIKeyboard*>(control))
            log.push_back("off " + std::to_string(kb->getLastMessage().data1) + " " +
                          std::to_string(kb->getLastMessage().status));
    }
    long controlModifierClicked(CControl*, long button) override
    {
        log.push_back("modifier " + std::to_string(button));
        return 1;
    }
    std::vector<std::string> log;
};

// The fixture keeps its own reference to the keyboard and to each bitmap. The keyboard is not a
// view of the frame, only its keys are, which is why mouse events sent to the frame reach the keys
// directly.
class Keyboard : public WindowLayerTest
{
protected:
    Keyboard() : frame(new CFrame(CRect(0, 0, 1200, 100), &parentWindow, nullptr))
    {
        // White keys 12 x 30, black keys 8 x 20; distinct ends.
        for (int c = 0; c < 12; ++c) {
            // The index counts semitones up from A, since the lowest key is A0: 1 is A#, 4 is C#,
            // 6 is D#, 9 is F# and 11 is G#.
            const bool black = c == 1 || c == 4 || c == 6 || c == 9 || c == 11;
            // A strip is twice as high as its key because it holds two images: 40 gives a black
            // key 20 high, 60 a white key 30 high.
            bitmaps.push_back(black ? strip(8, 40, 0.1) : strip(12, 60, 0.95));
        }
        bitmaps.push_back(strip(14, 60, 0.9)); // the last key, C8
        bitmaps.push_back(strip(16, 60, 0.9)); // the first key, A0
        keyboard = new CMIDIKeyboard(CRect(5, 10, 1195, 80), &played, 3, bitmaps, nullptr, frame,
                                     false);
    }
    ~Keyboard() override
    {
        // The frame goes first with the views it holds, then the keyboard, and the bitmaps last,
        // once nothing that draws with them is left here.
        frame->forget();
        keyboard->forget();
        for (CBitmap* b : bitmaps)
            b->forget();
    }
    // A point 3 above the key's lower edge. For a white key that is y 40, below the black keys
    // that end at 33, so the point cannot hit a black neighbour. The note must be from 21 to 108,
    // as keyForNote() gives null for others.
    CPoint centre(int note) const
    {
        const CRect& r = keyboard->keyForNote(note)->keyRect;
        return CPoint((r.left + r.right) / 2, r.bottom - 3);
    }
    CMouseEventResult down(CPoint p, long buttons = kLButton) { return frame->onMouseDown(p, buttons); }
    void moved(CPoint p) { frame->onMouseMoved(p, kLButton); }
    void up(CPoint p) { frame->onMouseUp(p, kLButton); }

    CFrame* frame;
    std::vector<CBitmap*> bitmaps;
    CMIDIKeyboard* keyboard;
    Played played;
};

TEST_F(Keyboard, Has88KeysLaidOutFromTheirBitmaps)
{
    const auto& keys = keyboard->getKeys();
    ASSERT_EQ(keys.size(), 88u);
    // Exactly 88 views also shows that the keyboard has not added itself to the parent.
    EXPECT_EQ(frame->getNbViews(), 88) << "the keys go to the parent in note order";
    for (int i = 0; i < 88; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(keys[static_cast<std::size_t>(i)]->noteNumber, 21 + i);
        EXPECT_EQ(frame->getView(i), keys[static_cast<std::size_t>(i)]);
        EXPECT_EQ(keys[static_cast<std::size_t>(i)]->getTag(), -1111);
    }
    // The ends take their own bitmaps; A0 is 16 wide, C8 14.
    EXPECT_EQ(keys.front()->getBackground(), bitmaps[13]);
    EXPECT_EQ(keys.back()->getBackground(), bitmaps[12]);
    // 16 wide as its bitmap and 30 high, half of the 60-high strip.
    EXPECT_EQ(keys.front()->keyRect, CRect(5, 13, 21, 43));
    // A#0 starts 2 inside A0; B0 5 inside A#0; C1 right after B0.
    EXPECT_EQ(keyboard->keyForNote(22)->keyRect, CRect(19, 13, 27, 33));
    EXPECT_FALSE(keyboard->keyForNote(22)->bWhiteKey);
    EXPECT_EQ(keyboard->keyForNote(23)->keyRect, CRect(22, 13, 34, 43));
    EXPECT_EQ(keyboard->keyForNote(24)->keyRect, CRect(34, 13, 46, 43));
    // One octave from C to C advances by 12 x 7 wide keys less the overlaps.
    EXPECT_EQ(keyboard->keyForNote(36)->keyRect.left - keyboard->keyForNote(24)->keyRect.left,
              7 * 12 + 5 * 8 - (5 + 2 + 3 + 4 + 0 + 6 + 1 + 4 + 3 + 2 + 5 + 0));
    EXPECT_EQ(keys.back()->keyRect.width(), 14);
    int white = 0;
    for (const auto* k : keys)
        white += k->bWhiteKey;
    // Notes 21 to 104 are seven octaves with 7 white keys each, 49 in all; A, B and C at the top
    // make 52.
    EXPECT_EQ(white, 52);
    // 20 and 109 are the first notes past either end of the range 21 to 108.
    EXPECT_EQ(keyboard->keyForNote(20), nullptr);
    EXPECT_EQ(keyboard->keyForNote(109), nullptr);
    EXPECT_TRUE(keyboard->isTypeOf("CMIDIKeyboard"));
    EXPECT_TRUE(keys[0]->isTypeOf("CMovieButton"));
}

TEST_F(Keyboard, BlackKeysLieAboveWhiteOnes)
{
    // Where A#0 overlaps B0, the black key is found.
    EXPECT_EQ(keyboard->getKey(CPoint(24, 20))->noteNumber, 22);
    // x 24 lies in both A#0 (19 to 27) and B0 (22 to 34), but A#0 ends at y 33, so at y 40 only
    // the white key is left.
    EXPECT_EQ(keyboard->getKey(CPoint(24, 40))->noteNumber, 23) << "below the black key";
    EXPECT_EQ(keyboard->getKey(CPoint(2, 20)), nullptr);
}

TEST_F(Keyboard, TheMousePlaysNotesWithGlissando)
{
    EXPECT_EQ(down(centre(60)), kMouseEventHandled);
    EXPECT_TRUE(keyboard->isPressed());
    EXPECT_EQ(keyboard->keyForNote(60)->getValue(), 1.f);
    // A move within the pressed key must not play it again: the log below has a single "on 60".
    moved(centre(60));
    moved(centre(62));
    moved(centre(64));
    EXPECT_EQ(keyboard->keyForNote(62)->getValue(), 0.f);
    up(centre(64));
    EXPECT_FALSE(keyboard->isPressed());
    EXPECT_EQ(keyboard->keyForNote(64)->getValue(), 0.f);
    // Sliding off a key makes the keyboard send its note-off (128 is 0x80) before the next key
    // sounds. The last note ends differently: released over the key itself, it is the key that
    // reports, as "up 64".
    EXPECT_EQ(played.log, (std::vector<std::string>{"on 60", "off 60 128", "on 62", "off 62 128",
                                                   "on 64", "up 64"}));
    // Released off the key: a note-off.
    played.log.clear();
    down(centre(30));
    // y 95 is below all the keys, which end at 43, so no key is under the pointer and the note-off
    // comes from the keyboard.
    up(CPoint(600, 95));
    EXPECT_EQ(played.log, (std::vector<std::string>{"on 30", "off 30 128"}));
    // A right click plays nothing while ranges are not edited.
    played.log.clear();
    CPoint p = centre(40);
    keyboard->keyForNote(40)->PKMouseDown(p, kRButton);
    EXPECT_FALSE(keyboard->isPressed());
}

TEST_F(Keyboard, IncomingNotesLightTheirKeys)
{
    struct Case
    {
        unsigned char type, note, velocity;
        float value;
    };
    // The cases run in order on the same keyboard, so each builds on the one before. Note-on with
    // velocity 0 counts as note-off and darkens key 60; velocity 1 is already enough to light 61,
    // which 0x80 then puts out; 0xA0 is neither and leaves 62 dark.
    const Case cases[] = {{0x90, 60, 100, 1.f}, {0x90, 60, 0, 0.f}, {0x90, 61, 1, 1.f},
                          {0x80, 61, 64, 0.f}, {0xA0, 62, 64, 0.f}};
    for (const Case& c : cases) {
        // Type and note in one number: 0x90 on note 60 shows as 144060.
        SCOPED_TRACE(int(c.type) * 1000 + c.note);
        keyboard->UpdateKeyVal(KeyboardMidiMessage{0, c.type, c.type, c.note, c.velocity});
        EXPECT_EQ(keyboard->keyForNote(c.note)->getValue(), c.value);
    }
    // Off the keyboard: nothing happens.
    for (unsigned char note : {0, 20, 109, 127, 255}) {
        keyboard->UpdateAndDirty(KeyboardMidiMessage{0, 0x90, 0x90, note, 100}, false);
        EXPECT_EQ(keyboard->Note2KeyBounds(KeyboardMidiMessage{0, 0x90, 0x90, note, 100}), CRect());
    }
    keyboard->UpdateAndDirty(KeyboardMidiMessage{0, 0x90, 0x90, 108, 90}, false);
    // Besides the value, the key's dirty flag has to be set, or it would not be repainted as lit.
    EXPECT_TRUE(keyboard->keyForNote(108)->isDirty());
    EXPECT_EQ(keyboard->Note2KeyBounds(KeyboardMidiMessage{0, 0x90, 0x90, 108, 90}),
              keyboard->keyForNote(108)->keyRect);

    // A lit key shows its lower image.
    Surface s(1200, 100);
    auto* context = new CDrawContext(frame, s.get());
    frame->drawRect(context, CRect(0, 0, 1200, 100));
    context->forget();
    const CPoint lit = centre(108);
    const CPoint dark = centre(105);
    // The mask drops alpha. 0x3366E6 is the 0.2, 0.4, 0.9 of the strip's lower half in 8 bits a
    // channel; the upper halves are grey, so they cannot match it.
    EXPECT_EQ(s.at(static_cast<int>(lit.h), static_cast<int>(lit.v)) & 0xFFFFFF, 0x3366E6u);
    EXPECT_NE(s.at(static_cast<int>(dark.h), static_cast<int>(dark.v)) & 0xFFFFFF, 0x3366E6u);

    keyboard->AllNotesOff();
    EXPECT_EQ(keyboard->keyForNote(108)->getValue(), 0.f);
}

TEST_F(Keyboard, RangesCoverTheirKeysAndStayClearOfEachOther)
{
    DISPLAY_RANGE_INFO low{1, 36, 47, CColor{255, 0, 0, 80}, CRect()};
    DISPLAY_RANGE_INFO high{2, 48, 59, CColor{0, 255, 0, 80}, CRect()};
    // The null entry is skipped, leaving two ranges. The empty rects passed in are worked out by
    // the keyboard from the keys.
    keyboard->UpdateKeyboardRanges({&low, nullptr, &high});
    ASSERT_EQ(keyboard->getRanges().size(), 2u);
    CRect expected = keyboard->keyForNote(36)->keyRect;
    expected.unite(keyboard->keyForNote(47)->keyRect);
    EXPECT_EQ(keyboard->getRanges()[0].rect, expected);
    // Keys store the position in the list, here 0, not the range's id, which is 1.
    EXPECT_EQ(keyboard->keyForNote(40)->ranges, std::vector<int>{0});
    EXPECT_TRUE(keyboard->keyForNote(60)->ranges.empty());

    // The active range is chosen by id, unlike the positions stored in the keys: 1 is the low
    // range, whose upper neighbour starts at 48.
    keyboard->setActiveRange(1);
    int lo = 30, hi = 52;
    keyboard->updateRange(lo, hi);
    EXPECT_EQ(hi, 47) << "below the next range's low";
    keyboard->setActiveRange(2);
    lo = 40;
    hi = 200;
    // Both arguments are corrected in place. The low range ends at 47, so 40 is raised to 48, and
    // 200 is cut to the last key, 108.
    keyboard->updateRange(lo, hi);
    EXPECT_EQ(lo, 48);
    EXPECT_EQ(hi, 108);

    // Dragging the low range's high edge up stops short of the next range.
    keyboard->ShowRanges(true);
    keyboard->EnableRangeEditing(true);
    const CRect r = keyboard->getRanges()[0].rect;
    // One pixel inside the right end, so that the press takes hold of the high edge. The events go
    // straight to the keyboard because it is not among the frame's views.
    CPoint edge(r.right - 1, r.top + 2);
    EXPECT_EQ(keyboard->onMouseDown(edge, kLButton), kMouseEventHandled);
    CPoint far = centre(70);
    keyboard->onMouseMoved(far, kLButton);
    keyboard->onMouseUp(far, kLButton);
    EXPECT_EQ(keyboard->getRanges()[0].highNote, 47);
    CPoint lower = centre(43);
    // The same point still works for a second drag, since the first one left the range ending at
    // 47.
    keyboard->onMouseDown(edge, kLButton);
    keyboard->onMouseMoved(lower, kLButton);
    keyboard->onMouseUp(lower, kLButton);
    EXPECT_EQ(keyboard->getRanges()[0].highNote, 43);
    // Shrinking the range to 36..43 also has to take its position out of the keys it no longer
    // covers.
    EXPECT_TRUE(keyboard->keyForNote(45)->ranges.empty());

    keyboard->ClearSplits();
    EXPECT_TRUE(keyboard->getRanges().empty());
    EXPECT_TRUE(keyboard->keyForNote(40)->ranges.empty());
}

// The keys read 14 bitmaps; fewer used to be read past their end.
TEST(KeyboardWithoutBitmaps, BuildsNoKeysFromTooFewOrMissingBitmaps)
{
    std::vector<CBitmap*> some;
    for (int i = 0; i < 12; ++i)
        some.push_back(strip(12, 60, 0.9));
    CViewContainer parent(CRect(0, 0, 500, 100), nullptr);
    Played played;
    // No bitmaps, two too few, and the right number with the last two null.
    for (std::size_t count : {std::size_t(0), std::size_t(12), std::size_t(14)}) {
        SCOPED_TRACE(count);
        // Only 12 strips exist, so the copy stops there and the resize below fills up to 14 with
        // null.
        std::vector<CBitmap*> given(some.begin(), some.begin() + std::min<std::size_t>(count, 12));
        given.resize(count, nullptr); // the last two missing
        auto* kb = new CMIDIKeyboard(CRect(0, 0, 500, 80), &played, 1, given, nullptr, &parent, true);
        EXPECT_TRUE(kb->getKeys().empty());
        EXPECT_EQ(parent.getNbViews(), 0);
        EXPECT_EQ(kb->getKey(CPoint(5, 20)), nullptr);
        // With no keys built, these calls must find nothing to do rather than reach for key 60.
        kb->UpdateAndDirty(KeyboardMidiMessage{0, 0x90, 0x90, 60, 100}, true);
        kb->NoteOff();
        kb->AllNotesOff();
        kb->forget();
    }
    for (CBitmap* b : some)
        b->forget();
}

// The parent may let the keys go before the keyboard, or the keyboard go
// before the keys.
TEST_F(Keyboard, KeysAndKeyboardOutliveEachOther)
{
    CPoint p = centre(50);
    // The frame drops its hold on the keys; the keyboard's own references keep them alive, so the
    // note below can still be set and read.
    frame->removeAll();
    keyboard->UpdateAndDirty(KeyboardMidiMessage{0, 0x90, 0x90, 50, 100}, true);
    EXPECT_EQ(keyboard->keyForNote(50)->getValue(), 1.f);

    auto* parent = new CViewContainer(CRect(0, 0, 1200, 100), nullptr);
    auto* other = new CMIDIKeyboard(CRect(5, 10, 1195, 80), &played, 3, bitmaps, nullptr, parent,
                                    false);
    // Fetched while the keyboard exists. After other->forget() only the parent keeps this key
    // alive, so the parent must be released last.
    PIANO_KEY_INFO* key = other->keyForNote(50);
    other->forget();
    // The press is at the place of note 50, as this keyboard has the same layout as the fixture's.
    // The key has to notice that its keyboard is gone and decline.
    EXPECT_EQ(key->PKMouseDown(p, kLButton), kMouseEventNotHandled) << "no keyboard any more";
    parent->forget();
}

} // namespace
