// A pad on the editor window: the pad bitmap, raised or pressed, the pad's
// number, and below it a label with the pad's name ("Empty" until a sample
// names it). A press and release on the pad or on its name become value
// changes (1 while held, 0 after), which the editor turns into strikes; a
// file dragged onto the pad goes to the editor with the pad it was dropped
// on.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CParamDisplay.h"

#include <string>

class CPadTrigger;

namespace kiveditor {

class CGUIMIDITrigger;

// The pad's name under it; a click on it strikes the pad.
class CGUIMIDITriggerLabel : public KIVGUI::CTextLabel
{
public:
    CGUIMIDITriggerLabel(KIVGUI::CControlListener* listener, long tag, CGUIMIDITrigger* pad,
                         const KIVGUI::CRect& size);

    // A name wider than the label shows its start and an ellipsis.
    void draw(KIVGUI::CDrawContext* context) override;
    KIVGUI::CMouseEventResult onMouseDown(KIVGUI::CPoint& where, const long& buttons) override;
    KIVGUI::CMouseEventResult onMouseUp(KIVGUI::CPoint& where, const long& buttons) override;
    KIVGUI::CMouseEventResult onMouseMoved(KIVGUI::CPoint& where, const long& buttons) override;
    long OnDragDrop(KIVGUI::CPoint& where, long state) override;
    void HandleDrop(KIVGUI::CPoint& where, long data) override;
    KIVGUI::CView* newCopy() const override { return new CGUIMIDITriggerLabel(*this); }

    CGUIMIDITrigger* getPad() const { return pad; }
    // The text as drawn in the label's font: whole when it fits, else as
    // many of its first characters as fit with an ellipsis after them.
    std::string fittedText(KIVGUI::CDrawContext& context) const;

private:
    CGUIMIDITrigger* pad;  // not owned
};

class CGUIMIDITrigger : public KIVGUI::CControl
{
public:
    // The colour that frames a pad while a file drag hovers over it.
    static constexpr KIVGUI::CColor kDragHoverColor{255, 100, 20, 200};

    // pressedOffset: where the pressed image starts in the bitmap (the
    // raised one is above it). The pad's number is padId; trigger is the
    // plug-in's pad (not owned, handed back on a drop). The name label is
    // made here; the editor places it in the window, which owns it.
    CGUIMIDITrigger(const KIVGUI::CRect& size, KIVGUI::CControlListener* listener, long tag,
                    long pressedOffset, KIVGUI::CBitmap* bitmap, CPadTrigger* trigger, int padId);
    // A copy shares the name label. Each pad view holds a reference on its
    // label, so a label never put in a window still goes with its pad.
    CGUIMIDITrigger(const CGUIMIDITrigger& other);
    ~CGUIMIDITrigger() override;

    void draw(KIVGUI::CDrawContext* context) override;
    KIVGUI::CMouseEventResult onMouseDown(KIVGUI::CPoint& where, const long& buttons) override;
    KIVGUI::CMouseEventResult onMouseUp(KIVGUI::CPoint& where, const long& buttons) override;
    KIVGUI::CMouseEventResult onMouseMoved(KIVGUI::CPoint& where, const long& buttons) override;
    bool onDrop(KIVGUI::CDragContainer* drag, const KIVGUI::CPoint& where) override;
    void onDragEnter(KIVGUI::CDragContainer* drag, const KIVGUI::CPoint& where) override;
    void onDragLeave(KIVGUI::CDragContainer* drag, const KIVGUI::CPoint& where) override;
    void onDragMove(KIVGUI::CDragContainer*, const KIVGUI::CPoint&) override {}
    bool isTypeOf(const char* name) const override;
    KIVGUI::CView* newCopy() const override { return new CGUIMIDITrigger(*this); }
    long OnDragDrop(KIVGUI::CPoint& where, long state) override;
    void HandleDrop(KIVGUI::CPoint& where, long data) override;

    void SetPadLabelText(const std::string& text);
    // Marks the pad for redrawing (it was struck).
    void Update() { setDirty(true); }

    CGUIMIDITriggerLabel* getNameLabel() const { return nameLabel; }
    const std::string& getNumberText() const { return numberText; }
    CPadTrigger* getPadTrigger() const { return trigger; }
    int getPadId() const { return padId; }
    long getPressedOffset() const { return pressedOffset; }
    bool isDragHovering() const { return dragHover; }

private:
    CGUIMIDITriggerLabel* nameLabel;  // shared with the view tree it is added to
    std::string numberText;
    long pressedOffset;
    CPadTrigger* trigger;  // not owned
    int padId;
    bool dragHover = false;
    KIVGUI::CRect highlight;
};

} // namespace kiveditor
