// The XCB window layer's own rules, kept apart from XCB so that they are
// tested without a display: the key table and key translation, the button
// and modifier words of mouse events, the cursor choice, the area of a
// redraw request, the text field's ending keys and the order
// in which the kinds of a dropped item are taken.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CRect.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KIVGUI::xcb {

// What an event handler answers the window system.
enum EventResult : long
{
    kEventHandled = 0,
    kEventNotHandled = -9874,
    kEventPassToWindow = -9880,
};

// ---- Keys ----

// The keys that reach the frame as VST virtual keys: 47 pairs, searched in
// order, the first match wins. Every other key is a character.
struct KeyTableEntry
{
    unsigned char vstKey;
    unsigned long keysym;
};
extern const KeyTableEntry kKeyTable[47];

// The modifier keys held with an event: Ctrl plays the Mac's Command key,
// Super its Control key.
struct Modifiers
{
    bool shift = false;
    bool command = false; // Ctrl
    bool option = false;  // Alt
    bool control = false; // Super
};

// A raw key: its keysym and the character it types (Unicode, 0 for none).
// A key of the table gives its VST key and character 0; any other key its
// character, upper-cased with Shift. Modifiers: Command 8, Shift 1,
// Option 2, Control 4.
VstKeyCode translateKey(unsigned long keysym, std::uint32_t character, const Modifiers& mods);

// ---- Mouse ----

// The buttons held (X button numbers 1-3 and 8, 9 as kLButton... bits
// already), the modifiers and the click count as one word: left 2, middle
// 4, right 8, button 4 0x100, button 5 0x200; Shift 16, Command 32,
// Option 64, Control 128; 0x400 from the second click on.
long mouseButtonState(long buttons, const Modifiers& mods, int clickCount);
// The wheel's button state: the modifiers only.
long wheelButtonState(const Modifiers& mods);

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

// ---- Redraw requests ----

// The area of a redraw request {x, y, width, height}, truncated.
CRect redrawArea(double x, double y, double width, double height);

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

// One item of a drop: its container type and data (a path, or text in
// UTF-8).
struct DragItem
{
    long type = CDragContainer::kUnknown;
    std::string data;
};
// The items of the data received as a flavour: each local file of a URI
// list is an item; a text is one item (UTF-16 converted to UTF-8).
std::vector<DragItem> dragItemsFrom(DragFlavour flavour, const std::string& bytes,
                                    const std::string& localHost = {});

// A drag container over the items of one drop.
class ItemDragContainer : public CDragContainer
{
public:
    explicit ItemDragContainer(std::vector<DragItem> items);
    void* first(long& size, long& type) override;
    void* next(long& size, long& type) override;
    long getType(long index) const override;
    long getCount() const override { return static_cast<long>(items.size()); }

private:
    std::vector<DragItem> items;
    long index = 0;       // 1-based while iterating, 0 before the first
    std::string current;  // the data last returned, valid until the next call
};

} // namespace KIVGUI::xcb
