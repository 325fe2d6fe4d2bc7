// Steps both window layers take on their views alike, generic over the
// layer's view type (which holds home, width and height).
//
// The view's own UI thread, but for closeOnAnyThread.
#pragma once

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CRect.h"
#include "gui/toolkit/NativeControls.h"
#include "gui/toolkit/x11/TextFieldEditor.h"

#include <cstdint>

namespace KIVGUI::x11 {

// The host's window the frame's view opens inside; 0 for none.
inline std::uintptr_t hostWindowOf(CFrame* frame)
{
    return frame ? reinterpret_cast<std::uintptr_t>(frame->getSystemWindow()) : 0;
}

// The frame asked for a new size: v takes it; false when there is none to
// take (no view, an empty size, or the size it has).
template <class View>
bool takeNewSize(View* v, const CRect& rect)
{
    if (!v || rect.width() <= 0 || rect.height() <= 0)
        return false;
    if (rect.width() == v->width && rect.height() == v->height)
        return false;
    v->width = rect.width();
    v->height = rect.height();
    return true;
}

template <class View>
void viewSize(const View* v, CRect* rect)
{
    if (v && rect)
        *rect = CRect(0, 0, v->width, v->height);
}

// The frame's own view is closing, which a host may do on another thread
// than the one that opened it: v leaves that thread's lists (which held it
// until now; that thread's idle must find nothing of it afterwards), and
// stops being the calling thread's active view. False when it was not (or
// no longer) listed: someone else closed it.
template <class View>
bool closeOnAnyThread(View* v, View*& active)
{
    if (!v || !v->home->remove(v))
        return false;
    if (active == v)
        active = nullptr;
    return true;
}

// The view a text field over edit opens on: the frame's, when it is one of
// the calling thread's (find answers null for what is not), its window
// stands and the edit has a view; else null.
template <class Find>
auto viewForTextField(CFrame* frame, ITextEditModel* edit, Find find)
    -> decltype(find(static_cast<void*>(nullptr)))
{
    auto* v = frame ? find(frame->getPlatformView()) : nullptr;
    if (!v || !edit || !edit->getTextEditView() || v->windowGone)
        return nullptr;
    return v;
}

// A new text field over edit on v, holding the edit's text.
template <class Field, class View>
Field* newTextField(View* v, ITextEditModel* edit)
{
    auto* f = new Field;
    f->view = v;
    f->edit = edit;
    const char* text = edit->getTextEditText();
    f->editor = TextFieldEditor(text ? text : "");
    return f;
}

} // namespace KIVGUI::x11
