/*
 * Edits text in place over a text edit control without a window of its own: the field is a record
 * placed in frame coordinates, drawn with cairo into the view's back buffer and fed from the keys
 * that reach the frame's window. addNSTextField opens a field and lists it with the thread's
 * views; fieldKey then either hands a key to the editor or ends the editing by making the edit
 * view lose the focus. Handles coming from outside pass through asField first, so a stale one is
 * ignored.
 */
#include "gui/toolkit/xcb/XcbWindowLayer.h"
#include "gui/toolkit/xcb/XcbViewState.h"

#include "gui/toolkit/CairoText.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/x11/LayerViewSteps.h"
#include "gui/toolkit/x11/TextFieldEditor.h"
#include "gui/toolkit/x11/X11Translate.h"

#include <cairo.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <string>

namespace KIVGUI {
namespace xcblayer {

// Looks the handle up among the fields listed for the calling thread, so a field already removed,
// or one opened by another thread, gives null.
XcbTextField* asField(void* field)
{
    auto* f = static_cast<XcbTextField*>(field);
    return f && ThreadViews::ofThisThread()->holdsField(f) ? f : nullptr;
}

namespace {

// Scales the 0 to 255 channels to cairo's 0 to 1, so 51 becomes 0.2.
void setColor(cairo_t* cr, CColor c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

} // namespace

// Sets both rectangles that drawField and the damage calls rely on, so it has to run again
// whenever the edit view moves. The visible part is moved from view to frame coordinates and then
// cut to the field: a field from 100 to 200 whose first 30 units are scrolled away gets a visible
// part from 130 to 200.
void placeField(XcbTextField& f)
{
    const CView* view = f.edit->getTextEditView();
    f.field = x11::viewRectInFrame(view);
    const CRect visibleLocal = view->getVisibleSize();
    CPoint origin = visibleLocal.getTopLeft();
    view->localToFrame(origin);
    f.visible = CRect(origin, visibleLocal.getSize());
    f.visible.bound(f.field);
}

// The field over the frame: its background, its text and the selection or
// caret, clipped to the visible part of the field. The text is placed and
// scrolled by the rule both window layers' fields keep to.
void drawField(XcbView& v, XcbTextField& f)
{
    if (!v.backSurface || f.visible.isEmpty())
        return;
    cairo_t* cr = cairo_create(v.backSurface);
    const CRect& r = f.field;
    const CRect& shown = f.visible;
    cairo_rectangle(cr, static_cast<double>(shown.left), static_cast<double>(shown.top),
                    static_cast<double>(shown.width()), static_cast<double>(shown.height()));
    cairo_clip(cr);
    setColor(cr, f.edit->getTextEditBackColor());
    cairo_paint(cr);
    {
        // The text's scope puts the context's state back: it ends before
        // the context does.
        const CairoTextScope scope(cr);
        CFontDesc* font = f.edit->getTextEditFont();
        if (!font)
            font = gNormalFont;
        if (cairo_font_face_t* face = font ? font->getPlatformFont() : nullptr)
            cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, font && font->getSize() > 0 ? static_cast<double>(font->getSize())
                                                            : 12.0);
        const std::string& text = f.editor.text();
        // Gives the pen position after the first offset bytes of the text. The advance is used,
        // not the ink width, so trailing spaces still move the caret. It measures with the font
        // set above, which must therefore be chosen first.
        const auto advance = [&](std::size_t offset) {
            cairo_text_extents_t e;
            cairo_text_extents(cr, text.substr(0, offset).c_str(), &e);
            return e.x_advance;
        };
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        const double x =
            static_cast<double>(r.left) +
            x11::fieldTextStart(static_cast<double>(r.width()), advance(text.size()),
                                advance(f.editor.caret()), f.edit->getTextEditAlign(), f.scroll);
        // Centres the ascent and descent in the field: with top 10, height 20, ascent 12 and
        // descent 4 the baseline is 24, and the text spans 12 to 28.
        const double baseline = static_cast<double>(r.top) +
                                (static_cast<double>(r.height()) + fe.ascent - fe.descent) / 2;
        // The highlight is filled before the text is shown, or it would cover the letters.
        if (f.editor.hasSelection()) {
            const double s = x + advance(f.editor.selectionStart());
            const double e = x + advance(f.editor.selectionEnd());
            cairo_set_source_rgb(cr, 0.55, 0.7, 1.0);
            cairo_rectangle(cr, s, static_cast<double>(r.top) + 1, e - s,
                            static_cast<double>(r.height()) - 2);
            cairo_fill(cr);
        }
        setColor(cr, f.edit->getTextEditFontColor());
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, text.c_str());
        // The caret replaces the highlight when nothing is selected, and takes the font colour
        // still set from the text.
        if (!f.editor.hasSelection()) {
            const double c = x + advance(f.editor.caret());
            cairo_rectangle(cr, c, static_cast<double>(r.top) + 2, 1,
                            static_cast<double>(r.height()) - 4);
            cairo_fill(cr);
        }
    }
    cairo_destroy(cr);
}

namespace {

// Turns one code point into UTF-8, by way of a keysym because that is what xkbcommon converts.
// Zero, meaning no character, gives an empty string; the zeroed buffer keeps the result
// terminated.
std::string utf8(std::uint32_t c)
{
    std::string out;
    if (c == 0)
        return out;
    char buffer[8] = {};
    xkb_keysym_to_utf8(xkb_utf32_to_keysym(c), buffer, sizeof buffer);
    return buffer;
}

} // namespace

// Ends the editing as Return does: the typed text is taken. Removes the
// field: nothing of it is used after this.
void commitField(XcbTextField& f)
{
    // The edit view is fetched and held first, because losing the focus removes the field and
    // f.edit can no longer be read for the closing forget.
    CView* editView = f.edit->getTextEditView();
    editView->remember();
    f.edit->setTextEditReturnPressed();
    editView->looseFocus();
    editView->forget();
}

void fieldKey(XcbView& v, XcbTextField& f, const xcb_key_press_event_t& e)
{
    unsigned long keysym = 0;
    std::uint32_t character = 0;
    readKey(v, e, keysym, character);
    const bool shift = e.state & XCB_MOD_MASK_SHIFT;
    const bool control = e.state & XCB_MOD_MASK_CONTROL;
    CView* editView = f.edit->getTextEditView();
    switch (textFieldKey(textFieldCharacter(keysym, character))) {
    case TextFieldKey::kCommit: commitField(f); return;
    case TextFieldKey::kCancel:
        // Set before the focus is lost, since getNSTextFieldText picks the original text over the
        // typed one by this flag.
        f.cancelled = true;
        f.editor.cancel();
        editView->looseFocus();
        return;
    case TextFieldKey::kType: break;
    }
    // With Control held no text is passed, so Control and a letter reaches the editor as a command
    // key and does not type the letter.
    const TextFieldEditor::Command command =
        f.editor.key(keysym, shift, control, control ? std::string() : utf8(character));
    if (command == TextFieldEditor::kNext || command == TextFieldEditor::kPrevious) {
        // Moving the focus can remove the field, so f is not used from here on; the frame is held
        // until the move is over.
        CFrame* frame = v.frame;
        frame->remember();
        // Past the last view the host's window gets the keyboard back.
        if (!frame->advanceNextFocusView(editView, command == TextFieldEditor::kPrevious))
            handFocusBack(v, e.time);
        frame->forget();
        return;
    }
    addDamage(v, f.field);
}

} // namespace xcblayer

