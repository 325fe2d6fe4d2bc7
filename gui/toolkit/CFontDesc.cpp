/*
 * Turns a font name and style into a cairo font face through fontconfig, and defines the global
 * fonts. A CFontDesc owns a private copy of its name and one reference to a face made on demand:
 * getPlatformFont builds it, and a setter that changes the description drops it, so the next call
 * builds a new one. The face pointer is atomic, so threads asking at the same moment end up
 * sharing one face. The size plays no part in the match; it is only stored and compared.
 */
#include "gui/toolkit/CFontDesc.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <strings.h>

#include <cstring>
#include <initializer_list>

namespace KIVGUI {

namespace {

char* copyName(const char* s)
{
    if (!s)
        return nullptr;
    const std::size_t n = std::strlen(s);
    char* c = new char[n + 1];
    std::memcpy(c, s, n + 1);
    return c;
}

// The face every text of the toolkit is drawn in unless a font names
// another: the project's own (Debian: fonts-dejavu-core).
constexpr const char* kOwnFamily = "DejaVu Sans";

} // namespace

const char* fontFamilyFor(const char* name)
{
    if (!name || !*name)
        return kOwnFamily;
    for (const char* generic : {"Helvetica", "Lucida Grande", "sans-serif", "sans"})
        if (strcasecmp(name, generic) == 0)
            return kOwnFamily;
    // This is the caller's own pointer, not a copy, so the result lives only as long as the name
    // passed in.
    return name;
}

namespace {

// Matches the family the name stands for (with the style's weight and
// slant) through fontconfig; a family the system lacks comes back as the
// project's own face, never as what the system's sans font is.
cairo_font_face_t* makeFace(const char* name, long style)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(fontFamilyFor(name)));
    // Families are tried in the order they were added, so this one is the fallback behind the
    // requested name.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kOwnFamily));
    // The style is a bit mask: 3 asks for bold and italic together, while kUnderlineFace (4) adds
    // nothing to the pattern.
    if (style & kBoldFace)
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    if (style & kItalicFace)
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    // Both substitutions have to run before FcFontMatch, which expects a pattern completed by
    // them.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    // cairo reports failure through an error face rather than a null pointer; it is turned into
    // null here so callers have one case to test.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

} // namespace

CFontDesc::CFontDesc(const char* n, long sz, long st) : name(copyName(n)), size(sz), style(st) {}

CFontDesc::CFontDesc(const CFontDesc& other)
    : CBaseObject(), name(copyName(other.name)), size(other.size), style(other.style)
{
}

CFontDesc& CFontDesc::operator=(const CFontDesc& other)
{
    if (this != &other) {
        setName(other.name);
        setSize(other.size);
        setStyle(other.style);
    }
    return *this;
}

CFontDesc::~CFontDesc()
{
    freePlatformFont();
    delete[] name;
}

bool CFontDesc::operator==(const CFontDesc& other) const
{
    const bool sameName = (name == nullptr && other.name == nullptr) ||
                          (name && other.name && std::strcmp(name, other.name) == 0);
    return sameName && size == other.size && style == other.style;
}

void CFontDesc::setName(const char* newName)
{
    // Besides keeping the face when nothing changes, this return covers a caller handing back the
    // pointer from getName(), which would otherwise be deleted before it is copied.
    if (name && newName && std::strcmp(name, newName) == 0)
        return;
    if (!name && !newName)
        return;
    delete[] name;
    name = copyName(newName);
    freePlatformFont();
}

void CFontDesc::setSize(long newSize)
{
    size = newSize;
    freePlatformFont();
}

void CFontDesc::setStyle(long newStyle)
{
    style = newStyle;
    freePlatformFont();
}

cairo_font_face_t* CFontDesc::getPlatformFont()
{
    cairo_font_face_t* face = platformFont.load(std::memory_order_acquire);
    if (face)
        return face;
    cairo_font_face_t* made = makeFace(name, style);
    // On failure the exchange loads the winner's face into the local variable, which is what the
    // last line returns. If no face could be made, null replaces null, and the next call tries
    // again.
    if (platformFont.compare_exchange_strong(face, made, std::memory_order_acq_rel))
        return made;
    if (made)
        cairo_font_face_destroy(made); // another thread's came first
    return face;
}

void CFontDesc::freePlatformFont()
{
    // Taking the pointer out in one atomic step means two callers cannot both destroy the same
    // face.
    if (cairo_font_face_t* face = platformFont.exchange(nullptr))
        cairo_font_face_destroy(face);
}

CFontDesc* gSystemFont = new CFontDesc("Lucida Grande", 12, 0);
CFontDesc* gNormalFontVeryBig = new CFontDesc("Helvetica", 18, 0);
CFontDesc* gNormalFontBig = new CFontDesc("Helvetica", 14, 0);
CFontDesc* gNormalFont = new CFontDesc("Helvetica", 12, 0);
CFontDesc* gNormalFontSmall = new CFontDesc("Helvetica", 11, 0);
CFontDesc* gNormalFontSmaller = new CFontDesc("Helvetica", 10, 0);
CFontDesc* gNormalFontVerySmall = new CFontDesc("Helvetica", 9, 0);
CFontDesc* gSymbolFont = new CFontDesc("Helvetica", 12, 0);

void CFontDesc::cleanup()
{
    // The font objects themselves stay allocated, so a later getPlatformFont simply makes a new
    // face.
    for (CFontDesc* f : {gSystemFont, gNormalFontVeryBig, gNormalFontBig, gNormalFont,
                         gNormalFontSmall, gNormalFontSmaller, gNormalFontVerySmall, gSymbolFont})
        if (f)
            f->freePlatformFont();
}

} // namespace KIVGUI
