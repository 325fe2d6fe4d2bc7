// The text field's editing and its commands.
#include "gui/toolkit/x11/TextFieldEditor.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using KIVGUI::TextFieldEditor;

// Each row gets an editor of its own, so no key's effect reaches the next row. Shift+Tab is tried
// under both keysyms it can arrive as, and a plain letter gives kNone because the editing goes on.
TEST(TextFieldEditor, KeysThatEndOrMoveTheEditing)
{
    struct Case
    {
        unsigned long keysym;
        bool shift;
        TextFieldEditor::Command command;
    };
    const Case cases[] = {
        {XK_Return, false, TextFieldEditor::kCommit},
        {XK_KP_Enter, false, TextFieldEditor::kCommit},
        {XK_Tab, false, TextFieldEditor::kNext},
        {XK_Tab, true, TextFieldEditor::kPrevious},
        {XK_ISO_Left_Tab, true, TextFieldEditor::kPrevious},
        {XK_Escape, false, TextFieldEditor::kCancel},
        {XK_a, false, TextFieldEditor::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        TextFieldEditor e("12.5");
        // Only the letter passes text along; for the other keys the command has to come from the
        // keysym and Shift alone.
        EXPECT_EQ(e.key(c.keysym, c.shift, false, c.keysym == XK_a ? "a" : ""), c.command);
    }
}

TEST(TextFieldEditor, TypingReplacesTheSelectionAndEscapeRestores)
{
    TextFieldEditor e("12.50");
    EXPECT_EQ(e.selectionStart(), 0u);
    EXPECT_EQ(e.selectionEnd(), 5u); // opens with all selected
    // The first key replaces all five selected characters, and the next two insert at the caret:
    // "3", "3.", "3.2".
    e.key(XK_3, false, false, "3");
    e.key(XK_period, false, false, ".");
    e.key(XK_2, false, false, "2");
    EXPECT_EQ(e.text(), "3.2");
    EXPECT_EQ(e.key(XK_Escape, false, false, ""), TextFieldEditor::kCancel);
    e.cancel();
    EXPECT_EQ(e.text(), "12.50");
}

TEST(TextFieldEditor, CaretMovesDeletesAndSelectsByCharacters)
{
    // Positions count bytes while the keys move by characters: End puts the caret at 4 and Left at
    // 3, just behind the two-byte character.
    TextFieldEditor e("a\xC3\xA9z"); // a, e-acute (two bytes), z
    e.key(XK_End, false, false, "");
    e.key(XK_Left, false, false, "");
    EXPECT_EQ(e.caret(), 3u);
    e.key(XK_BackSpace, false, false, ""); // removes both bytes of the e-acute
    EXPECT_EQ(e.text(), "az");
    e.key(XK_Home, false, false, "");
    e.key(XK_Delete, false, false, "");
    EXPECT_EQ(e.text(), "z");
    e.key(XK_BackSpace, false, false, ""); // nothing before the caret
    EXPECT_EQ(e.text(), "z");
    e.key(XK_End, false, false, "");
    e.key(XK_Left, true, false, "");
    EXPECT_EQ(e.selectionStart(), 0u);
    EXPECT_EQ(e.selectionEnd(), 1u);
    e.key(XK_Right, false, false, ""); // collapses to the selection's end
    EXPECT_FALSE(e.hasSelection());
    EXPECT_EQ(e.caret(), 1u);
    e.key(XK_a, false, true, ""); // Ctrl+A selects all
    EXPECT_EQ(e.selectionEnd() - e.selectionStart(), 1u);
    // Ctrl+A left "z" selected, so the typed "x" replaces it.
    e.key(XK_x, false, false, "x\n\t"); // control characters are dropped
    EXPECT_EQ(e.text(), "x");
    // A position past the end is held to the text's length, here 1.
    e.setCaret(99, false);
    EXPECT_EQ(e.caret(), 1u);
}

// The size includes the terminating zero: 5 takes the whole text, while 4 leaves three bytes,
// which would split the last character, so it is left out entirely.
TEST(TextFieldEditor, CopyingOutKeepsWholeCharacters)
{
    const std::string text = "ab\xC3\xA9"; // 4 bytes
    struct Case
    {
        long max;
        std::string out;
    };
    const Case cases[] = {{10, text}, {5, text}, {4, "ab"}, {3, "ab"}, {2, "a"}, {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        char buffer[16];
        // With the buffer filled, a missing terminator would show up as trailing Q's.
        std::memset(buffer, 'Q', sizeof buffer);
        ASSERT_TRUE(KIVGUI::copyTextForField(text, buffer, c.max));
        EXPECT_EQ(std::string(buffer), c.out);
    }
    char buffer[4];
    EXPECT_FALSE(KIVGUI::copyTextForField(text, buffer, 0));
    EXPECT_FALSE(KIVGUI::copyTextForField(text, nullptr, 4));
}

} // namespace
