// Font descriptions and the global fonts. Fonts are found through
// fontconfig by exact family. The families the global fonts are named by
// ("Helvetica", "Lucida Grande") and the generic sans are drawn in the
// project's own DejaVu Sans, whatever a machine aliases those names to
// (Nimbus Sans where the URW fonts are installed, Liberation Sans...), so
// texts keep their widths everywhere. A family the system lacks is drawn
// in DejaVu Sans too.
//
// UI threads only; the global fonts are shared by the editors of every
// instance, whatever their UI thread.
#pragma once

#include "gui/toolkit/CBaseObject.h"

#include <atomic>

typedef struct _cairo_font_face cairo_font_face_t;

namespace KIVGUI {

enum : long
{
    kBoldFace = 1,
    kItalicFace = 2,
    kUnderlineFace = 4,
};

class CFontDesc : public CBaseObject
{
public:
    CFontDesc(const char* name = nullptr, long size = 0, long style = 0);
    CFontDesc(const CFontDesc& other);
    CFontDesc& operator=(const CFontDesc& other);
    ~CFontDesc() override;

    bool operator==(const CFontDesc& other) const;

    const char* getName() const { return name; }
    long getSize() const { return size; }
    long getStyle() const { return style; }
    // Each setter releases the platform font.
    void setName(const char* newName);
    void setSize(long newSize);
    void setStyle(long newStyle);

    // Made on first use; null when no font can be made.
    cairo_font_face_t* getPlatformFont();
    void freePlatformFont();

    // Releases the platform fonts of the eight global fonts.
    static void cleanup();

private:
    char* name = nullptr;
    long size = 0;
    long style = 0;
    // The global fonts are drawn with by editors on several UI threads: the
    // first to need the face makes it and the others take that one.
    std::atomic<cairo_font_face_t*> platformFont{nullptr};
};

// The font family a font name is drawn in: "DejaVu Sans" for the global
// fonts' "Helvetica" and "Lucida Grande", for "sans-serif" and for no name;
// any other name stands for itself.
const char* fontFamilyFor(const char* name);

extern CFontDesc* gSystemFont;
extern CFontDesc* gNormalFontVeryBig;
extern CFontDesc* gNormalFontBig;
extern CFontDesc* gNormalFont;
extern CFontDesc* gNormalFontSmall;
extern CFontDesc* gNormalFontSmaller;
extern CFontDesc* gNormalFontVerySmall;
extern CFontDesc* gSymbolFont;

} // namespace KIVGUI
