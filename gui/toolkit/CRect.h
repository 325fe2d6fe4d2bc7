// Points and rectangles of the view tree. Coordinates are integers of the
// platform's long width; y grows downwards.
#pragma once

namespace KIVGUI {

// h is the horizontal part and v the vertical one. The same type serves as a position, as a
// distance and, in CRect, as a width and height.
struct CPoint
{
    long h = 0;
    long v = 0;

    constexpr CPoint() = default;
    constexpr CPoint(long h_, long v_) : h(h_), v(v_) {}

    // Moves the point itself and returns it, so calls can be chained; operator+ and operator-
    // build a new point instead.
    constexpr CPoint& offset(long dh, long dv)
    {
        h += dh;
        v += dv;
        return *this;
    }
    constexpr bool operator==(const CPoint&) const = default;
    constexpr CPoint operator+(const CPoint& o) const { return {h + o.h, v + o.v}; }
    constexpr CPoint operator-(const CPoint& o) const { return {h - o.h, v - o.v}; }
};

// right and bottom lie one past the last covered pixel.
struct CRect
{
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(long l, long t, long r, long b) : left(l), top(t), right(r), bottom(b) {}
    // The second point is a size, not a corner: origin (10, 20) with size (30, 40) gives right 40
    // and bottom 60.
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.h), top(origin.v), right(origin.h + size.h), bottom(origin.v + size.v)
    {
    }

    constexpr bool operator==(const CRect&) const = default;

    constexpr long width() const { return right - left; }
    constexpr long height() const { return bottom - top; }
    constexpr long getWidth() const { return right - left; }
    constexpr long getHeight() const { return bottom - top; }

    constexpr CRect& offset(long dh, long dv)
    {
        left += dh;
        right += dh;
        top += dv;
        bottom += dv;
        return *this;
    }
    constexpr CRect& moveTo(long x, long y)
    {
        return offset(x - left, y - top);
    }
    // Nothing stops the edges from crossing: an inset of 2 on a width of 3 leaves a width of -1,
    // which isEmpty reports as empty.
    constexpr CRect& inset(long dh, long dv)
    {
        left += dh;
        right -= dh;
        top += dv;
        bottom -= dv;
        return *this;
    }

    // Half-open: the right and bottom edges are outside.
    constexpr bool pointInside(const CPoint& p) const
    {
        return left <= p.h && p.h < right && top <= p.v && p.v < bottom;
    }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    // Touching edges count as overlap here, unlike in pointInside: 0 to 10 and 10 to 20 overlap
    // although they share no pixel.
    constexpr bool rectOverlap(const CRect& r) const
    {
        return !(r.right < left || r.left > right || r.bottom < top || r.top > bottom);
    }

    // Intersection in place; a disjoint pair gives an empty rectangle at the
    // larger left/top.
    constexpr CRect& bound(const CRect& r)
    {
        if (left < r.left)
            left = r.left;
        if (top < r.top)
            top = r.top;
        if (right > r.right)
            right = r.right;
        if (bottom > r.bottom)
            bottom = r.bottom;
        // For 0 to 10 against 20 to 30 the steps above leave top 20 and bottom 10; bottom is then
        // raised to 20, so the height is 0 and not negative.
        if (bottom < top)
            bottom = top;
        if (right < left)
            right = left;
        return *this;
    }
    // An empty rectangle is not skipped: a default one united with (5, 5, 10, 10) gives (0, 0, 10,
    // 10), because its origin counts as a corner.
    constexpr CRect& unite(const CRect& r)
    {
        if (r.left < left)
            left = r.left;
        if (r.top < top)
            top = r.top;
        if (r.right > right)
            right = r.right;
        if (r.bottom > bottom)
            bottom = r.bottom;
        return *this;
    }

    // The corner setters move two edges and leave the other two in place, so the size can change;
    // moveTo keeps the size.
    constexpr void setTopLeft(const CPoint& p)
    {
        left = p.h;
        top = p.v;
    }
    constexpr void setTopRight(const CPoint& p)
    {
        right = p.h;
        top = p.v;
    }
    constexpr void setBottomLeft(const CPoint& p)
    {
        left = p.h;
        bottom = p.v;
    }
    constexpr void setBottomRight(const CPoint& p)
    {
        right = p.h;
        bottom = p.v;
    }
    constexpr CPoint getTopLeft() const { return {left, top}; }
    constexpr CPoint getTopRight() const { return {right, top}; }
    constexpr CPoint getBottomLeft() const { return {left, bottom}; }
    constexpr CPoint getBottomRight() const { return {right, bottom}; }
    constexpr void setSize(const CPoint& size)
    {
        right = left + size.h;
        bottom = top + size.v;
    }
    constexpr CPoint getSize() const { return {right - left, bottom - top}; }
};

} // namespace KIVGUI
