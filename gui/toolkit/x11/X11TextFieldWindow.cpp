/*
 * Runs the one-line text field as a child window of the view, while its TextFieldEditor holds
 * text, caret and selection. addNSTextField() creates, places and registers the field; fieldKey()
 * and fieldMouse() change the editor and redraw through drawField(). Return, Tab and Escape act
 * through the edit view and the frame, which may remove the field during the call. destroyField()
 * takes the field out of its lists before it drops the reference. Drawing and hit testing share
 * setFont() and textOrigin(), so that clicks land on the characters shown.
 */
#include "gui/toolkit/x11/X11WindowLayer.h"
#include "gui/toolkit/x11/X11ViewState.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CairoText.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/UiClock.h"
#include "gui/toolkit/x11/DragContainer.h"
#include "gui/toolkit/x11/LayerViewSteps.h"
#include "gui/toolkit/x11/PopupMenuModel.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/TooltipWindow.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace KIVGUI {
namespace x11layer {

// --- text fields ----------------------------------------------------------

X11TextField* asField(void* field)
{
    auto* f = static_cast<X11TextField*>(field);
    // The pointer is only compared with the listed fields, never followed, so a handle of a field
    // that has been removed gives null.
    return f && threadViews()->holdsField(f) ? f : nullptr;
}

X11TextField* openField(X11View& v)
{
    // Searches from the newest field back and skips those already being removed.
    for (auto it = v.fields.rbegin(); it != v.fields.rend(); ++it)
        if (!(*it)->removed)
            return *it;
    return nullptr;
}

namespace {

std::string utf8(std::uint32_t cp)
{
    std::string out;
    // Zero stands for no character and gives an empty string, so fieldKey() passes on no text.
    if (cp == 0)
        return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace

// The edit's rectangle and visible rectangle in frame coordinates.
void placeField(X11TextField& f)
{
    CView* view = f.edit->getTextEditView();
    const CRect r = view->getViewSize();
    CPoint origin = r.getTopLeft();
    view->localToFrame(origin);
    f.field = CRect(origin, r.getSize());
    const CRect visibleLocal = view->getVisibleSize();
    CPoint vOrigin = visibleLocal.getTopLeft();
    view->localToFrame(vOrigin);
    f.visible = CRect(vOrigin, visibleLocal.getSize());
    // X refuses a window of zero width or height, so a field that is wholly hidden keeps a window
    // of one pixel.
    if (f.visible.isEmpty())
        f.visible = CRect(f.field.left, f.field.top, f.field.left + 1, f.field.top + 1);
}

namespace {

void setFont(cairo_t* cr, ITextEditModel* edit)
{
    CFontDesc* font = edit->getTextEditFont();
    // Falls back step by step: the edit's font, then gNormalFont, then whatever face the context
    // has, at size 12 when there is no usable size.
    if (!font)
        font = gNormalFont;
    cairo_font_face_t* face = font ? font->getPlatformFont() : nullptr;
    if (face)
        cairo_set_font_face(cr, face);
    cairo_set_font_size(cr,
                        font && font->getSize() > 0 ? static_cast<double>(font->getSize()) : 12.0);
}

} // namespace

double textWidth(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // The advance counts trailing spaces, which the ink width leaves out; with the ink width the
    // caret would not move when a space is typed.
    return e.x_advance;
}

void setColor(cairo_t* cr, CColor c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

namespace {

// Where the text starts inside the field, for its alignment and scroll.
double textOrigin(X11TextField& f, cairo_t* cr)
{
    // Both widths are measured with the font set on cr, so setFont() has to come first.
    return x11::fieldTextStart(static_cast<double>(f.field.width()), textWidth(cr, f.editor.text()),
                               textWidth(cr, f.editor.text().substr(0, f.editor.caret())),
                               f.edit->getTextEditAlign(), f.scroll);
}

} // namespace

void drawField(X11TextField& f)
{
    X11View& v = *f.view;
    // Without a live window there is nothing to draw on, and its id would only raise an X error.
    if (f.removed || !f.window || v.windowGone)
        return;
    const int w = static_cast<int>(f.visible.width());
    const int h = static_cast<int>(f.visible.height());
    cairo_surface_t* surface = cairo_xlib_surface_create(v.display, f.window, v.visual, w, h);
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        // The field lies at (field - visible) inside its window.
        cairo_translate(cr, static_cast<double>(f.field.left - f.visible.left),
                        static_cast<double>(f.field.top - f.visible.top));
        setColor(cr, f.edit->getTextEditBackColor());
        cairo_paint(cr);
        const CairoTextScope scope(cr);
        setFont(cr, f.edit);
        const std::string& text = f.editor.text();
        const double x0 = textOrigin(f, cr);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        const double height = static_cast<double>(f.field.height());
        // Centres the line by font height: in a field 20 high with ascent 11 and descent 3 the
        // baseline is (20 - 14) / 2 + 11 = 14.
        const double baseline = (height - (fe.ascent + fe.descent)) / 2 + fe.ascent;
        if (f.editor.hasSelection()) {
            // Positions come from the widths of the text before them. The editor's offsets lie on
            // character boundaries; a cut UTF-8 character would put cr into an error state, and
            // nothing more would be drawn.
            const double a = x0 + textWidth(cr, text.substr(0, f.editor.selectionStart()));
            const double b = x0 + textWidth(cr, text.substr(0, f.editor.selectionEnd()));
            cairo_set_source_rgb(cr, 0.55, 0.70, 0.95);
            cairo_rectangle(cr, a, 1, b - a, height - 2);
            cairo_fill(cr);
        }
        setColor(cr, f.edit->getTextEditFontColor());
        cairo_move_to(cr, x0, baseline);
        cairo_show_text(cr, text.c_str());
        const double caret = x0 + textWidth(cr, text.substr(0, f.editor.caret()));
        // Rounded down to a whole pixel, so the one-pixel bar isn't blurred over two columns.
        cairo_rectangle(cr, std::floor(caret), 2, 1, height - 4);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    XFlush(v.display);
}

namespace {

// The caret offset whose place in the field's text on cr is nearest to x.
std::size_t nearestOffset(X11TextField& f, cairo_t* cr, long x)
{
    const CairoTextScope scope(cr);
    setFont(cr, f.edit);
    const double x0 = textOrigin(f, cr);
    // Turns window coordinates into field coordinates: with the field at 10 and its visible part
    // starting at 30, a click at 5 is 25 pixels into the field.
    const double target = static_cast<double>(x + f.visible.left - f.field.left);
    const std::string& text = f.editor.text();
    std::size_t best = 0;
    double bestDistance = 1e30;
    // Runs up to and including size(), since the caret may stand after the last character.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so the caret can't stand before them.
        if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        const double d = std::abs(x0 + textWidth(cr, text.substr(0, i)) - target);
        // The strict comparison keeps the earlier offset when two are equally near.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The caret offset nearest to x (window coordinates).
std::size_t offsetAt(X11TextField& f, long x)
{
    // Text is only measured here, not drawn, so a one-pixel image is enough and the X server isn't
    // involved.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    const std::size_t best = nearestOffset(f, cr, x);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return best;
}

} // namespace

// Ends the editing as Return does: the typed text is taken. Removes the
// field: nothing of it is used after this.
void commitField(X11TextField& f)
{
    // Both pointers are copied out of the field and referenced, because the calls below may remove
    // the field and drop other references to the view and the frame.
    CView* editView = f.edit->getTextEditView();
    CFrame* frame = f.view->frame;
    editView->remember();
    if (frame)
        frame->remember();
    // This is the last use of the field: looseFocus() goes through the saved pointer.
    f.edit->setTextEditReturnPressed();
    editView->looseFocus();
    if (frame)
        frame->forget();
    editView->forget();
}

// A key in the open text field; it may end the editing, which removes the
// field: nothing of it is used after the command runs.
void fieldKey(X11View& v, X11TextField& f, XKeyEvent& event)
{
    char buffer[16];
    KeySym keysym = NoSymbol;
    XKeyEvent plain = event;
    // Control, Alt and Super are taken out of a copy, so the lookup gives the keysym the key has
    // without them. The real state still decides shift and control below, and the bytes put in
    // buffer are not used.
    plain.state &= ~(ControlMask | v.masks.alt | v.masks.super);
    XLookupString(&plain, buffer, sizeof buffer, &keysym, nullptr);
    const bool shift = event.state & ShiftMask;
    const bool control = event.state & ControlMask;
    // With Control held no text is passed on, so a Control shortcut can't also insert its letter.
    const std::string typed = control ? std::string() : utf8(x11::unicodeForKeysym(keysym));
    const TextFieldEditor::Command command = f.editor.key(keysym, shift, control, typed);
    // Redrawn before the command is carried out, because afterwards the field may no longer exist.
    drawField(f);
    if (command == TextFieldEditor::kNone)
        return;
    CView* editView = f.edit->getTextEditView();
    CFrame* frame = v.frame;
    // Held until the end of the function, over and above the references commitField() takes for
    // itself.
    editView->remember();
    frame->remember();
    switch (command) {
    case TextFieldEditor::kCommit: commitField(f); break;
    case TextFieldEditor::kCancel:
        // The original text is back before the focus goes, so a read of the field's text while the
        // focus is lost gets that and not the typed text.
        f.editor.cancel();
        editView->looseFocus();
        break;
    case TextFieldEditor::kNext:
    case TextFieldEditor::kPrevious:
        // Past the last view the host's window gets the keyboard back.
        if (!frame->advanceNextFocusView(editView, command == TextFieldEditor::kPrevious))
            handFocusBack(v, event.time);
        break;
    default: break;
    }
    frame->forget();
    editView->forget();
}

void fieldMouse(X11TextField& f, XEvent& e)
{
    if (e.type == ButtonPress && e.xbutton.button == 1) {
        if (f.clicks.press(1, static_cast<std::uint32_t>(e.xbutton.time), e.xbutton.x, e.xbutton.y))
            f.editor.selectAll();
        else
            f.editor.setCaret(offsetAt(f, e.xbutton.x), (e.xbutton.state & ShiftMask) != 0);
        drawField(f);
    } else if (e.type == MotionNotify && (e.xmotion.state & Button1Mask)) {
        // Passing true keeps the anchor set by the press, so dragging stretches the selection. X
        // goes on reporting motion to this window while the button is down, so x may lie outside
        // it; nearestOffset() still finds the closest offset.
        f.editor.setCaret(offsetAt(f, e.xmotion.x), true);
        drawField(f);
    }
}

void destroyField(X11TextField& f)
{
    // Ending an edit can lead here again for the same field; the flag lets only the first call do
    // the work.
    if (f.removed)
        return;
    f.removed = true;
    X11View& v = *f.view;
    // The server destroys child windows together with their parent, so after windowGone this id is
    // no longer valid.
    if (f.window && !v.windowGone) {
        XDestroyWindow(v.display, f.window);
        --gLiveResources;
    }
    f.window = 0;
    CRect around = f.visible;
    // A negative inset grows the rectangle, here by 15 pixels on each side: 10 to 110 becomes -5
    // to 125. The surroundings of the field are repainted along with its place.
    around.inset(-15, -15);
    addDamage(v, around);
    // The field must be in this list, as erase() may not be given end(). addNSTextField() ensures
    // it by adding the field here before the thread's list, where asField() looks.
    v.fields.erase(std::find(v.fields.begin(), v.fields.end(), &f));
    // The view's thread's list (the view may be closing on another).
    v.home->removeField(&f);
    // Comes last, since it may delete the field.
    f.forget();
}


} // namespace x11layer

using namespace x11layer;

void* X11WindowLayer::addNSTextField(CFrame* frame, ITextEditModel* edit)
{
    X11View* v = x11::viewForTextField(frame, edit, [](void* view) { return asView(view); });
    if (!v)
        return nullptr;
    ErrorTrap trap(v->display);
    auto* f = x11::newTextField<X11TextField>(v, edit);
    // Must come before XCreateWindow(), which takes its position and size from the visible
    // rectangle set here.
    placeField(*f);
    XSetWindowAttributes a{};
    // Without a background the server doesn't clear the window before an Expose, which avoids a
    // flash between clearing and drawing.
    a.background_pixmap = None;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    f->window = XCreateWindow(
        v->display, v->window, static_cast<int>(f->visible.left), static_cast<int>(f->visible.top),
        static_cast<unsigned>(f->visible.width()), static_cast<unsigned>(f->visible.height()), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &a);
    ++gLiveResources;
    // The cursor is made with the view's first field and shared by later ones, so it is counted
    // once per view.
    if (!v->textCursor) {
        v->textCursor = XCreateFontCursor(v->display, 152 /* XC_xterm */);
        ++gLiveResources;
    }
    XDefineCursor(v->display, f->window, v->textCursor);
    XMapRaised(v->display, f->window);
    v->fields.push_back(f);
    v->home->addField(f);
    // The keys come to the frame's window, which routes them to the field.
    takeFocus(*v, CurrentTime);
    drawField(*f);
    return f;
}

void X11WindowLayer::removeNSTextField(void* field)
{
    if (X11TextField* f = asField(field)) {
        ErrorTrap trap(f->view->display);
        destroyField(*f);
    }
}

void X11WindowLayer::moveNSTextField(void* field, ITextEditModel* edit)
{
    X11TextField* f = asField(field);
    // A field that belongs to another edit isn't moved; a null edit skips that check.
    if (!f || f->removed || (edit && edit != f->edit))
        return;
    X11View& v = *f->view;
    ErrorTrap trap(v.display);
    // Copied now because placeField() overwrites it. The old and the new surroundings both need
    // repainting, each grown by 15 pixels.
    CRect before = f->visible;
    placeField(*f);
    XMoveResizeWindow(v.display, f->window, static_cast<int>(f->visible.left),
                      static_cast<int>(f->visible.top), static_cast<unsigned>(f->visible.width()),
                      static_cast<unsigned>(f->visible.height()));
    before.inset(-15, -15);
    addDamage(v, before);
    CRect after = f->visible;
    after.inset(-15, -15);
    addDamage(v, after);
    drawField(*f);
}

long X11WindowLayer::getNSTextFieldText(void* field, char* buffer, long maxLength)
{
    X11TextField* f = asField(field);
    // A handle that isn't in the list is left to the base class.
    if (!f)
        return IWindowLayer::getNSTextFieldText(field, buffer, maxLength);
    return copyTextForField(f->editor.text(), buffer, maxLength) ? 1 : 0;
}

unsigned long X11WindowLayer::textFieldWindow(void* field)
{
    X11TextField* f = asField(field);
    // Gives 0 for an unknown handle or a field already being removed.
    return f && !f->removed ? f->window : 0;
}
} // namespace KIVGUI
