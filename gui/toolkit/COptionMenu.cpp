/*
 * Keeps a menu's entries, pops them up on a click and records what was picked. onMouseDown opens
 * an edit and calls takeFocus, which shows the menu through the window layer and, once that
 * returns, passes the chosen index to setValue on the menu or submenu it was picked from. The
 * entries are offered to the window layer through the IOptionMenuModel methods. A menu owns one
 * reference to each entry; an entry owns references to its submenu and icon, and private copies of
 * its title and key text.
 */
#include "gui/toolkit/COptionMenu.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/IWindowLayer.h"

#include <cstring>

namespace KIVGUI {

namespace {

// Null stays null, so an unset text remains distinct from an empty one. The copy is released with
// delete[].
char* copyText(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Takes the new reference before dropping the old one. In the other order, setting a slot to the
// object it already holds could destroy that object in between.
template <typename T>
void replaceReference(T*& slot, T* next)
{
    if (next)
        next->remember();
    if (slot)
        slot->forget();
    slot = next;
}

} // namespace

// --- CMenuItem ---------------------------------------------------------------

CMenuItem::CMenuItem(const char* t, long f, const char* key, long modifiers, CBitmap* i)
    : flags(f), keyModifiers(modifiers)
{
    setTitle(t);
    setKey(key, modifiers);
    setIcon(i);
}

CMenuItem::CMenuItem(const char* t, COptionMenu* menu, CBitmap* i)
{
    setTitle(t);
    setSubmenu(menu);
    setIcon(i);
}

CMenuItem::CMenuItem(const CMenuItem& other)
    : CBaseObject(other), flags(other.flags), keyModifiers(other.keyModifiers)
{
    setTitle(other.title);
    setKey(other.keycode, other.keyModifiers);
    // The submenu is shared with the original, not copied: both entries hold a reference to the
    // same menu.
    setSubmenu(other.submenu);
    setIcon(other.icon);
}

CMenuItem::~CMenuItem()
{
    delete[] title;
    delete[] keycode;
    if (submenu)
        submenu->forget();
    if (icon)
        icon->forget();
}

void CMenuItem::setTitle(const char* t)
{
    // Copies before deleting, so the text passed in may be this item's own title. setKey works in
    // the same order.
    char* next = copyText(t);
    delete[] title;
    title = next;
}

void CMenuItem::setKey(const char* key, long modifiers)
{
    char* next = copyText(key);
    delete[] keycode;
    keycode = next;
    keyModifiers = modifiers;
}

void CMenuItem::setSubmenu(COptionMenu* menu)
{
    replaceReference(submenu, menu);
}

void CMenuItem::setIcon(CBitmap* i)
{
    replaceReference(icon, i);
}

namespace {

void setFlag(long& flags, long bit, bool state)
{
    flags = state ? (flags | bit) : (flags & ~bit);
}

} // namespace

void CMenuItem::setEnabled(bool state)
{
    // The stored bit is the opposite of the argument: enabling clears kDisabled.
    setFlag(flags, kDisabled, !state);
}

void CMenuItem::setChecked(bool state)
{
    setFlag(flags, kChecked, state);
}

void CMenuItem::setIsTitle(bool state)
{
    setFlag(flags, kTitle, state);
}

void CMenuItem::setIsSeparator(bool state)
{
    setFlag(flags, kSeparator, state);
}

// --- COptionMenu -------------------------------------------------------------

COptionMenu::COptionMenu(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                         CBitmap* pressed, long st)
    : CParamDisplay(rect, background, st)
{
    listener = l;
    tag = t;
    replaceReference(pressedBackground, pressed);
}

COptionMenu::COptionMenu(const COptionMenu& other)
    : CParamDisplay(other),
      currentIndex(other.currentIndex),
      pressButtons(other.pressButtons),
      nbItemsPerColumn(other.nbItemsPerColumn),
      prefixNumbers(other.prefixNumbers)
{
    replaceReference(pressedBackground, other.pressedBackground);
    // Each entry is copied, so checks and titles can differ between the two menus, yet entries
    // with submenus still lead to the same submenu objects.
    for (CMenuItem* item : other.items)
        items.push_back(new CMenuItem(*item));
}

COptionMenu::~COptionMenu()
{
    removeAllEntry();
    if (pressedBackground)
        pressedBackground->forget();
}

bool COptionMenu::isTypeOf(const char* name) const
{
    return (name && std::strcmp(name, "COptionMenu") == 0) || CParamDisplay::isTypeOf(name);
}

// Takes over the caller's reference without adding one, so the caller must not forget the item
// afterwards; removeEntry or removeAllEntry drops it. A null item is refused.
CMenuItem* COptionMenu::addEntry(CMenuItem* item, long index)
{
    if (!item)
        return nullptr;
    const long count = getNbEntries();
    // Past the end appends instead of inserting out of bounds.
    if (index == -1 || index >= count)
        items.push_back(item);
    else
        items.insert(items.begin() + (index < 0 ? 0 : index), item);
    return item;
}

CMenuItem* COptionMenu::addEntry(const char* title, long index, long itemFlags)
{
    // A separator made this way gets kSeparator alone; itemFlags is not used for it.
    if (title && std::strcmp(title, "-") == 0)
        return addEntry(new CMenuItem("", CMenuItem::kSeparator), index);
    return addEntry(new CMenuItem(title, itemFlags), index);
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const char* title)
{
    // The new entry adds its own reference to the submenu, so the caller still holds the one it
    // came with.
    return addEntry(new CMenuItem(title, submenu));
}

CMenuItem* COptionMenu::addSeparator()
{
    return addEntry(new CMenuItem("", CMenuItem::kSeparator));
}

CMenuItem* COptionMenu::getEntry(long index) const
{
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return items[static_cast<std::size_t>(index)];
}

COptionMenu* COptionMenu::getSubMenu(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getSubmenu() : nullptr;
}

long COptionMenu::removeEntry(long index)
{
    CMenuItem* item = getEntry(index);
    if (!item)
        return 0;
    // Taken out of the list before the reference is dropped, so the list never holds a pointer to
    // a destroyed item.
    items.erase(items.begin() + index);
    item->forget();
    return 1;
}

bool COptionMenu::removeAllEntry()
{
    std::vector<CMenuItem*> old;
    // The list is already empty while the entries are let go, so anything that runs as they are
    // destroyed sees a menu without entries.
    old.swap(items);
    for (CMenuItem* item : old)
        item->forget();
    return true;
}

bool COptionMenu::removeItems()
{
    // The menus are built afresh each time they pop up: nothing to take
    // down but what the submenus hold.
    for (CMenuItem* item : items)
        if (COptionMenu* sub = item->getSubmenu())
            sub->removeItems();
    return true;
}

bool COptionMenu::checkEntry(long index, bool state)
{
    CMenuItem* item = getEntry(index);
    if (!item || item->isSeparator())
        return false;
    item->setChecked(state);
    return true;
}

// An index that matches no entry, such as -1, clears every check.
bool COptionMenu::checkEntryAlone(long index)
{
    for (long i = 0; i < getNbEntries(); ++i)
        items[static_cast<std::size_t>(i)]->setChecked(i == index);
    return true;
}

bool COptionMenu::isCheckEntry(long index) const
{
    CMenuItem* item = getEntry(index);
    return item && !item->isSeparator() && item->isChecked();
}

// Without separators the answer is the number of other entries before the current one. For the
// entries A, separator, B with B current, currentIndex is 2 and the answer is 1. With no current
// entry the answer is -1 either way.
long COptionMenu::getCurrentIndex(bool countSeparator) const
{
    if (countSeparator || currentIndex < 0)
        return currentIndex;
    long n = 0;
    for (long i = 0; i < currentIndex && i < getNbEntries(); ++i)
        if (!items[static_cast<std::size_t>(i)]->isSeparator())
            ++n;
    return n;
}

long COptionMenu::indexCountingNoSeparators(long index) const
{
    if (index < 0)
        return -1;
    long n = 0;
    for (long i = 0; i < getNbEntries(); ++i) {
        if (items[static_cast<std::size_t>(i)]->isSeparator())
            continue;
        // Compares before counting up. For A, separator, B and index 1: A makes n 1, the separator
        // is passed over, and B matches, giving 2. This reverses getCurrentIndex.
        if (n++ == index)
            return i;
    }
    return -1;
}

bool COptionMenu::setCurrent(long index, bool countSeparator)
{
    const long at = countSeparator ? index : indexCountingNoSeparators(index);
    CMenuItem* item = getEntry(at);
    // A separator can never become current; a refused index changes nothing.
    if (!item || item->isSeparator())
        return false;
    currentIndex = at;
    // In this style choosing an entry flips its check, so choosing it twice restores the first
    // state. setValue does the same.
    if (style & kMultipleCheckStyle)
        item->setChecked(!item->isChecked());
    setDirty();
    return true;
}

// Numbers the entries of the whole tree in one run, submenus before the menu that holds them.
// offsetIndex carries the count of entries already passed and should start at 0. For a menu of 3
// entries, one with a submenu of 2, the submenu has 0 and 1 and the menu 2 to 4, so index 3 gives
// this menu with indexInMenu 1.
COptionMenu* COptionMenu::getItemMenu(long index, long& indexInMenu, long& offsetIndex)
{
    for (CMenuItem* item : items)
        if (COptionMenu* sub = item->getSubmenu())
            if (COptionMenu* found = sub->getItemMenu(index, indexInMenu, offsetIndex))
                return found;
    if (index < offsetIndex + getNbEntries() && index >= offsetIndex) {
        indexInMenu = index - offsetIndex;
        return this;
    }
    offsetIndex += getNbEntries();
    return nullptr;
}

COptionMenu* COptionMenu::getLastItemMenu(long& indexInMenu) const
{
    // The index is read from the menu that was picked from, which may be a submenu. Before any
    // pick, or after a dismissed pop-up, the answers are -1 and null.
    indexInMenu = chosenMenu ? chosenMenu->chosenIndex : -1;
    return chosenMenu;
}

void COptionMenu::setPrefixNumbers(long val)
{
    // A value of 5 or more is ignored and the earlier setting stays.
    if (val < 5)
        prefixNumbers = val;
}

long COptionMenu::appendItems(long&)
{
    return 0;
}

void COptionMenu::setValue(float val)
{
    // The fraction is cut off, so 2.9 selects entry 2. A value outside the entries returns before
    // anything is stored.
    const long index = static_cast<long>(val);
    if (index < 0 || index >= getNbEntries())
        return;
    currentIndex = index;
    if (style & kMultipleCheckStyle)
        items[static_cast<std::size_t>(index)]->setChecked(
            !items[static_cast<std::size_t>(index)]->isChecked());
    CParamDisplay::setValue(val);
    setDirty();
}

void COptionMenu::draw(CDrawContext* context)
{
    // With no current entry this is null and no title is passed on.
    CMenuItem* item = getEntry(currentIndex);
    const bool open = pParentFrame && pParentFrame->getFocusView() == this;
    drawText(context, item ? item->getTitle() : nullptr,
             open && pressedBackground ? pressedBackground : nullptr);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const long& buttons)
{
    pressButtons = buttons;
    // The buttons are recorded even when the click is not handled.
    if (!(buttons & (kLButton | kRButton | kApple)))
        return kMouseEventNotHandled;
    beginEdit();
    if (pressedBackground)
        invalid();
    takeFocus();
    // The pop-up has come and gone inside takeFocus, so there is no drag or release left to
    // follow.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COptionMenu::takeFocus()
{
    if (!pParentFrame)
        return;
    KeepAlive keep(this); // the listener may remove the menu
    CFrame* frame = pParentFrame;
    KeepAlive keepFrame(frame);
    // Cleared first, so that a pop-up closed without a choice does not leave the previous pick in
    // place.
    chosenIndex = -1;
    chosenMenu = nullptr;
    if (frame->getPlatformView()) {
        IOptionMenuModel* chosen = nullptr;
        const long index = showNSContextMenu(this, &chosen);
        // The choice may come from a submenu. That menu then gets the value and is the one the
        // listener receives, while this menu's current entry stays as it was.
        auto* menu = dynamic_cast<COptionMenu*>(chosen);
        if (index >= 0 && menu) {
            menu->setValue(static_cast<float>(index));
            chosenMenu = menu;
            chosenIndex = index;
            // Stored on the picked menu as well because getLastItemMenu reads it from there.
            menu->chosenIndex = index;
            if (listener)
                listener->valueChanged(menu);
        }
    }
    // Read afresh rather than through the local pointer, since the listener may have taken the
    // menu out of its frame.
    if (pParentFrame)
        pParentFrame->setFocusView(nullptr);
    endEdit();
}

void COptionMenu::looseFocus()
{
    // The pop-up runs inside takeFocus and is gone by now: nothing stays
    // open to close.
}

// This and the methods below answer null or 0 for an index outside the entries, so a reader of the
// model need not check the range first.
const char* COptionMenu::getEntryTitle(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getTitle() : nullptr;
}

long COptionMenu::getEntryFlags(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getFlags() : 0;
}

IOptionMenuModel* COptionMenu::getEntrySubmenu(long index) const
{
    return getSubMenu(index);
}

const char* COptionMenu::getEntryKey(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getKeycode() : nullptr;
}

long COptionMenu::getEntryKeyModifiers(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getKeyModifiers() : 0;
}

CBitmap* COptionMenu::getEntryIcon(long index) const
{
    CMenuItem* item = getEntry(index);
    return item ? item->getIcon() : nullptr;
}

} // namespace KIVGUI
