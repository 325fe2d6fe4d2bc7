/*
 * Turns an option menu into a list of rows and answers questions about that list by row number.
 * buildPopupMenuRows reads the menu's entries in order; nextSelectableRow and rowOfValue then work
 * on the finished rows alone, and choose leads from a row back to the menu and entry. A row is
 * tied to its entry by its tag, not by its position, since a pull-down title row shifts the
 * positions by one.
 */
#include "gui/toolkit/x11/PopupMenuModel.h"

#include "gui/toolkit/CBaseObject.h"

#include <cstdio>

namespace KIVGUI {

std::string popupMenuKeyText(const char* key, long modifiers)
{
    if (!key || !*key)
        return {};
    std::string text;
    if (modifiers & kControl)
        text += "Ctrl+";
    if (modifiers & kAlt)
        text += "Alt+";
    if (modifiers & kShift)
        text += "Shift+";
    if (modifiers & kApple)
        text += "Super+";
    // Only a lone lower-case ASCII letter is raised, so a longer key text such as "F5" or "esc"
    // keeps its spelling.
    std::string k = key;
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z')
        k[0] = static_cast<char>(k[0] - 'a' + 'A');
    return text + k;
}

std::vector<PopupMenuRow> buildPopupMenuRows(IOptionMenuModel* menu, bool topLevel)
{
    std::vector<PopupMenuRow> rows;
    if (!menu)
        return rows;
    const long style = menu->getStyle();
    if (topLevel && !(style & IOptionMenuModel::kPopupStyle)) {
        PopupMenuRow title;
        title.hidden = true;
        rows.push_back(title);
    }
    const bool multipleCheck = (style & IOptionMenuModel::kMultipleCheckStyle) != 0;
    const long prefix = menu->getPrefixNumbers();
    const long n = menu->getNbEntries();
    for (long i = 0; i < n; ++i) {
        PopupMenuRow row;
        row.tag = i;
        const long flags = menu->getEntryFlags(i);
        const char* title = menu->getEntryTitle(i);
        row.title = title ? title : "";
        // Prefix 2, 3 or 4 picks format 0, 1 or 2; other values add no number. With prefix 3 the
        // first entry starts "01 " and entry 100 still shows all its digits.
        if (prefix >= 2 && prefix <= 4) {
            static const char* const kFormats[] = {"%1d ", "%02d ", "%03d "};
            char number[32];
            std::snprintf(number, sizeof number, kFormats[prefix - 2], static_cast<int>(i + 1));
            row.title = number + row.title;
        }
        row.icon = menu->getEntryIcon(i);
        // A sub-menu wins over the entry's flags: the row stays enabled even when flagged disabled
        // or separator, and gets no check mark or key text.
        if (IOptionMenuModel* sub = menu->getEntrySubmenu(i)) {
            row.submenu = sub;
            row.enabled = true;
        } else if (flags & IOptionMenuModel::kSeparator) {
            row.separator = true;
        } else {
            row.enabled = !(flags & (IOptionMenuModel::kDisabled | IOptionMenuModel::kTitle));
            row.indented = (flags & IOptionMenuModel::kTitle) != 0;
            row.checked = multipleCheck && (flags & IOptionMenuModel::kChecked);
            row.keyText = popupMenuKeyText(menu->getEntryKey(i), menu->getEntryKeyModifiers(i));
        }
        rows.push_back(row);
    }
    // A single-choice check menu marks the entry of its value.
    if (topLevel && !multipleCheck && (style & IOptionMenuModel::kCheckStyle)) {
        // The value is cut to a whole number and compared with tags, so 2 in a pull-down menu
        // marks rows[3].
        const long value = static_cast<long>(menu->getValue());
        for (PopupMenuRow& row : rows)
            if (row.tag == value && !row.separator && !row.submenu)
                row.checked = true;
    }
    return rows;
}

long nextSelectableRow(const std::vector<PopupMenuRow>& rows, long row, int direction)
{
    const long n = static_cast<long>(rows.size());
    long r = row;
    // The starting row is not tested itself, and the search does not wrap: running past either end
    // answers -1.
    for (long step = 0; step < n; ++step) {
        r += direction;
        if (r < 0 || r >= n)
            return -1;
        const PopupMenuRow& candidate = rows[static_cast<std::size_t>(r)];
        if (!candidate.hidden && !candidate.separator && candidate.enabled)
            return r;
    }
    return -1;
}

long rowOfValue(const std::vector<PopupMenuRow>& rows, float value)
{
    const long tag = static_cast<long>(value);
    // Hidden rows are passed over because the title row's tag is -1, which a value of -1 would
    // match.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].tag == tag && !rows[i].hidden)
            return static_cast<long>(i);
    return -1;
}

PopupMenuChoice choose(IOptionMenuModel* menu, const std::vector<PopupMenuRow>& rows, long row)
{
    if (row < 0 || row >= static_cast<long>(rows.size()))
        return {};
    const PopupMenuRow& r = rows[static_cast<std::size_t>(row)];
    // An empty choice for a sub-menu row lets the caller tell "open this" from "chosen".
    if (r.hidden || r.separator || !r.enabled || r.submenu)
        return {};
    return {menu, r.tag};
}

} // namespace KIVGUI
