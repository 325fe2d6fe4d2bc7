/*
 * Turns mouse presses on piano keys into listener calls, lights keys for messages passed in, and
 * lets note ranges be shown and dragged over the keys. A key's mouse handlers work on state held
 * by the keyboard, bPressed and currentNote, so a drag that began on one key can release it and
 * press another. Ranges live in rangeList; updateRanges derives from it the rectangles used for
 * hit tests and the index lists the keys paint from, so it has to run after a change to that list.
 * A range drag goes from checkOverlap in onMouseDown through updateRange in onMouseMoved and back
 * into rangeList.
 */
#include "gui/toolkit/CMIDIKeyboard.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"

#include <algorithm>
#include <cstring>

namespace KIVGUI {

namespace {

// Note classes counted from A: which are black, and how far the next key
// starts inside this one.
constexpr bool kBlack[12] = {false, true, false, false, true, false,
                             true,  false, false, true, false, true};
// In pixels, subtracted from a key's right edge to get the next key's left edge. If the first key
// (class 0, overlap 2) spans 0 to 20, the black key after it starts at 18; class 2 has overlap 0,
// so its neighbour starts exactly where it ends.
constexpr long kOverlap[12] = {2, 5, 0, 5, 2, 3, 4, 0, 6, 1, 4, 3};
constexpr std::size_t kLastKeyBitmap = 12;
constexpr std::size_t kFirstKeyBitmap = 13;
constexpr long kNoteOff = 0x80;
constexpr long kNoteOn = 0x90;

bool editClick(long buttons)
{
    return (buttons & (kRButton | kControl | kApple)) != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// PIANO_KEY_INFO

PIANO_KEY_INFO::PIANO_KEY_INFO(const CRect& rect, CControlListener* l, CBitmap* bitmap,
                               CMIDIKeyboard* keyboard, int note, bool white)
    : CMovieButton(rect, l, kKeyTag, bitmap ? bitmap->getHeight() / 2 : 0, bitmap),
      bWhiteKey(white),
      noteNumber(note),
      pKeyboard(keyboard),
      keyRect(rect)
{
}

CMouseEventResult PIANO_KEY_INFO::onMouseDown(CPoint& where, const long& buttons)
{
    return PKMouseDown(where, buttons);
}

CMouseEventResult PIANO_KEY_INFO::onMouseMoved(CPoint& where, const long& buttons)
{
    return PKMouseMoved(where, buttons);
}

CMouseEventResult PIANO_KEY_INFO::onMouseUp(CPoint& where, const long& buttons)
{
    return PKMouseUp(where, buttons);
}

// While a note is held, a further press is refused, so currentNote keeps naming the key that must
// be released.
CMouseEventResult PIANO_KEY_INFO::PKMouseDown(CPoint& where, const long& buttons)
{
    CMIDIKeyboard* kb = pKeyboard;
    if (!kb || kb->bPressed)
        return kMouseEventNotHandled;
    if (editClick(buttons)) {
        // The listener is handed the keyboard, not the key, because an edit click concerns the
        // ranges. Unless ranges are both shown and editable, the click is left unhandled.
        if (kb->bShowRanges && kb->bRangeEditing && listener) {
            listener->controlModifierClicked(kb, buttons);
            return kMouseEventHandled;
        }
        return kMouseEventNotHandled;
    }
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    // The key is looked up again by position because key rectangles overlap and a black key has to
    // win over the white one beneath it. With no hit, the key that received the event is played.
    PIANO_KEY_INFO* key = kb->getKey(where, buttons);
    kb->press(key ? key : this);
    return kMouseEventHandled;
}

// Slides from note to note. When the pointer is off the keys or still on the same one nothing
// changes, so the held note goes on until another key is reached or the button is released.
CMouseEventResult PIANO_KEY_INFO::PKMouseMoved(CPoint& where, const long& buttons)
{
    CMIDIKeyboard* kb = pKeyboard;
    if (!kb || !kb->bPressed || !(buttons & kLButton))
        return kMouseEventHandled;
    PIANO_KEY_INFO* over = kb->getKey(where, buttons);
    if (over && over->noteNumber != kb->currentNote) {
        // NoteOff calls out to the listener and kb is used again afterwards, so the guard comes
        // first. NoteOff must also precede press, since it releases whatever currentNote names and
        // press overwrites that.
        KeepAlive keep(kb);
        kb->NoteOff();
        kb->press(over);
    }
    return kMouseEventHandled;
}

CMouseEventResult PIANO_KEY_INFO::PKMouseUp(CPoint& where, const long& buttons)
{
    CMIDIKeyboard* kb = pKeyboard;
    if (!kb || !kb->bPressed)
        return kMouseEventHandled;
    KeepAlive keep(kb);
    kb->bPressed = false;
    PIANO_KEY_INFO* current = kb->keyForNote(kb->currentNote);
    if (!current)
        return kMouseEventHandled;
    // The release is reported by one of two routes. Away from the held key, NoteOff reports it
    // through the keyboard and fills lastMessage; over the held key, the key reports its own
    // change to 0 and lastMessage stays as it was.
    if (kb->getKey(where, buttons) != current) {
        kb->NoteOff();
    } else {
        current->setValue(0.f);
        if (CControlListener* l = current->getListener())
            l->valueChanged(current);
        current->invalid();
    }
    kb->currentNote = -1;
    return kMouseEventHandled;
}

void PIANO_KEY_INFO::draw(CDrawContext* context)
{
    CMovieButton::draw(context);
    if (!pKeyboard || !pKeyboard->bShowRanges)
        return;
    // The indexes in ranges refer to the keyboard's current list, and one that falls outside it is
    // skipped. Ranges are painted in list order, so where two cover a key the later one is drawn
    // over the earlier.
    const auto& list = pKeyboard->rangeList;
    for (int index : ranges) {
        if (index < 0 || index >= static_cast<int>(list.size()))
            continue;
        context->setFillColor(list[static_cast<std::size_t>(index)].color);
        context->drawRect(keyRect, kDrawFilled);
    }
}

bool PIANO_KEY_INFO::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "PIANO_KEY_INFO") == 0) || CMovieButton::isTypeOf(name);
}

