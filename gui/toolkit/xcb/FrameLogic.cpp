#include "gui/toolkit/xcb/FrameLogic.h"

#include "gui/toolkit/x11/DragContainer.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace KIVGUI::xcb {

// VST virtual keys by number: 1 back, 2 tab, 4 return, 5 pause, 6 escape,
// 7 space, 9 end, 10 home, 11-14 arrows, 15/16 page up/down, 18 print,
// 19 enter, 23 help, 22 delete, 24-33 keypad digits, 34 multiply, 35 add,
// 37 subtract, 38 decimal, 39 divide, 40-51 F1-F12, 52 num lock, 57 equals.
const KeyTableEntry kKeyTable[47] = {
    {1, XK_BackSpace}, {2, XK_Tab},          {4, XK_Return},       {5, XK_Pause},
    {6, XK_Escape},    {7, XK_space},        {9, XK_End},          {10, XK_Home},
    {11, XK_Left},     {12, XK_Up},          {13, XK_Right},       {14, XK_Down},
    {15, XK_Page_Up},  {16, XK_Page_Down},   {18, XK_Print},       {19, XK_KP_Enter},
    {23, XK_Help},     {22, XK_Delete},      {24, XK_KP_0},        {25, XK_KP_1},
    {26, XK_KP_2},     {27, XK_KP_3},        {28, XK_KP_4},        {29, XK_KP_5},
    {30, XK_KP_6},     {31, XK_KP_7},        {32, XK_KP_8},        {33, XK_KP_9},
    {34, XK_KP_Multiply}, {35, XK_KP_Add},   {37, XK_KP_Subtract}, {38, XK_KP_Decimal},
    {39, XK_KP_Divide}, {40, XK_F1},         {41, XK_F2},          {42, XK_F3},
    {43, XK_F4},       {44, XK_F5},          {45, XK_F6},          {46, XK_F7},
    {47, XK_F8},       {48, XK_F9},          {49, XK_F10},         {50, XK_F11},
    {51, XK_F12},      {52, XK_Num_Lock},    {57, XK_KP_Equal},
};

namespace {

std::uint32_t upperCase(std::uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    // Latin-1 small letters (not the division sign, not y with diaeresis).
    if (c >= 0xe0 && c <= 0xfe && c != 0xf7)
        return c - 0x20;
    return c;
}

} // namespace

VstKeyCode translateKey(unsigned long keysym, std::uint32_t character, const Modifiers& mods)
{
    VstKeyCode key;
    key.character = static_cast<long>(mods.shift ? upperCase(character) : character);
    for (const KeyTableEntry& entry : kKeyTable) {
        if (entry.keysym == keysym) {
            key.virt = entry.vstKey;
            key.character = 0;
            break;
        }
    }
    if (mods.command)
        key.modifier |= MODIFIER_CONTROL;
    if (mods.shift)
        key.modifier |= MODIFIER_SHIFT;
    if (mods.option)
        key.modifier |= MODIFIER_ALTERNATE;
    if (mods.control)
        key.modifier |= MODIFIER_COMMAND;
    return key;
}

long wheelButtonState(const Modifiers& mods)
{
    long state = 0;
    if (mods.shift)
        state |= kShift;
    if (mods.command)
        state |= kControl;
    if (mods.option)
        state |= kAlt;
    if (mods.control)
        state |= kApple;
    return state;
}

long mouseButtonState(long buttons, const Modifiers& mods, int clickCount)
{
    long state = buttons & (kLButton | kMButton | kRButton | kButton4 | kButton5);
    state |= wheelButtonState(mods);
    if (clickCount >= 2)
        state |= kDoubleClick;
    return state;
}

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

CRect redrawArea(double x, double y, double width, double height)
{
    const long left = static_cast<long>(x);
    const long top = static_cast<long>(y);
    return CRect(left, top, left + static_cast<long>(width), top + static_cast<long>(height));
}

TextFieldKey textFieldKey(std::uint32_t character)
{
    if (character == 0x0d || character == 0x03)
        return TextFieldKey::kCommit;
    if (character == 0x1b)
        return TextFieldKey::kCancel;
    return TextFieldKey::kType;
}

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
    std::size_t end = kMax;
    // Step back over continuation bytes so no character is cut in two.
    while (end > 0 && (static_cast<unsigned char>(typed[end]) & 0xc0) == 0x80)
        --end;
    return typed.substr(0, end);
}

DragFlavour flavourOfType(const std::string& type)
{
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
    auto unit = [&](std::size_t at) {
        const auto lo = static_cast<unsigned char>(bytes[at]);
        const auto hi = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<std::uint32_t>(little ? (hi << 8 | lo) : (lo << 8 | hi));
    };
    if (bytes.size() >= 2) {
        const std::uint32_t bom = unit(0);
        if (bom == 0xfeff) {
            i = 2;
        } else if (bom == 0xfffe) {
            little = false;
            i = 2;
        }
    }
    while (i + 1 < bytes.size()) {
        std::uint32_t u = unit(i);
        i += 2;
        if (u == 0)
            break;
        if (u >= 0xd800 && u <= 0xdbff && i + 1 < bytes.size()) {
            const std::uint32_t low = unit(i);
            if (low >= 0xdc00 && low <= 0xdfff) {
                i += 2;
                u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
            } else {
                u = 0xfffd;
            }
        } else if (u >= 0xd800 && u <= 0xdfff) {
            u = 0xfffd;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::string untilNul(const std::string& bytes)
{
    const std::size_t nul = bytes.find('\0');
    return nul == std::string::npos ? bytes : bytes.substr(0, nul);
}

} // namespace

std::vector<DragItem> dragItemsFrom(DragFlavour flavour, const std::string& bytes,
                                    const std::string& localHost)
{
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

ItemDragContainer::ItemDragContainer(std::vector<DragItem> list)
    : items(std::move(list))
{
}

void* ItemDragContainer::first(long& size, long& type)
{
    index = 0;
    return next(size, type);
}

void* ItemDragContainer::next(long& size, long& type)
{
    current.clear();
    size = 0;
    type = kUnknown;
    if (index >= getCount())
        return nullptr;
    const DragItem& item = items[static_cast<std::size_t>(index)];
    ++index;
    current = item.data;
    size = static_cast<long>(current.size());
    type = item.type;
    return current.data();
}

long ItemDragContainer::getType(long i) const
{
    if (i < 0 || i >= getCount())
        return kUnknown;
    return items[static_cast<std::size_t>(i)].type;
}

} // namespace KIVGUI::xcb
