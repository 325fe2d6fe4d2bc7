/*
 * Lays out, paints and runs a pop-up menu made of nested levels. levels is a stack: each level
 * after the first belongs to the row its parent keeps in openSubmenuRow, and levels close from the
 * deepest up. Pointer and button input is mapped to a level and row by hit, while keys go to the
 * deepest level; both then move the highlight, open or close levels, or set finished. The session
 * does not close itself on finishing: its owner watches done and reads result. layoutMenu has to
 * run before a level is placed, painted or hit, as these use its size or tops.
 */
#include "gui/toolkit/x11/PopupMenuSession.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CairoText.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <X11/keysym.h>

#include <algorithm>
#include <memory>

namespace KIVGUI {

namespace {

// The advance, unlike the inked width, counts trailing spaces.
double menuTextWidth(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

// Layout and painting both take their font from here, so that measured widths match what is drawn.
void menuFont(cairo_t* cr)
{
    if (gNormalFont && gNormalFont->getPlatformFont())
        cairo_set_font_face(cr, gNormalFont->getPlatformFont());
    cairo_set_font_size(cr, 12);
}

} // namespace

// Measures on a throwaway 1x1 surface, since the level's window is made only after its size is
// known. tops gets one more item than rows, so tops[i + 1] is the bottom of row i. Row, separator,
// row gives tops 4, 24, 32, 52 and a height of 56.
void layoutMenu(MenuLevel& level)
{
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(probe);
    double textW = 40, keyW = 0;
    bool anySubmenu = false;
    int y = kMenuPadding;
    level.tops.clear();
    auto scope = std::make_unique<CairoTextScope>(cr);
    menuFont(cr);
    for (const PopupMenuRow& r : level.rows) {
        level.tops.push_back(y);
        // A hidden row gets a top but no height, which keeps tops in step with the row numbers.
        if (r.hidden)
            continue;
        y += r.separator ? kMenuSeparatorHeight : kMenuRowHeight;
        double tw = menuTextWidth(cr, r.title) + (r.indented ? kMenuIndent : 0);
        if (r.icon)
            tw += static_cast<double>(r.icon->getWidth()) + 4;
        textW = std::max(textW, tw);
        if (!r.keyText.empty())
            keyW = std::max(keyW, menuTextWidth(cr, r.keyText) + 16);
        anySubmenu = anySubmenu || r.submenu;
    }
    level.tops.push_back(y);
    // The text scope was made on cr, so it has to end before cr is destroyed.
    scope.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
    // With the least text width of 40, no key texts and no sub-menu this is 22 + 40 + 12 = 74.
    level.w =
        kMenuLeft + static_cast<int>(textW + keyW) + kMenuRight + (anySubmenu ? kMenuArrow : 0);
    level.h = y + kMenuPadding;
}


void paintMenu(cairo_t* cr, const MenuLevel& level)
{
    cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 1);
    // A line of width 1 centred on half coordinates fills exactly one pixel; on whole ones it
    // would smear over two.
    cairo_rectangle(cr, 0.5, 0.5, level.w - 1, level.h - 1);
    cairo_stroke(cr);
    const CairoTextScope scope(cr);
    menuFont(cr);
    for (std::size_t i = 0; i < level.rows.size(); ++i) {
        const PopupMenuRow& r = level.rows[i];
        if (r.hidden)
            continue;
        const double top = level.tops[i];
        if (r.separator) {
            cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
            cairo_rectangle(cr, 4, top + kMenuSeparatorHeight / 2, level.w - 8, 1);
            cairo_fill(cr);
            continue;
        }
        const bool lit = static_cast<long>(i) == level.highlighted;
        if (lit) {
            cairo_set_source_rgb(cr, 0.22, 0.45, 0.85);
            cairo_rectangle(cr, 1, top, level.w - 2, kMenuRowHeight);
            cairo_fill(cr);
        }
        // Disabled is tested before lit because open may highlight the current entry even when it
        // is disabled; its text then stays grey.
        if (!r.enabled)
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        else if (lit)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        const double baseline = top + 14;
        if (r.checked) {
            cairo_move_to(cr, 7, top + 10);
            cairo_line_to(cr, 10, top + 14);
            cairo_line_to(cr, 16, top + 6);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        double x = kMenuLeft + (r.indented ? kMenuIndent : 0);
        if (r.icon) {
            if (cairo_surface_t* image = r.icon->createCGImage(false)) {
                // Setting the image as source replaces the text colour; the restore brings it back
                // for the title.
                cairo_save(cr);
                cairo_set_source_surface(cr, image, x,
                                         top + (kMenuRowHeight - r.icon->getHeight()) / 2.0);
                cairo_paint(cr);
                cairo_restore(cr);
                cairo_surface_destroy(image);
            }
            x += static_cast<double>(r.icon->getWidth()) + 4;
        }
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, r.title.c_str());
        if (!r.keyText.empty()) {
            const double kw = menuTextWidth(cr, r.keyText);
            cairo_move_to(cr, level.w - kMenuRight - kMenuArrow - kw, baseline);
            cairo_show_text(cr, r.keyText.c_str());
        }
        if (r.submenu) {
            const double ax = level.w - kMenuRight;
            cairo_move_to(cr, ax, top + 6);
            cairo_line_to(cr, ax + 5, top + 10);
            cairo_line_to(cr, ax, top + 14);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
}

PopupMenuSession::PopupMenuSession(IMenuWindows& w, IOptionMenuModel* menu)
    : windows(w)
    , top(menu)
{
}

// Closes the levels still open through windows, which therefore has to outlive the session.
PopupMenuSession::~PopupMenuSession()
{
    closeAll();
}

void PopupMenuSession::closeAll()
{
    while (!levels.empty())
        closeLevel();
    windows.flush();
}

// Needs at least one open level. The parent's openSubmenuRow is cleared so that the pointer can
// open the same sub-menu again.
void PopupMenuSession::closeLevel()
{
    if (levels.back().window)
        windows.closeLevelWindow(levels.back());
    levels.pop_back();
    if (!levels.empty())
        levels.back().openSubmenuRow = -1;
}

// Tries x first, then ends the level at alternativeX, then pushes it against the screen's right
// edge. On a screen 1000 wide, a sub-menu 200 wide wanted at 900 with alternative 702 lands at
// 502. The clamp to 0 comes last, so a level larger than the screen still shows its top left
// corner.
void PopupMenuSession::placeLevel(MenuLevel& level, int x, int y, int alternativeX)
{
    int screenW = 0, screenH = 0;
    windows.screenSize(screenW, screenH);
    if (x + level.w > screenW)
        x = alternativeX - level.w;
    if (x + level.w > screenW)
        x = screenW - level.w;
    if (y + level.h > screenH)
        y = screenH - level.h;
    level.x = std::max(0, x);
    level.y = std::max(0, y);
    windows.openLevelWindow(level);
}

// Closes the levels deeper than levelIndex before it looks at the row, so they go even when the
// row has no sub-menu.
void PopupMenuSession::openSubmenu(std::size_t levelIndex, long row, bool highlightFirst)
{
    while (levels.size() > levelIndex + 1)
        closeLevel();
    MenuLevel& parent = levels[levelIndex];
    const PopupMenuRow& r = parent.rows[static_cast<std::size_t>(row)];
    if (!r.submenu)
        return;
    MenuLevel level;
    level.menu = r.submenu;
    level.rows = buildPopupMenuRows(r.submenu, false);
    layoutMenu(level);
    // Taking off the padding lines the sub-menu's first row up with the parent row: a parent at
    // 100 with row top 24 gives 120, and the first row sits at 120 + 4 = 124.
    const int topY = parent.y + parent.tops[static_cast<std::size_t>(row)] - kMenuPadding;
    const int right = parent.x + parent.w - 2;
    const int left = parent.x + 2;
    parent.openSubmenuRow = row;
    levels.push_back(level); // parent is not valid after this
    placeLevel(levels.back(), right, topY, left);
    if (highlightFirst)
        levels.back().highlighted = nextSelectableRow(levels.back().rows, -1, 1);
}

bool PopupMenuSession::hit(int rx, int ry, std::size_t& levelIndex, long& row) const
{
    // The deepest level is asked first, because a sub-menu overlaps its parent by two pixels. True
    // with row -1 means the point is on a level's padding; a separator is reported as a row, so
    // callers check for it.
    for (std::size_t li = levels.size(); li-- > 0;) {
        const MenuLevel& l = levels[li];
        if (rx < l.x || rx >= l.x + l.w || ry < l.y || ry >= l.y + l.h)
            continue;
        levelIndex = li;
        row = -1;
        const int y = ry - l.y;
        for (std::size_t i = 0; i < l.rows.size(); ++i)
            if (!l.rows[i].hidden && y >= l.tops[i] && y < l.tops[i + 1])
                row = static_cast<long>(i);
        return true;
    }
    return false;
}

void PopupMenuSession::redrawAll()
{
    for (MenuLevel& l : levels)
        windows.drawLevel(l);
    windows.flush();
}

// May open a level, after which references into levels are no longer valid. A disabled row or a
// separator does nothing and leaves the menu up.
void PopupMenuSession::activate(std::size_t levelIndex, long row)
{
    MenuLevel& l = levels[levelIndex];
    const PopupMenuChoice c = choose(l.menu, l.rows, row);
    if (c.menu) {
        choice = c;
        finished = true;
    } else if (row >= 0 && l.rows[static_cast<std::size_t>(row)].submenu) {
        openSubmenu(levelIndex, row, true);
    }
}

void PopupMenuSession::open(int rootX, int rootY, long controlHeight, std::uint32_t pressTime)
{
    MenuLevel first;
    first.menu = top;
    first.rows = buildPopupMenuRows(top, true);
    layoutMenu(first);
    int y = rootY + static_cast<int>(controlHeight);
    // In pop-up style the menu is raised by the current row's top: with rootY 200 and a row top of
    // 24 it starts at 176, which puts that row at 200. placeLevel may still shift it to fit the
    // screen.
    if (top->getStyle() & IOptionMenuModel::kPopupStyle) {
        const long row = rowOfValue(first.rows, top->getValue());
        if (row >= 0) {
            first.highlighted = row;
            y = rootY - first.tops[static_cast<std::size_t>(row)];
        } else {
            y = rootY;
        }
    }
    levels.push_back(first);
    // Works on the stored level, not on first, because openLevelWindow writes the window into it.
    placeLevel(levels.back(), rootX, y, rootX);
    pressedAt = pressTime;
    windows.flush();
}

bool PopupMenuSession::ownsWindow(unsigned long window) const
{
    return std::any_of(levels.begin(), levels.end(),
                       [window](const MenuLevel& l) { return l.window == window; });
}

void PopupMenuSession::exposed(unsigned long window)
{
    for (MenuLevel& l : levels)
        if (l.window == window)
            windows.drawLevel(l);
}

void PopupMenuSession::pointerMoved(int rootX, int rootY)
{
    std::size_t li = 0;
    long row = -1;
    // Off the menu nothing changes, so the last highlight and any open sub-menu stay.
    if (!hit(rootX, rootY, li, row))
        return;
    MenuLevel& l = levels[li];
    const bool usable = row >= 0 && !l.rows[static_cast<std::size_t>(row)].separator &&
                        l.rows[static_cast<std::size_t>(row)].enabled;
    const long lit = usable ? row : -1;
    if (lit >= 0)
        enteredRow = true;
    // The second test lets the pointer open a sub-menu whose row the keys had already highlighted.
    // Coming back from a sub-menu to its own row changes nothing and keeps it open.
    if (l.highlighted != lit || (lit >= 0 && l.openSubmenuRow != lit)) {
        l.highlighted = lit;
        // openSubmenu may move the levels in memory, so l is not used after it.
        if (lit >= 0 && l.rows[static_cast<std::size_t>(lit)].submenu) {
            if (l.openSubmenuRow != lit)
                openSubmenu(li, lit, false);
        } else {
            while (levels.size() > li + 1)
                closeLevel();
        }
        redrawAll();
    }
}

// A press on a row does nothing yet; the release chooses.
void PopupMenuSession::buttonPressed(int rootX, int rootY)
{
    std::size_t li = 0;
    long row = -1;
    if (!hit(rootX, rootY, li, row))
        finished = true; // a click outside cancels
}

void PopupMenuSession::buttonReleased(int rootX, int rootY, std::uint32_t time)
{
    std::size_t li = 0;
    long row = -1;
    const bool inside = hit(rootX, rootY, li, row);
    // The release of the click that opened the menu chooses only after the
    // pointer went onto an entry or the button was held for a while.
    const bool settled = enteredRow || static_cast<std::uint32_t>(time - pressedAt) > 300;
    // A release on the padding, or an early one anywhere, leaves the menu open, so a quick click
    // can open it and a second one choose.
    if (inside && row >= 0) {
        if (settled)
            activate(li, row);
    } else if (!inside && settled) {
        finished = true;
    }
}

void PopupMenuSession::key(unsigned long keysym)
{
    if (levels.empty())
        return;
    MenuLevel& l = levels.back();
    switch (keysym) {
    case XK_Escape: finished = true; break;
    case XK_Up:
    case XK_KP_Up:
    case XK_Down:
    case XK_KP_Down: {
        const int dir = (keysym == XK_Up || keysym == XK_KP_Up) ? -1 : 1;
        // With nothing highlighted, Up starts one past the last row and Down at -1, so the first
        // row tested is the last or the first. When no further row is found the highlight stays.
        long from = l.highlighted;
        if (from < 0 && dir < 0)
            from = static_cast<long>(l.rows.size());
        const long next = nextSelectableRow(l.rows, from, dir);
        if (next >= 0)
            l.highlighted = next;
        break;
    }
    case XK_Right:
    case XK_KP_Right:
        if (l.highlighted >= 0 && l.rows[static_cast<std::size_t>(l.highlighted)].submenu)
            openSubmenu(levels.size() - 1, l.highlighted, true);
        break;
    case XK_Left:
    case XK_KP_Left:
        // Left never closes the first level; Escape ends the whole session, however deep.
        if (levels.size() > 1)
            closeLevel();
        break;
    case XK_Return:
    case XK_KP_Enter:
    case XK_space:
        if (l.highlighted >= 0)
            activate(levels.size() - 1, l.highlighted);
        break;
    default: break;
    }
    // l may dangle here after a level was opened or closed; redrawAll goes through levels instead.
    if (!finished)
        redrawAll();
}

CRect menuControlRect(IOptionMenuModel* top)
{
    CRect control(0, 0, 0, 0);
    if (CView* view = top->getMenuView())
        control = x11::viewRectInFrame(view);
    return control;
}

} // namespace KIVGUI
