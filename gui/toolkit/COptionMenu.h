// The option menu: a list of entries shown as its current entry's title,
// popped up by the window layer's menu on a click; and its entries.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CParamDisplay.h"
#include "gui/toolkit/NativeControls.h"

#include <vector>

namespace KIVGUI {

// Entries and menus refer to each other: a menu lists entries, and an entry may hold a submenu.
class COptionMenu;

// One line of a menu. It is reference counted and may be shared, but a menu that lists it owns one
// reference, so it must be created with new. Assignment is disabled because the item owns raw text
// buffers and references.
class CMenuItem : public CBaseObject
{
public:
    // The same bits as the model's, so getEntryFlags can hand flags on without translating them.
    enum : long {
        kDisabled = IOptionMenuModel::kDisabled,
        kTitle = IOptionMenuModel::kTitle,
        kChecked = IOptionMenuModel::kChecked,
        kSeparator = IOptionMenuModel::kSeparator,
    };

    CMenuItem(const char* title, long flags = 0, const char* keycode = nullptr,
              long keyModifiers = 0, CBitmap* icon = nullptr);
    // An entry made this way starts with no flags and no key; the setters can add them.
    CMenuItem(const char* title, COptionMenu* submenu, CBitmap* icon = nullptr);
    CMenuItem(const CMenuItem& other);
    CMenuItem& operator=(const CMenuItem&) = delete;
    ~CMenuItem() override;

    void setTitle(const char* title);
    void setKey(const char* keycode, long keyModifiers = 0);
    void setSubmenu(COptionMenu* submenu);
    void setIcon(CBitmap* icon);
    void setEnabled(bool state = true);
    void setChecked(bool state = true);
    void setIsTitle(bool state = true);
    void setIsSeparator(bool state = true);

    const char* getTitle() const { return title; }
    const char* getKeycode() const { return keycode; }
    long getKeyModifiers() const { return keyModifiers; }
    COptionMenu* getSubmenu() const { return submenu; }
    CBitmap* getIcon() const { return icon; }
    long getFlags() const { return flags; }
    bool isEnabled() const { return !(flags & kDisabled); }
    bool isChecked() const { return (flags & kChecked) != 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }

private:
    // Private copies owned by the item and freed in its destructor; null when not set. Pointers
    // from the getters go stale at the next setTitle or setKey.
    char* title = nullptr;
    char* keycode = nullptr;
    // Holds a reference, as icon does. A submenu that leads back to the menu listing this entry
    // would form a cycle that never reaches zero references.
    COptionMenu* submenu = nullptr;
    CBitmap* icon = nullptr;
    long flags = 0;
    long keyModifiers = 0;
};

// Both a control in a view and the model the window layer reads to build the pop-up. A submenu is
// an object of this same class, so each level keeps its own entries and current index.
class COptionMenu : public CParamDisplay, public IOptionMenuModel
{
public:
    COptionMenu(const CRect& size, CControlListener* listener, long tag,
                CBitmap* background = nullptr, CBitmap* pressedBackground = nullptr,
                long style = 0);
    COptionMenu(const COptionMenu& other);
    ~COptionMenu() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    void takeFocus() override;
    void looseFocus() override;
    void setValue(float val) override;
    float getValue() const override { return CParamDisplay::getValue(); }
    long getStyle() const override { return CParamDisplay::getStyle(); }
    bool isTypeOf(const char* name) const override;
    // The caller owns the new menu's first reference.
    CView* newCopy() const override { return new COptionMenu(*this); }

    // Entries. An index of -1 appends; another index inserts before that
    // entry (0 and below: at the front; the count or more: at the end).
    CMenuItem* addEntry(CMenuItem* item, long index = -1);
    // The title "-" adds a separator.
    CMenuItem* addEntry(const char* title, long index = -1, long itemFlags = 0);
    CMenuItem* addEntry(COptionMenu* submenu, const char* title);
    CMenuItem* addSeparator();
    CMenuItem* getEntry(long index) const;
    // Null until an entry has been chosen.
    CMenuItem* getCurrent() const { return getEntry(currentIndex); }
    COptionMenu* getSubMenu(long index) const;
    long getNbEntries() const override { return static_cast<long>(items.size()); }
    long removeEntry(long index);
    bool removeAllEntry();
    bool removeItems();
    bool checkEntry(long index, bool state);
    bool checkEntryAlone(long index);
    bool isCheckEntry(long index) const;
    // The two defaults differ: getCurrentIndex leaves separators out, setCurrent counts them. Pass
    // the same flag to both when saving and restoring a choice.
    long getCurrentIndex(bool countSeparator = false) const;
    bool setCurrent(long index, bool countSeparator = true);
    COptionMenu* getItemMenu(long index, long& indexInMenu, long& offsetIndex);
    // Returned without an added reference; remember it to keep it.
    COptionMenu* getLastItemMenu(long& indexInMenu) const;
    void setNbItemsPerColumn(long val) { nbItemsPerColumn = val; }
    long getNbItemsPerColumn() const { return nbItemsPerColumn; }
    void setPrefixNumbers(long val);
    long appendItems(long& offsetIndex);
    long getChosenIndex() const { return chosenIndex; }

    // IOptionMenuModel
    const char* getEntryTitle(long index) const override;
    long getEntryFlags(long index) const override;
    IOptionMenuModel* getEntrySubmenu(long index) const override;
    const char* getEntryKey(long index) const override;
    long getEntryKeyModifiers(long index) const override;
    CBitmap* getEntryIcon(long index) const override;
    long getPrefixNumbers() const override { return prefixNumbers; }
    // The cast is needed because the model's method is const while the view it returns may be
    // changed.
    CView* getMenuView() const override { return const_cast<COptionMenu*>(this); }

protected:
    // The entry index of the index-th entry that is no separator; -1 when
    // there is none.
    long indexCountingNoSeparators(long index) const;

    // One owned reference per entry, never null, since addEntry refuses null.
    std::vector<CMenuItem*> items;
    // Counts separators, so it indexes items directly; -1 when nothing is chosen. Read it through
    // getEntry, which checks the range.
    long currentIndex = -1;
    // Holds a reference; draw uses it only while this menu is the frame's focus view.
    CBitmap* pressedBackground = nullptr;
    long pressButtons = 8;
    long nbItemsPerColumn = -1;
    // The outcome of the latest pop-up, unlike currentIndex, which outlasts it; takeFocus resets
    // it to -1 each time.
    long chosenIndex = -1;
    // The menu the latest pick came from: this one or a submenu at some depth. No reference is
    // held.
    COptionMenu* chosenMenu = nullptr;
    long prefixNumbers = 0;
};

} // namespace KIVGUI
