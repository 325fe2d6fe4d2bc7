// An 88-key piano (MIDI notes 21 to 108) made of one two-state bitmap button
// per key. The mouse plays notes through the listener (a key's valueChanged
// is its note-on; the keyboard's own valueChanged carries a note-off), keys
// light for incoming notes, and key ranges can be shown over the keys and
// moved by their edges.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CSwitches.h"

#include <map>
#include <vector>

namespace KIVGUI {

class CMIDIKeyboard;

// A MIDI message as the keyboard reads it: the engine's message has these
// fields too (the toolkit does not include the engine).
struct KeyboardMidiMessage
{
    int channel = 0;
    unsigned char status = 0;
    unsigned char type = 0; // status & 0xF0
    unsigned char data1 = 0; // the note
    unsigned char data2 = 0; // the velocity
};

// A range of notes drawn over the keys.
struct DISPLAY_RANGE_INFO
{
    int rangeID = 0;
    int lowNote = 0;
    int highNote = 0;
    CColor color;
    CRect rect; // over the keys it covers
};

class PIANO_KEY_INFO : public CMovieButton
{
public:
    static constexpr long kKeyTag = -1111;

    PIANO_KEY_INFO(const CRect& size, CControlListener* listener, CBitmap* bitmap,
                   CMIDIKeyboard* keyboard, int note, bool white);

    CMouseEventResult PKMouseDown(CPoint& where, const long& buttons);
    CMouseEventResult PKMouseMoved(CPoint& where, const long& buttons);
    CMouseEventResult PKMouseUp(CPoint& where, const long& buttons);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new PIANO_KEY_INFO(*this); }

    bool bWhiteKey;
    int noteNumber;
    CMIDIKeyboard* pKeyboard;
    CRect keyRect;
    std::vector<int> ranges; // indexes of the ranges that cover the key
};

class CMIDIKeyboard : public CControl
{
public:
    static constexpr int kFirstNote = 21;
    static constexpr int kLastNote = 108;
    static constexpr int kKeyCount = 88;
    // One bitmap per note class counted from A, then the last key's and
    // the first key's.
    static constexpr std::size_t kBitmapCount = 14;

    // Builds the keys into parent. With fewer than kBitmapCount bitmaps (or
    // a missing one) it builds none.
    CMIDIKeyboard(const CRect& size, CControlListener* listener, long tag,
                  const std::vector<CBitmap*>& bitmaps,
                  const std::vector<DISPLAY_RANGE_INFO*>* ranges, CViewContainer* parent,
                  bool allowOverlap);
    CMIDIKeyboard(const CMIDIKeyboard& other);
    ~CMIDIKeyboard() override;

    // The key under a point of the parent (black keys lie above white ones).
    PIANO_KEY_INFO* getKey(CPoint where, long buttons = 0) const;
    PIANO_KEY_INFO* keyForNote(int note) const;
    void NoteOff();
    void AllNotesOff();
    // A note-on lights its key, a note-off (or a note-on of velocity 0)
    // clears it; other messages and notes off the keyboard are ignored.
    void UpdateKeyVal(const KeyboardMidiMessage& msg);
    void UpdateAndDirty(const KeyboardMidiMessage& msg, bool redrawAll);
    CRect Note2KeyBounds(const KeyboardMidiMessage& msg) const;

    void ShowRanges(bool show);
    void EnableRangeEditing(bool enable) { bRangeEditing = enable; }
    void UpdateKeyboardRanges(const std::vector<DISPLAY_RANGE_INFO*>& ranges);
    void ClearSplits();
    void updateRanges();
    // Keeps low..high on the keyboard, low not above high and, without
    // overlap allowed, clear of the active range's neighbours.
    void updateRange(int& low, int& high);
    void updateActiveRange();
    // The range edge or range under a point: its index, with edge -1 for
    // its low edge, 1 for its high edge and 0 inside; -1 for none.
    int checkOverlap(CPoint where, int* edge = nullptr) const;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    bool isTypeOf(const char* name) const override;
    CView* newCopy() const override { return new CMIDIKeyboard(*this); }

    bool isPressed() const { return bPressed; }
    int getCurrentNote() const { return currentNote; }
    const std::vector<PIANO_KEY_INFO*>& getKeys() const { return keys; }
    const std::vector<DISPLAY_RANGE_INFO>& getRanges() const { return rangeList; }
    int getActiveRange() const { return activeRange; }
    void setActiveRange(int id) { activeRange = id; }
    bool rangesShown() const { return bShowRanges; }
    bool rangeEditingEnabled() const { return bRangeEditing; }
    // The note-off the keyboard sent last.
    const KeyboardMidiMessage& getLastMessage() const { return lastMessage; }

private:
    friend class PIANO_KEY_INFO;
    void press(PIANO_KEY_INFO* key);
    int indexOfRange(int id) const;

    bool bPressed = false;
    int currentNote = -1;
    std::vector<PIANO_KEY_INFO*> keys;
    std::map<int, int> noteToKey;
    std::vector<DISPLAY_RANGE_INFO> rangeList;
    int activeRange = -1;
    bool bShowRanges = false;
    bool bRangeEditing = false;
    CPoint mouseDownPoint;
    int dragRange = -1; // index into rangeList while an edge or range is dragged
    int dragEdge = 0;
    int dragStartLow = 0;
    int dragStartHigh = 0;
    int dragStartNote = 0;
    bool bAllowOverlap;
    KeyboardMidiMessage lastMessage;
};

} // namespace KIVGUI