using namespace xcblayer;

void* XcbWindowLayer::addNSTextField(CFrame* frame, ITextEditModel* edit)
{
    XcbView* v = x11::viewForTextField(frame, edit, [](void* view) { return asView(view); });
    if (!v)
        return nullptr;
    // A view has one field at a time; the earlier one is dropped here without its text being
    // committed.
    if (v->field)
        removeNSTextField(v->field);
    auto* f = x11::newTextField<XcbTextField>(v, edit);
    // Placed before the damage is added, which needs the field's rectangle.
    placeField(*f);
    v->field = f;
    v->home->addField(f);
    addDamage(*v, f->field);
    // The keys come to the frame's window, which routes them to the field.
    takeFocus(*v, XCB_CURRENT_TIME);
    return f;
}

void XcbWindowLayer::removeNSTextField(void* field)
{
    XcbTextField* f = asField(field);
    if (!f)
        return;
    // Leaves the thread's list before it is deleted, so a second call with the same handle finds
    // nothing and returns.
    f->view->home->removeField(f);
    if (XcbView* v = asView(f->view)) {
        if (v->field == f)
            v->field = nullptr;
        // The frame under the field must be painted again, or the field's last picture would stay.
        addDamage(*v, f->field);
    }
    delete f;
}

void XcbWindowLayer::moveNSTextField(void* field, ITextEditModel* edit)
{
    XcbTextField* f = asField(field);
    if (!f || !edit)
        return;
    if (XcbView* v = asView(f->view)) {
        // Both the old and the new place are damaged: the first to uncover the frame, the second
        // to show the field.
        addDamage(*v, f->field);
        placeField(*f);
        addDamage(*v, f->field);
    }
}

// Returns 1 when the text was copied and 0 when it was not; an unknown handle is left to the base
// class's answer.
long XcbWindowLayer::getNSTextFieldText(void* field, char* buffer, long maxLength)
{
    XcbTextField* f = asField(field);
    if (!f)
        return IWindowLayer::getNSTextFieldText(field, buffer, maxLength);
    const std::string text = f->cancelled ? f->editor.originalText() : readBackText(f->editor.text());
    return copyTextForField(text, buffer, maxLength) ? 1 : 0;
}

} // namespace KIVGUI