// ---------------------------------------------------------------------------
// CMIDIKeyboard

CMIDIKeyboard::CMIDIKeyboard(const CRect& rect, CControlListener* l, long t,
                             const std::vector<CBitmap*>& bitmaps,
                             const std::vector<DISPLAY_RANGE_INFO*>* ranges,
                             CViewContainer* parent, bool allowOverlap)
    : CControl(rect, l, t), bAllowOverlap(allowOverlap)
{
    // Every key reads its class's bitmap and the ends read the last two:
    // without all of them there is no keyboard to build.
    const bool complete =
        bitmaps.size() >= kBitmapCount &&
        std::all_of(bitmaps.begin(), bitmaps.begin() + kBitmapCount,
                    [](const CBitmap* b) { return b != nullptr; });
    if (complete) {
        long x = size.left;
        const long top = size.top + 3;
        for (int i = 0; i < kKeyCount; ++i) {
            const int noteClass = i % 12;
            std::size_t which = static_cast<std::size_t>(noteClass);
            if (i == 0)
                which = kFirstKeyBitmap;
            else if (i == kKeyCount - 1)
                which = kLastKeyBitmap;
            CBitmap* bitmap = bitmaps[which];
            // The bitmap holds the two button states one above the other, so a key is half as tall
            // as its bitmap.
            const CRect keySize(x, top, x + bitmap->getWidth(), top + bitmap->getHeight() / 2);
            auto* key = new PIANO_KEY_INFO(keySize, l, bitmap, this, kFirstNote + i,
                                           !kBlack[noteClass]);
            keys.push_back(key); // the keyboard's own reference
            noteToKey[kFirstNote + i] = i;
            if (parent) {
                key->remember(); // the parent's, released when it removes the key
                // If the parent refuses the key, the reference just taken for it is given back;
                // the one in keys remains.
                if (!parent->addView(key))
                    key->forget();
            }
            x = keySize.right - kOverlap[noteClass];
        }
    }
    // Must follow the loop above, because the range rectangles are built from the keys.
    if (ranges)
        UpdateKeyboardRanges(*ranges);
}

