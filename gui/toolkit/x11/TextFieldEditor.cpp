/*
 * Edits one line of UTF-8 text and turns key presses into edits or into a command for the caller
 * to carry out. The state is the text and two byte offsets, anchor and caretPos, with the
 * selection between them; when equal, nothing is selected. Deleting a character is done by first
 * selecting it, so removals go through deleteSelection. copyTextForField stands apart and hands
 * text out to a fixed buffer.
 */
#include "gui/toolkit/x11/TextFieldEditor.h"

#include "gui/toolkit/Utf8Text.h"

#include <X11/keysym.h>

#include <cstring>

namespace KIVGUI {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: in C3 A9 the second byte masks to 0x80, the
// first to 0xC0.
bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

// original copies value because text is already moved from; this relies on value being declared
// before it.
TextFieldEditor::TextFieldEditor(std::string text)
    : value(std::move(text))
    , original(value)
{
    selectAll();
}

void TextFieldEditor::cancel()
{
    value = original;
    selectAll();
}

void TextFieldEditor::selectAll()
{
    anchor = 0;
    caretPos = value.size();
}

std::size_t TextFieldEditor::previousBoundary(std::size_t pos) const
{
    if (pos == 0)
        return 0;
    // In the bytes 61 C3 A9, position 3 steps to 2, a continuation byte, and then to 1.
    --pos;
    while (pos > 0 && isContinuation(value[pos]))
        --pos;
    return pos;
}

std::size_t TextFieldEditor::nextBoundary(std::size_t pos) const
{
    if (pos >= value.size())
        return value.size();
    ++pos;
    while (pos < value.size() && isContinuation(value[pos]))
        ++pos;
    return pos;
}

void TextFieldEditor::setCaret(std::size_t offset, bool extend)
{
    if (offset > value.size())
        offset = value.size();
    // An offset inside a character moves back to its start, so that an edit there cannot split it.
    while (offset > 0 && offset < value.size() && isContinuation(value[offset]))
        --offset;
    caretPos = offset;
    if (!extend)
        anchor = offset;
}

void TextFieldEditor::deleteSelection()
{
    const std::size_t from = selectionStart();
    value.erase(from, selectionEnd() - from);
    caretPos = anchor = from;
}

void TextFieldEditor::insert(const std::string& typed)
{
    // One line: control characters are not text.
    std::string clean;
    // The cast keeps bytes from 0x80 up, which as signed chars would be negative and dropped.
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            clean += c;
    // Returning before deleteSelection keeps the selected text when a key types nothing.
    if (clean.empty())
        return;
    deleteSelection();
    value.insert(caretPos, clean);
    caretPos += clean.size();
    anchor = caretPos;
}

TextFieldEditor::Command TextFieldEditor::key(unsigned long keysym, bool shift, bool control,
                                              const std::string& typed)
{
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter: return kCommit;
    case XK_Tab:
    case XK_KP_Tab: return shift ? kPrevious : kNext;
    case XK_ISO_Left_Tab: return kPrevious;
    case XK_Escape: return kCancel;
    case XK_Left:
    case XK_KP_Left:
        // Without Shift, an arrow key only collapses a selection to its edge and does not step
        // further.
        if (hasSelection() && !shift)
            setCaret(selectionStart(), false);
        else
            setCaret(previousBoundary(caretPos), shift);
        return kNone;
    case XK_Right:
    case XK_KP_Right:
        if (hasSelection() && !shift)
            setCaret(selectionEnd(), false);
        else
            setCaret(nextBoundary(caretPos), shift);
        return kNone;
    case XK_Home:
    case XK_KP_Home:
    case XK_Up: setCaret(0, shift); return kNone;
    case XK_End:
    case XK_KP_End:
    case XK_Down: setCaret(value.size(), shift); return kNone;
    case XK_BackSpace:
        // At the start of the text anchor equals caretPos, so nothing is erased.
        if (!hasSelection())
            anchor = previousBoundary(caretPos);
        deleteSelection();
        return kNone;
    case XK_Delete:
    case XK_KP_Delete:
        if (!hasSelection())
            anchor = nextBoundary(caretPos);
        deleteSelection();
        return kNone;
    default: break;
    }
    // Other Control combinations end here, so their text is not inserted.
    if (control) {
        if (keysym == XK_a || keysym == XK_A)
            selectAll();
        return kNone;
    }
    insert(typed);
    return kNone;
}

bool copyTextForField(const std::string& text, char* buffer, long maxLength)
{
    if (!buffer || maxLength <= 0)
        return false;
    // maxLength counts the closing zero: 8 leaves room for 7 bytes of text.
    const std::size_t n =
        utf8PrefixLength(text.data(), text.size(), static_cast<std::size_t>(maxLength - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return true;
}

} // namespace KIVGUI
