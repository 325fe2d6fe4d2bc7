// The XCB window layer's own rules, kept apart from XCB so that they are
// tested without a display: the cursor choice, the text field's ending keys
// and the order in which the kinds of a dropped item are taken. Keys,
// buttons and the frame's event handlers are both layers' (X11Translate.h,
// FrameEvents.h).
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/x11/DragContainer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KIVGUI::xcb {

// ---- Cursors ----

// The theme cursors a cursor type is shown with.
enum ThemeCursor : int
{
    kThemeArrow = 0,
    kThemeCopyArrow = 1,
    kThemeCross = 5,
    kThemeWatch = 7,
    kThemeOpenHand = 9,
    kThemeResizeLeftRight = 17,
    kThemeNotAllowed = 18,
    kThemeResizeUpDown = 21,
};
// systemVersion as 0x1030 for 10.3: the resize cursors from 0x1030 on (a
// cross before), the not-allowed cursor from 0x1020 on (an arrow before).
ThemeCursor themeCursorFor(CCursorType type, int systemVersion);
// The version the layer reports for itself (every cursor available).
constexpr int kSystemVersion = 0x1040;
// The glyph of the X cursor font that shows a theme cursor.
unsigned int fontCursorGlyph(ThemeCursor cursor);

// ---- Text field ----

enum class TextFieldKey
{
    kCommit, // Return (0x0D) or Enter (0x03): take the typed text
    kCancel, // Escape (0x1B): keep the old text
    kType,   // any other key: the field types it
};
TextFieldKey textFieldKey(std::uint32_t character);
// The character code a keysym gives the text field's key procedure.
std::uint32_t textFieldCharacter(unsigned long keysym, std::uint32_t character);
// The typed text read back: at most 255 bytes, never half a character.
std::string readBackText(const std::string& typed);

// ---- Drag and drop ----

// The kinds of data an item can be taken as, in the order they are
// preferred, and the MIME types that carry them.
enum DragFlavour : int
{
    kFlavourUnicodeText = 0, // UTF-16 text, "text/plain;charset=utf-16"
    kFlavourFileUrl,         // "text/uri-list"
    kFlavourUtf8,            // "text/plain;charset=utf-8", "UTF8_STRING"
    kFlavourText,            // "text/plain", "TEXT", "STRING", "text/xml"
    kFlavourNone,
};
DragFlavour flavourOfType(const std::string& mimeType);
// The offered type that is taken (index into offered), or -1 for none.
long preferredFlavour(const std::vector<std::string>& offered);
// The drag container type of a flavour: text 2 for Unicode text and UTF-8,
// 1 for plain text, 0 for files, -1 for none.
long containerTypeOf(DragFlavour flavour);

// The items of the data received as a flavour: each local file of a URI
// list is an item; a text is one item (UTF-16 converted to UTF-8).
std::vector<DragItem> dragItemsFrom(DragFlavour flavour, const std::string& bytes,
                                    const std::string& localHost = {});

} // namespace KIVGUI::xcb