// Copies the ranges and their settings but no keys, since those point back to the keyboard that
// built them. Press and drag state start at their defaults.
CMIDIKeyboard::CMIDIKeyboard(const CMIDIKeyboard& other)
    : CControl(other),
      rangeList(other.rangeList),
      activeRange(other.activeRange),
      bShowRanges(other.bShowRanges),
      bRangeEditing(other.bRangeEditing),
      bAllowOverlap(other.bAllowOverlap)
{
}

CMIDIKeyboard::~CMIDIKeyboard()
{
    // The parent may hold keys longer than the keyboard lives, so the back pointer is cleared
    // first; the key handlers and draw test it before use. It has to happen before forget, which
    // may destroy the key.
    for (PIANO_KEY_INFO* key : keys) {
        key->pKeyboard = nullptr;
        key->forget();
    }
}

// The map stores positions in keys, so keys must not be reordered or shortened after construction.
// A note without a key, such as the idle currentNote of -1, gives null.
PIANO_KEY_INFO* CMIDIKeyboard::keyForNote(int note) const
{
    const auto it = noteToKey.find(note);
    return it == noteToKey.end() ? nullptr : keys[static_cast<std::size_t>(it->second)];
}

PIANO_KEY_INFO* CMIDIKeyboard::getKey(CPoint where, long) const
{
    for (bool white : {false, true})
        for (PIANO_KEY_INFO* key : keys)
            if (key->bWhiteKey == white && key->keyRect.pointInside(where))
                return key;
    return nullptr;
}

// Needs a non-null key and does not release an earlier one; callers do that first. The state is
// set before the listener is called, so isPressed and getCurrentNote already describe the new note
// there.
void CMIDIKeyboard::press(PIANO_KEY_INFO* key)
{
    bPressed = true;
    currentNote = key->noteNumber;
    key->setValue(1.f);
    if (CControlListener* l = key->getListener())
        l->valueChanged(key);
    key->invalid();
    updateActiveRange();
}

void CMIDIKeyboard::NoteOff()
{
    PIANO_KEY_INFO* key = keyForNote(currentNote);
    if (!key)
        return;
    key->setValue(0.f);
    // Filled in before the listener is called, so that it can read the note from getLastMessage.
    // For note 60 the message has status and type 0x80, data1 60 and velocity 0.
    lastMessage = KeyboardMidiMessage{0, static_cast<unsigned char>(kNoteOff),
                                      static_cast<unsigned char>(kNoteOff),
                                      static_cast<unsigned char>(currentNote), 0};
    if (listener)
        listener->valueChanged(this);
    key->invalid();
}

// Clears lit keys without calling the listener here, and leaves bPressed and currentNote alone, so
// a note held by the mouse still gets its release later.
void CMIDIKeyboard::AllNotesOff()
{
    for (PIANO_KEY_INFO* key : keys)
        if (key->getValue() != 0.f) {
            key->setValue(0.f);
            key->invalid();
        }
}

void CMIDIKeyboard::UpdateKeyVal(const KeyboardMidiMessage& msg)
{
    if (msg.type != kNoteOff && msg.type != kNoteOn)
        return;
    PIANO_KEY_INFO* key = keyForNote(msg.data1);
    if (!key)
        return;
    const bool off = msg.type == kNoteOff || msg.data2 == 0;
    key->setValue(off ? 0.f : 1.f);
}

void CMIDIKeyboard::UpdateAndDirty(const KeyboardMidiMessage& msg, bool redrawAll)
{
    UpdateKeyVal(msg);
    if (redrawAll) {
        // Marks all keys, not just the one the message names, for when earlier UpdateKeyVal calls
        // may have changed others.
        for (PIANO_KEY_INFO* key : keys)
            key->setDirty(true);
    } else if (PIANO_KEY_INFO* key = keyForNote(msg.data1)) {
        key->setDirty(true);
    }
}

CRect CMIDIKeyboard::Note2KeyBounds(const KeyboardMidiMessage& msg) const
{
    const PIANO_KEY_INFO* key = keyForNote(msg.data1);
    return key ? key->keyRect : CRect();
}

void CMIDIKeyboard::ShowRanges(bool show)
{
    if (bShowRanges == show)
        return;
    bShowRanges = show;
    for (PIANO_KEY_INFO* key : keys)
        key->setDirty(true);
    setDirty(true);
}

