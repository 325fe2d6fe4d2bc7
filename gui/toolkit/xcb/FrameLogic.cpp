/*
 * Turns window-system values into the layer's own choices by plain functions that share no state
 * and need no X connection. A cursor type goes through themeCursorFor and fontCursorGlyph to a
 * cursor-font glyph, and a keysym through textFieldCharacter and textFieldKey to what ends a text
 * edit. For a drag, preferredFlavour picks among the offered type names by flavourOfType, and
 * dragItemsFrom decodes the bytes that arrive for that flavour.
 */
#include "gui/toolkit/xcb/FrameLogic.h"

#include "gui/toolkit/x11/DragContainer.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <cctype>

namespace KIVGUI::xcb {

ThemeCursor themeCursorFor(CCursorType type, int systemVersion)
{
    switch (type) {
    case kCursorWait: return kThemeWatch;
    case kCursorHSize: return systemVersion >= 0x1030 ? kThemeResizeLeftRight : kThemeCross;
    case kCursorVSize: return systemVersion >= 0x1030 ? kThemeResizeUpDown : kThemeCross;
    case kCursorSizeAll:
    case kCursorNESWSize:
    case kCursorNWSESize: return kThemeCross;
    case kCursorCopy: return kThemeCopyArrow;
    case kCursorNotAllowed: return systemVersion >= 0x1020 ? kThemeNotAllowed : kThemeArrow;
    case kCursorHand: return kThemeOpenHand;
    default: return kThemeArrow;
    }
}

unsigned int fontCursorGlyph(ThemeCursor cursor)
{
    switch (cursor) {
    case kThemeCopyArrow: return XC_plus;
    case kThemeCross: return XC_crosshair;
    case kThemeWatch: return XC_watch;
    case kThemeOpenHand: return XC_hand2;
    case kThemeResizeLeftRight: return XC_sb_h_double_arrow;
    case kThemeNotAllowed: return XC_X_cursor;
    case kThemeResizeUpDown: return XC_sb_v_double_arrow;
    default: return XC_left_ptr;
    }
}

TextFieldKey textFieldKey(std::uint32_t character)
{
    if (character == 0x0d || character == 0x03)
        return TextFieldKey::kCommit;
    if (character == 0x1b)
        return TextFieldKey::kCancel;
    return TextFieldKey::kType;
}

// For these five keys the keysym decides, whatever character came with it. Keypad Enter becomes
// 0x03, for example, which textFieldKey then takes as a commit just like Return's 0x0d.
std::uint32_t textFieldCharacter(unsigned long keysym, std::uint32_t character)
{
    switch (keysym) {
    case XK_Return: return 0x0d;
    case XK_KP_Enter: return 0x03;
    case XK_Escape: return 0x1b;
    case XK_Tab: return 0x09;
    case XK_BackSpace: return 0x08;
    default: return character;
    }
}

std::string readBackText(const std::string& typed)
{
    constexpr std::size_t kMax = 255;
    if (typed.size() <= kMax)
        return typed;
    // The size is above 255 here, so typed[255], the first byte left out, can be read. If a
    // two-byte character fills bytes 254 and 255, typed[255] is a continuation byte, end moves to
    // 254, and 254 bytes are returned.
    std::size_t end = kMax;
    // Step back over continuation bytes so no character is cut in two.
    while (end > 0 && (static_cast<unsigned char>(typed[end]) & 0xc0) == 0x80)
        --end;
    return typed.substr(0, end);
}

DragFlavour flavourOfType(const std::string& type)
{
    // Spaces are dropped and letters lowered first, so "text/plain; charset=UTF-8" compares equal
    // to the compact lower-case form below.
    std::string t;
    for (char c : type)
        if (c != ' ')
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "text/plain;charset=utf-16")
        return kFlavourUnicodeText;
    if (t == "text/uri-list")
        return kFlavourFileUrl;
    if (t == "text/plain;charset=utf-8" || t == "utf8_string")
        return kFlavourUtf8;
    if (t == "text/plain" || t == "text" || t == "string" || t == "text/xml")
        return kFlavourText;
    return kFlavourNone;
}

