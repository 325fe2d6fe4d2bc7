// Small pieces the controls share: drawing a bitmap from an offset, and the
// frame count of a film strip.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CRect.h"

#include <cstdint>

namespace KIVGUI {

class CDrawContext;

// Draws bitmap into rect from offset, cutting out its transparent colour
// when transparent is set. Nothing without a bitmap.
inline void drawBitmapAt(CBitmap* bitmap, CDrawContext* context, const CRect& rect,
                         const CPoint& offset, bool transparent)
{
    if (!bitmap || !context)
        return;
    CRect r = rect;
    if (transparent)
        bitmap->drawTransparent(context, r, offset);
    else
        bitmap->draw(context, r, offset);
}

// The frames of a vertical strip of stripHeight pixels cut into frames of
// frameHeight (kept as a 16-bit count). A frame height of 0 or less, or a
// strip shorter than one frame, still counts as one frame so that no frame
// arithmetic divides by zero or reaches above the strip.
inline long filmStripFrames(long stripHeight, long frameHeight)
{
    if (frameHeight <= 0)
        return 1;
    const long n = static_cast<std::int16_t>(stripHeight / frameHeight);
    return n < 1 ? 1 : n;
}

} // namespace KIVGUI