// Copies the entries and skips null ones, so the caller's pointers are not kept. The active range
// is remembered by its ID and stays active if the new list still contains that ID.
void CMIDIKeyboard::UpdateKeyboardRanges(const std::vector<DISPLAY_RANGE_INFO*>& ranges)
{
    rangeList.clear();
    for (const DISPLAY_RANGE_INFO* r : ranges)
        if (r)
            rangeList.push_back(*r);
    updateRanges();
}

void CMIDIKeyboard::ClearSplits()
{
    rangeList.clear();
    activeRange = -1;
    updateRanges();
}

int CMIDIKeyboard::indexOfRange(int id) const
{
    for (std::size_t i = 0; i < rangeList.size(); ++i)
        if (rangeList[i].rangeID == id)
            return static_cast<int>(i);
    return -1;
}

void CMIDIKeyboard::updateRanges()
{
    for (PIANO_KEY_INFO* key : keys)
        key->ranges.clear();
    for (std::size_t i = 0; i < rangeList.size(); ++i) {
        DISPLAY_RANGE_INFO& r = rangeList[i];
        r.rect = CRect();
        // The first covered key replaces the empty rectangle instead of being united with it,
        // which could stretch the result to the origin. A range that covers no key keeps the empty
        // rectangle, and checkOverlap passes over it.
        bool first = true;
        for (PIANO_KEY_INFO* key : keys) {
            if (key->noteNumber < r.lowNote || key->noteNumber > r.highNote)
                continue;
            key->ranges.push_back(static_cast<int>(i));
            if (first)
                r.rect = key->keyRect;
            else
                r.rect.unite(key->keyRect);
            first = false;
        }
    }
    for (PIANO_KEY_INFO* key : keys)
        key->setDirty(true);
    setDirty(true);
}

void CMIDIKeyboard::updateRange(int& low, int& high)
{
    low = std::clamp(low, kFirstNote, kLastNote);
    high = std::clamp(high, kFirstNote, kLastNote);
    if (high < low)
        high = low;
    const int index = indexOfRange(activeRange);
    if (bAllowOverlap || index < 0)
        return;
    // Neighbours in order of their low notes.
    const DISPLAY_RANGE_INFO& me = rangeList[static_cast<std::size_t>(index)];
    // Limits come from the stored ranges, not the requested one. With the active range at 41 to 60
    // and neighbours at 21 to 40 and 70 to 108, a request for 30 to 80 becomes 41 to 69. Equal low
    // notes are ordered by position in the list.
    for (const DISPLAY_RANGE_INFO& other : rangeList) {
        if (&other == &me)
            continue;
        if (other.lowNote < me.lowNote || (other.lowNote == me.lowNote && &other < &me))
            low = std::max(low, other.highNote + 1);
        else
            high = std::min(high, other.lowNote - 1);
    }
    if (high < low) { // no room between the neighbours: the range stays
        low = me.lowNote;
        high = me.highNote;
    }
}

// Activates the first range in the list that holds the current note. If none does, the previous
// one stays active.
void CMIDIKeyboard::updateActiveRange()
{
    for (const DISPLAY_RANGE_INFO& r : rangeList)
        if (currentNote >= r.lowNote && currentNote <= r.highNote) {
            if (activeRange != r.rangeID) {
                activeRange = r.rangeID;
                setDirty(true);
            }
            return;
        }
}

int CMIDIKeyboard::checkOverlap(CPoint where, int* edge) const
{
    for (std::size_t i = 0; i < rangeList.size(); ++i) {
        const CRect& r = rangeList[i].rect;
        if (r.isEmpty() || where.v < r.top || where.v >= r.bottom)
            continue;
        // The value 2 means no hit. Edges are tested before the inside, so a grab strip wins over
        // the body: for a rectangle from 100 to 160, 99 to 101 is the low edge, 158 to 160 the
        // high edge and what lies between is the inside. The first range in list order that
        // matches is returned.
        int which = 2;
        if (where.h >= r.left - 1 && where.h <= r.left + 1)
            which = -1;
        else if (where.h >= r.right - 2 && where.h <= r.right)
            which = 1;
        else if (r.pointInside(where))
            which = 0;
        if (which == 2)
            continue;
        if (edge)
            *edge = which;
        return static_cast<int>(i);
    }
    return -1;
}

