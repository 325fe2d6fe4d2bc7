// The one-line text field's editing: the text (UTF-8), the caret and the
// selection, the keys that edit them, and the commands that end or move the
// editing: Return and Enter commit, Tab and Backtab commit and move the
// focus, Escape cancels (the text the field opened with stays).
//
// UI thread only.
#pragma once

#include <string>

namespace KIVGUI {

class TextFieldEditor
{
public:
    enum Command {
        kNone,     // the key edited the text or was not ours
        kCommit,   // Return, Enter
        kNext,     // Tab
        kPrevious, // Backtab (Shift+Tab)
        kCancel,   // Escape
    };

    // Opens on text with all of it selected.
    explicit TextFieldEditor(std::string text = {});

    // A key press: keysym and its modifiers, typed the text it produces
    // (UTF-8, may be empty). Returns what the key asks of the field.
    Command key(unsigned long keysym, bool shift, bool control, const std::string& typed);
    // Puts the text back as it was when the field opened.
    void cancel();

    const std::string& text() const { return value; }
    const std::string& originalText() const { return original; }
    // Byte offsets into text(), always on character boundaries.
    std::size_t caret() const { return caretPos; }
    std::size_t selectionStart() const { return caretPos < anchor ? caretPos : anchor; }
    std::size_t selectionEnd() const { return caretPos < anchor ? anchor : caretPos; }
    bool hasSelection() const { return caretPos != anchor; }

    void insert(const std::string& typed);
    void setCaret(std::size_t offset, bool extend);
    void selectAll();

private:
    std::size_t previousBoundary(std::size_t pos) const;
    std::size_t nextBoundary(std::size_t pos) const;
    void deleteSelection();

    std::string value;
    std::string original;
    std::size_t caretPos = 0;
    std::size_t anchor = 0;
};

// Copies text into buffer as UTF-8: at most maxLength bytes with the
// terminator, never cutting a character in two. False without room.
bool copyTextForField(const std::string& text, char* buffer, long maxLength);

} // namespace KIVGUI