long preferredFlavour(const std::vector<std::string>& offered)
{
    long best = -1;
    DragFlavour bestFlavour = kFlavourNone;
    for (std::size_t i = 0; i < offered.size(); ++i) {
        const DragFlavour f = flavourOfType(offered[i]);
        // A smaller enumerator is preferred, and the strict comparison keeps the first of equal
        // offers. For "text/plain", "UTF8_STRING", "text/uri-list" the flavour goes 3, 2, 1 and
        // index 2 is returned. An unknown type never beats kFlavourNone, so a list of those leaves
        // -1.
        if (f < bestFlavour) {
            bestFlavour = f;
            best = static_cast<long>(i);
        }
    }
    return best;
}

long containerTypeOf(DragFlavour flavour)
{
    switch (flavour) {
    case kFlavourUnicodeText:
    case kFlavourUtf8: return CDragContainer::kText;
    case kFlavourText: return 1;
    case kFlavourFileUrl: return CDragContainer::kFile;
    default: return CDragContainer::kUnknown;
    }
}

namespace {

// The first byte carries the length mark and the top bits, each later byte six more bits. U+00E9
// gives 0xc3 (0xc0 | 3) and 0xa9 (0x80 | 0x29). Surrogates are not checked for here: the caller
// replaces unpaired ones first.
void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// UTF-16 in host order (a byte order mark is honoured) to UTF-8; an
// unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const std::string& bytes)
{
    std::string out;
    std::size_t i = 0;
    bool little = true;
    // Reads two bytes, so the caller must make sure that at + 1 is still inside the string.
    auto unit = [&](std::size_t at) {
        const auto lo = static_cast<unsigned char>(bytes[at]);
        const auto hi = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint32_t>(little ? (hi << 8 | lo) : (lo << 8 | hi));
    };
    if (bytes.size() >= 2) {
        // The mark is read low byte first: the bytes FF FE give 0xfeff and keep that order, FE FF
        // give 0xfffe and switch it. The mark itself is skipped; without one, reading starts at
        // byte 0, low byte first.
        const std::uint32_t bom = unit(0);
        if (bom == 0xfeff) {
            i = 2;
        } else if (bom == 0xfffe) {
            little = false;
            i = 2;
        }
    }
    // An odd byte at the end is ignored, and a zero unit ends the text.
    while (i + 1 < bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        if (u == 0)
            break;
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < bytes.size()) {
            const std::uint32_t low = unit(i);
            if (low >= 0xdc00 && low <= 0xdfff) {
                i += 2;
                // Each half adds ten bits: 0xd83d and 0xde00 give 0x10000 + (0x3d << 10) + 0x200 =
                // 0x1f600.
                u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
            } else {
                // Only the high half is used up; the unit after it is read again by the next round
                // as a character of its own.
                u = 0xfffd;
            }
        } else if (u >= 0xd800 && u <= 0xdfff) {
            u = 0xfffd;
        }
        appendUtf8(out, u);
    }
    return out;
}

// Cuts at the first zero byte, so a sender's terminator does not end up in the text or the last
// path.
std::string untilNul(const std::string& bytes)
{
    const std::size_t nul = bytes.find('\0');
    return nul == std::string::npos ? bytes : bytes.substr(0, nul);
}

} // namespace

std::vector<DragItem> dragItemsFrom(DragFlavour flavour, const std::string& bytes,
                                    const std::string& localHost)
{
    // Empty bytes still give one item with empty text for the three text flavours, while
    // kFlavourNone gives no items.
    std::vector<DragItem> items;
    switch (flavour) {
    case kFlavourFileUrl:
        for (std::string& path : parseUriList(untilNul(bytes), localHost))
            items.push_back({CDragContainer::kFile, std::move(path)});
        break;
    case kFlavourUnicodeText: items.push_back({CDragContainer::kText, utf16ToUtf8(bytes)}); break;
    case kFlavourUtf8: items.push_back({CDragContainer::kText, untilNul(bytes)}); break;
    case kFlavourText: items.push_back({1, untilNul(bytes)}); break;
    default: break;
    }
    return items;
}

} // namespace KIVGUI::xcb