void CMIDIKeyboard::draw(CDrawContext* context)
{
    if (pBackground) {
        CRect r = size;
        pBackground->draw(context, r, CPoint(0, 0));
    }
    if (bShowRanges) {
        const int index = indexOfRange(activeRange);
        if (index >= 0) {
            context->setFrameColor(kCustomRedCColor);
            context->setLineWidth(1);
            context->drawRect(rangeList[static_cast<std::size_t>(index)].rect, kDrawStroked);
        }
    }
    setDirty(false);
}

// Range editing: the keyboard takes the mouse when it lies above its keys.
CMouseEventResult CMIDIKeyboard::onMouseDown(CPoint& where, const long& buttons)
{
    if (!bShowRanges || !bRangeEditing || !(buttons & kLButton))
        return kMouseEventNotHandled;
    int edge = 0;
    const int index = checkOverlap(where, &edge);
    if (index < 0)
        return kMouseEventNotHandled;
    const PIANO_KEY_INFO* key = getKey(where);
    dragRange = index;
    dragEdge = edge;
    mouseDownPoint = where;
    // The notes at the start of the drag are kept because onMouseMoved works from them. Making the
    // range active matters too: updateRange finds the range to limit through activeRange.
    const DISPLAY_RANGE_INFO& r = rangeList[static_cast<std::size_t>(index)];
    activeRange = r.rangeID;
    dragStartLow = r.lowNote;
    dragStartHigh = r.highNote;
    dragStartNote = key ? key->noteNumber : r.lowNote;
    if (edge == 0 && getFrame())
        getFrame()->setCursor(kCursorHand);
    setDirty(true);
    return kMouseEventHandled;
}

CMouseEventResult CMIDIKeyboard::onMouseMoved(CPoint& where, const long& buttons)
{
    if (dragRange < 0 || dragRange >= static_cast<int>(rangeList.size()) ||
        !(buttons & kLButton))
        return kMouseEventNotHandled;
    const PIANO_KEY_INFO* key = getKey(where);
    if (!key)
        return kMouseEventHandled;
    // Starts from the notes at mouse-down each time, so moves don't add up and dragging back
    // restores the range. A dragged edge stops at the opposite one, leaving at least one note.
    int low = dragStartLow, high = dragStartHigh;
    if (dragEdge < 0) {
        low = std::min(key->noteNumber, dragStartHigh);
    } else if (dragEdge > 0) {
        high = std::max(key->noteNumber, dragStartLow);
    } else {
        // Clamping the shift, not the two ends, keeps the width at the ends of the keyboard. A
        // range of 30 to 50 grabbed at note 40 and dragged to 25 asks for -15, gets -9 and becomes
        // 21 to 41.
        const int shift = std::clamp(key->noteNumber - dragStartNote, kFirstNote - dragStartLow,
                                     kLastNote - dragStartHigh);
        low += shift;
        high += shift;
    }
    const int wantedWidth = high - low;
    updateRange(low, high);
    // Moving 41 to 60 up by 15 against a neighbour starting at 70 gives 56 to 69, narrower than
    // wanted, so the range stays at its last accepted place.
    if (dragEdge == 0 && high - low != wantedWidth)
        return kMouseEventHandled; // a whole range moves only where it fits
    DISPLAY_RANGE_INFO& r = rangeList[static_cast<std::size_t>(dragRange)];
    if (r.lowNote != low || r.highNote != high) {
        r.lowNote = low;
        r.highNote = high;
        // Rectangles and key lists are rebuilt before the listener is told, so it sees them in
        // step with the new notes. This is the same valueChanged that NoteOff uses, but
        // lastMessage is not touched.
        updateRanges();
        if (listener)
            listener->valueChanged(this);
    }
    return kMouseEventHandled;
}

CMouseEventResult CMIDIKeyboard::onMouseUp(CPoint&, const long&)
{
    if (dragRange < 0)
        return kMouseEventNotHandled;
    if (dragEdge == 0 && getFrame())
        getFrame()->setCursor(kCursorDefault);
    // Ends the drag; the changes were already stored and reported while moving, so nothing is sent
    // here.
    dragRange = -1;
    return kMouseEventHandled;
}

bool CMIDIKeyboard::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "CMIDIKeyboard") == 0) || CControl::isTypeOf(name);
}

} // namespace KIVGUI
