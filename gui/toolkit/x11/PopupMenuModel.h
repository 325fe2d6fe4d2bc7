// What the pop-up menu shows of an option menu: its rows, with the pull-down
// title row, check marks, number prefixes, separators, sub-menus, titles and
// key texts; which rows can be chosen and which one the keys move to; and
// the choice it returns (the menu that holds the chosen item and the item's
// index among that menu's entries).
//
// UI thread only.
#pragma once

#include "gui/toolkit/NativeControls.h"

#include <string>
#include <vector>

namespace KIVGUI {

struct PopupMenuRow
{
    std::string title;
    std::string keyText;
    long tag = -1; // the entry index; -1 for the pull-down title row
    bool separator = false;
    bool enabled = false;
    bool checked = false;
    bool indented = false; // a title entry
    bool hidden = false;   // the pull-down title row
    IOptionMenuModel* submenu = nullptr;
    CBitmap* icon = nullptr;
};

struct PopupMenuChoice
{
    IOptionMenuModel* menu = nullptr;
    long index = -1;
};

// The rows of menu. A top-level menu in pull-down style (without the pop-up
// style bit) starts with a hidden empty title row, so row numbers and entry
// indexes differ by one there; the choice always carries the entry index.
std::vector<PopupMenuRow> buildPopupMenuRows(IOptionMenuModel* menu, bool topLevel);
// "Ctrl+Shift+S" for a key text and its modifiers.
std::string popupMenuKeyText(const char* key, long modifiers);
// The row that can be chosen or opened next from row in direction +1 or -1
// (from -1 going down starts at the top), or -1 when none.
long nextSelectableRow(const std::vector<PopupMenuRow>& rows, long row, int direction);
// The row a pop-up-style menu places over its control (the checked value's
// entry), or -1.
long rowOfValue(const std::vector<PopupMenuRow>& rows, float value);
// The choice for a row of menu: the menu and the row's entry index, or no
// choice for a row that cannot be chosen (separator, title, disabled,
// sub-menu, hidden).
PopupMenuChoice choose(IOptionMenuModel* menu, const std::vector<PopupMenuRow>& rows, long row);

} // namespace KIVGUI
