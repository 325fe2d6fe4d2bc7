// What the window layer's native pieces read from the toolkit's controls:
// an option menu shown as a pop-up menu and a text edit shown as a one-line
// text field while it has the focus. The controls implement these; the
// window layer never sees the control classes themselves.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CColor.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CRect.h"

namespace KIVGUI {

class CBitmap;
class CFontDesc;
class CView;

// One option menu (or sub-menu) as the pop-up menu shows it.
class IOptionMenuModel
{
public:
    // Entry flags.
    enum : long {
        kDisabled = 1,
        kTitle = 2,
        kChecked = 4,
        kSeparator = 8,
    };
    // Style bits.
    enum : long {
        kMultipleCheckStyle = 1,
        kPopupStyle = 0x200,
        kCheckStyle = 0x400,
    };

    virtual ~IOptionMenuModel() = default;
    virtual long getNbEntries() const = 0;
    // UTF-8; null reads as empty.
    virtual const char* getEntryTitle(long index) const = 0;
    virtual long getEntryFlags(long index) const = 0;
    // Null when the entry opens no sub-menu.
    virtual IOptionMenuModel* getEntrySubmenu(long index) const = 0;
    // Key equivalent text (null: none) and its modifiers (kControl, kShift,
    // kAlt, kApple).
    virtual const char* getEntryKey(long /*index*/) const { return nullptr; }
    virtual long getEntryKeyModifiers(long /*index*/) const { return 0; }
    virtual CBitmap* getEntryIcon(long /*index*/) const { return nullptr; }
    virtual long getStyle() const = 0;
    virtual float getValue() const = 0;
    // 0, or 2, 3, 4: entries are numbered "%1d ", "%02d ", "%03d ".
    virtual long getPrefixNumbers() const { return 0; }
    // The control the menu pops up from (the top-level menu only).
    virtual CView* getMenuView() const = 0;
};

// A text edit while a native text field edits its text.
class ITextEditModel
{
public:
    virtual ~ITextEditModel() = default;
    // The edit itself: its size and visible size place the field, its frame
    // moves the focus, and its looseFocus ends the editing.
    virtual CView* getTextEditView() = 0;
    virtual const char* getTextEditText() const = 0;
    virtual CFontDesc* getTextEditFont() const = 0;
    virtual CColor getTextEditBackColor() const = 0;
    virtual CColor getTextEditFontColor() const = 0;
    virtual CHoriTxtAlign getTextEditAlign() const = 0;
    // Return or Enter ended the editing.
    virtual void setTextEditReturnPressed() = 0;
};

} // namespace KIVGUI
