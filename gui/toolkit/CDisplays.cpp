/*
 * Draws a level meter, film-strip frames, a number and a splash picture by copying parts of
 * bitmaps. In the meter, film-strip, animation and digit controls, draw turns value into a pixel
 * position in a strip and then clears the dirty flag. The meter also carries the shown level from
 * one redraw to the next in oldValue. The splash screen works as a pair with its view: a click on
 * the first makes the view the frame's modal view, and a click on the view comes back through
 * valueChanged, which takes it off again. A copied meter or splash screen takes references of its
 * own, which its destructor gives back.
 */
#include "gui/toolkit/CDisplays.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/ControlHelpers.h"

#include <cmath>
#include <cstring>

namespace KIVGUI {

namespace {

// A null name matches nothing; the test must come first because strcmp may not be given a null
// pointer. The isTypeOf methods try their own name here, then pass the question on to CControl.
bool named(const char* name, const char* own)
{
    return name && std::strcmp(name, own) == 0;
}

} // namespace

// --- CVuMeter ----------------------------------------------------------------

CVuMeter::CVuMeter(const CRect& rect, CBitmap* lit, CBitmap* unlit, long leds, long st)
    : CControl(rect, nullptr, 0, nullptr), litBitmap(lit), unlitBitmap(unlit), ledCount(leds), style(st)
{
    if (litBitmap)
        litBitmap->remember();
    if (unlitBitmap)
        unlitBitmap->remember();
    resetRects();
}

// The offscreen context is left out on purpose of the copying: it stays null in the copy, which
// makes its own at its first offscreen draw. Copying the pointer without a remember would have
// both destructors give back one reference.
CVuMeter::CVuMeter(const CVuMeter& other)
    : CControl(other),
      litBitmap(other.litBitmap),
      unlitBitmap(other.unlitBitmap),
      ledCount(other.ledCount),
      style(other.style),
      decreaseStep(other.decreaseStep),
      useOffscreen(other.useOffscreen),
      litRect(other.litRect),
      unlitRect(other.unlitRect)
{
    if (litBitmap)
        litBitmap->remember();
    if (unlitBitmap)
        unlitBitmap->remember();
}

CVuMeter::~CVuMeter()
{
    if (offscreen)
        offscreen->forget();
    if (litBitmap)
        litBitmap->forget();
    if (unlitBitmap)
        unlitBitmap->forget();
}

bool CVuMeter::isTypeOf(const char* name) const
{
    return named(name, "CVuMeter") || CControl::isTypeOf(name);
}

void CVuMeter::setDirty(bool val)
{
    CView::setDirty(val);
}

// Both rectangles start out covering the whole meter; draw then moves the one edge where they
// meet.
void CVuMeter::resetRects()
{
    // Relative to the offscreen image, or the view's own rectangle.
    litRect = useOffscreen ? CRect(0, 0, size.width(), size.height()) : size;
    unlitRect = litRect;
}

bool CVuMeter::attached(CView* parent)
{
    resetRects();
    return CControl::attached(parent);
}

bool CVuMeter::removed(CView* parent)
{
    // The context was made for the frame the meter is leaving. Clearing the pointer lets the next
    // draw make a new one and keeps the destructor from forgetting it twice.
    if (offscreen) {
        offscreen->forget();
        offscreen = nullptr;
    }
    return CControl::removed(parent);
}

long CVuMeter::splitFor(float level) const
{
    // A meter of no LEDs has nothing to light.
    if (!litBitmap || ledCount <= 0)
        return (style & kHorizontal) ? 0 : (litBitmap ? litBitmap->getHeight() : 0);
    // Whole LEDs, then their share of the strip in exact integer steps.
    const auto n = static_cast<float>(ledCount);
    if (style & kHorizontal) {
        // Adding 0.5 rounds to the nearest LED. With 10 LEDs on a strip 105 wide, level 0.34 gives
        // 3 LEDs and 3 * 105 / 10 = 31 pixels; dividing first would lose the remainder and give
        // 30.
        const auto leds = static_cast<long>(n * level + 0.5f);
        return leds * litBitmap->getWidth() / ledCount;
    }
    // A vertical strip lights from the bottom, so this counts the dark LEDs above the lit ones.
    // With rangeMax 1, 10 LEDs and a strip 100 high, level 0.3 leaves 7 dark and the lit part
    // starts at row 70.
    const auto leds = static_cast<long>(n * (rangeMax - level) + 0.5f);
    return leds * litBitmap->getHeight() / ledCount;
}

void CVuMeter::draw(CDrawContext* context)
{
    if (!litBitmap)
        return;
    // Example of the fall: with 0.8 shown last, a step of 0.1 and a value of 0.2, this redraw
    // shows 0.7 and the next 0.6. If value rises to 0.9 instead, 0.9 shows at once.
    bounceValue();
    // The bar jumps up at once and falls by a step per redraw.
    float shown = oldValue - decreaseStep;
    if (shown < value)
        shown = value;
    oldValue = shown;

    CDrawContext* target = context;
    if (useOffscreen) {
        if (!offscreen)
            offscreen = new COffscreenContext(pParentFrame, size.width(), size.height(), kBlackCColor);
        target = offscreen;
    }
    // Needed at each draw: the last one moved the edges at the split, and setUseOffscreen changes
    // the flag without touching the rectangles.
    resetRects();
    // The split counts from the strip's start, so the rectangles need the origin added while the
    // bitmap offsets do not. For a vertical meter at top 20 with split 70, the unlit part ends and
    // the lit part begins at 90, and the lit bitmap is read from row 70.
    const CPoint origin = useOffscreen ? CPoint(0, 0) : CPoint(size.left, size.top);
    const long split = splitFor(shown);
    CPoint unlitFrom(0, 0), litFrom(0, 0);
    if (style & kHorizontal) {
        unlitRect.left = litRect.right = split + origin.h;
        unlitFrom = CPoint(split, 0);
    } else {
        unlitRect.bottom = litRect.top = split + origin.v;
        litFrom = CPoint(0, split);
    }
    if (unlitBitmap && !unlitRect.isEmpty())
        drawBitmapAt(unlitBitmap, target, unlitRect, unlitFrom, bTransparencyEnabled);
    if (!litRect.isEmpty())
        drawBitmapAt(litBitmap, target, litRect, litFrom, bTransparencyEnabled);
    // Copied only once both parts are in place, so the view receives the finished bar in one step.
    if (useOffscreen && offscreen)
        offscreen->copyFrom(context, size);
    setDirty(false);
}

// --- CMovieBitmap ------------------------------------------------------------

CMovieBitmap::CMovieBitmap(const CRect& rect, CControlListener* l, long t, long frames,
                           long frameHeight, CBitmap* background, const CPoint& off)
    : CControl(rect, l, t, background), offset(off), frameCount(frames < 1 ? 1 : frames)
{
    heightOfOneImage = frameHeight;
}

CMovieBitmap::CMovieBitmap(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                           const CPoint& off)
    : CControl(rect, l, t, background), offset(off)
{
    autoComputeHeightOfOneImage();
}

void CMovieBitmap::autoComputeHeightOfOneImage()
{
    // One frame is taken to be as high as the view, so the view's size must match the strip's
    // frames for the count to come out right.
    heightOfOneImage = size.height();
    frameCount = filmStripFrames(pBackground ? pBackground->getHeight() : 0, heightOfOneImage);
}

bool CMovieBitmap::isTypeOf(const char* name) const
{
    return named(name, "CMovieBitmap") || CControl::isTypeOf(name);
}

void CMovieBitmap::draw(CDrawContext* context)
{
    if (value > 1.f)
        value = 1.f;
    CPoint from = offset;
    // Values 0 to 1 spread over the frames, rounded to the nearest. With 11 frames of height 20,
    // value 0.52 gives frame 5 and moves the source down by 100. A value of 0 or less stays on the
    // first frame.
    if (value > 0.f)
        from.v += static_cast<long>(static_cast<float>(frameCount - 1) * value + 0.5f) *
                  heightOfOneImage;
    drawBitmapAt(pBackground, context, size, from, bTransparencyEnabled);
    setDirty(false);
}

// --- CAutoAnimation ----------------------------------------------------------

CAutoAnimation::CAutoAnimation(const CRect& rect, CControlListener* l, long t, long frames,
                               long frameHeight, CBitmap* background, const CPoint& off)
    : CControl(rect, l, t, background), offset(off), frameCount(frames < 1 ? 1 : frames)
{
    heightOfOneImage = frameHeight;
    totalHeight = frameCount * heightOfOneImage;
}

CAutoAnimation::CAutoAnimation(const CRect& rect, CControlListener* l, long t,
                               CBitmap* background, const CPoint& off)
    : CControl(rect, l, t, background), offset(off)
{
    autoComputeHeightOfOneImage();
}

void CAutoAnimation::autoComputeHeightOfOneImage()
{
    heightOfOneImage = size.height();
    frameCount = filmStripFrames(pBackground ? pBackground->getHeight() : 0, heightOfOneImage);
    totalHeight = frameCount * heightOfOneImage;
}

bool CAutoAnimation::isTypeOf(const char* name) const
{
    return named(name, "CAutoAnimation") || CControl::isTypeOf(name);
}

// Each left click toggles between open and closed and rewinds to the first frame. The listener is
// told in both cases, after the switch, so it can ask isWindowOpened which one happened.
CMouseEventResult CAutoAnimation::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    value = 0.f;
    if (opened) {
        invalid();
        closeWindow();
    } else {
        openWindow();
        invalid();
    }
    if (listener)
        listener->valueChanged(this);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// Here value is a pixel distance down the strip, not a fraction, so one step is a whole frame
// height. Stepping only changes value; the redraw is left to the caller.
void CAutoAnimation::nextPixmap()
{
    value += static_cast<float>(heightOfOneImage);
    if (value >= static_cast<float>(totalHeight - heightOfOneImage))
        value = 0.f;
}

void CAutoAnimation::previousPixmap()
{
    value -= static_cast<float>(heightOfOneImage);
    if (value < 0.f) {
        // Round to the last frame's start, so that a whole frame shows.
        const long last = totalHeight - heightOfOneImage;
        // With 4 frames of height 20, stepping back from 0 lands on 60. A strip of a single frame
        // stays at 0.
        value = static_cast<float>(last > 0 ? last : 0);
    }
}

void CAutoAnimation::draw(CDrawContext* context)
{
    if (opened)
        drawBitmapAt(pBackground, context, size,
                     CPoint(offset.h, offset.v + static_cast<long>(value)), bTransparencyEnabled);
    setDirty(false);
}

// --- CSpecialDigit -----------------------------------------------------------

CSpecialDigit::CSpecialDigit(const CRect& rect, CControlListener* l, long t, long initial,
                             long numbers, long* xs, long* ys, long width, long height,
                             CBitmap* background)
    : CControl(rect, l, t, background), digitWidth(width), digitHeight(height)
{
    // Positions exist for seven digits; more are not drawn.
    digits = numbers < 0 ? 0 : (numbers > kMaxDigits ? kMaxDigits : numbers);
    // Both arrays are needed for placed digits; with one missing, the side-by-side layout is used.
    // The positions are copied, so the caller's arrays need not outlive the constructor.
    positioned = xs && ys;
    for (long i = 0; positioned && i < digits; ++i) {
        xpos[i] = xs[i];
        ypos[i] = ys[i];
    }
    // The range ends at the largest number the digits can show: 3 digits give 999. Seven give
    // 9999999, which a float still holds exactly.
    long maximum = 1;
    for (long i = 0; i < digits; ++i)
        maximum *= 10;
    rangeMin = 0.f;
    rangeMax = static_cast<float>(maximum - 1);
    value = static_cast<float>(initial);
}

bool CSpecialDigit::isTypeOf(const char* name) const
{
    return named(name, "CSpecialDigit") || CControl::isTypeOf(name);
}

float CSpecialDigit::getNormValue() const
{
    // With no digits rangeMax is 0, and this keeps the division below from happening.
    if (rangeMax <= 0.f)
        return 0.f;
    const float n = value / rangeMax;
    return n < 0.f ? 0.f : (n > 1.f ? 1.f : n);
}

void CSpecialDigit::draw(CDrawContext* context)
{
    long v = static_cast<long>(value);
    if (v < 0)
        v = 0;
    // A number too large for the digits shows as all nines, 1234 as 999 on three digits; value
    // itself is left as it is.
    if (v > static_cast<long>(rangeMax))
        v = static_cast<long>(rangeMax);
    // Starts at the weight of the leftmost digit and falls by ten per digit. For 42 on three
    // digits, the divisors 100, 10 and 1 yield 0, 4 and 2, so leading zeros are drawn.
    long divisor = 1;
    for (long i = 1; i < digits; ++i)
        divisor *= 10;
    const long stripWidth = pBackground ? pBackground->getWidth() : digitWidth;
    for (long i = 0; i < digits; ++i, divisor /= 10) {
        const long digit = (v / divisor) % 10;
        // Given positions are used as they stand, in the same coordinates as size, without adding
        // the view's corner.
        const long x = positioned ? xpos[i] : size.left + i * stripWidth;
        const long y = positioned ? ypos[i] : size.top;
        drawBitmapAt(pBackground, context, CRect(x, y, x + digitWidth, y + digitHeight),
                     CPoint(0, digit * digitHeight), bTransparencyEnabled);
    }
    setDirty(false);
}

// --- CSplashScreen -----------------------------------------------------------

CSplashScreen::CSplashScreen(const CRect& rect, CControlListener* l, long t, CBitmap* background,
                             CRect& area, const CPoint& off)
    : CControl(rect, l, t, background), displayArea(area), keepSize(rect), offset(off)
{
    // The new view's first reference belongs to this object and is given back in the destructor.
    // Passing this as the listener is what brings the view's click to valueChanged.
    modalView = new CDefaultSplashScreenView(displayArea, this, background, offset);
}

CSplashScreen::CSplashScreen(const CRect& rect, CControlListener* l, long t, CView* splashView)
    : CControl(rect, l, t, nullptr), keepSize(rect), modalView(splashView)
{
    if (modalView) {
        // The view's listener is not changed here, so its clicks reach valueChanged only if the
        // caller has made this object the listener.
        modalView->remember();
        displayArea = modalView->getViewSize();
    }
}

CSplashScreen::CSplashScreen(const CSplashScreen& other)
    : CControl(other),
      CControlListener(other),
      displayArea(other.displayArea),
      keepSize(other.keepSize),
      offset(other.offset),
      modalView(other.modalView)
{
    if (modalView)
        modalView->remember();
}

CSplashScreen::~CSplashScreen()
{
    if (modalView) {
        // The frame or a copy may keep the view alive after this object is gone, and a click would
        // then call a destroyed listener. The comparison leaves a listener that is someone else
        // alone, as when a copy dies before its original.
        if (auto* own = dynamic_cast<CControl*>(modalView); own && own->getListener() == this)
            own->setListener(nullptr);
        modalView->forget();
    }
}

bool CSplashScreen::isTypeOf(const char* name) const
{
    return named(name, "CSplashScreen") || CControl::isTypeOf(name);
}

void CSplashScreen::draw(CDrawContext*)
{
    setDirty(false);
}

bool CSplashScreen::hitTest(const CPoint& where, long buttons)
{
    // The default of -1 has all bits set, so a test made without naming buttons still passes the
    // mask.
    return (buttons & kLButton) && CControl::hitTest(where, buttons);
}

CMouseEventResult CSplashScreen::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    if (value == 0.f) {
        value = 1.f;
        if (modalView && pParentFrame && pParentFrame->setModalView(modalView)) {
            if (listener)
                listener->valueChanged(this);
        } else {
            value = 0.f; // not shown: do not claim it is
        }
    } else {
        value = 0.f;
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

// The listener is called after unSplash, so it reads value 0 on closing, against 1 when the splash
// was shown. The object is kept alive because the listener may let go of it.
void CSplashScreen::valueChanged(CControl* control)
{
    if (control != modalView)
        return;
    KeepAlive keep(this);
    unSplash();
    if (listener)
        listener->valueChanged(this);
}

void CSplashScreen::unSplash()
{
    value = 0.f;
    // If the splash screen itself has left its frame, the view's own frame is used to find where
    // it is still showing.
    CFrame* frame = pParentFrame ? pParentFrame : (modalView ? modalView->getFrame() : nullptr);
    // Another modal view may have taken its place, and that one must stay. The area is invalidated
    // while the view is still on the frame, before it is taken off.
    if (frame && modalView && frame->getModalView() == modalView) {
        modalView->invalid();
        frame->setModalView(nullptr);
    }
}

// --- CDefaultSplashScreenView ------------------------------------------------

CDefaultSplashScreenView::CDefaultSplashScreenView(const CRect& rect, CControlListener* l,
                                                   CBitmap* background, const CPoint& off)
    : CControl(rect, l, 0, background), offset(off)
{
}

bool CDefaultSplashScreenView::isTypeOf(const char* name) const
{
    return named(name, "CDefaultSplashScreenView") || CControl::isTypeOf(name);
}

void CDefaultSplashScreenView::draw(CDrawContext* context)
{
    drawBitmapAt(pBackground, context, size, offset, bTransparencyEnabled);
    setDirty(false);
}

CMouseEventResult CDefaultSplashScreenView::onMouseDown(CPoint&, const long& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    KeepAlive keep(this); // the click takes the view off the frame
    // With a splash screen as listener, this call runs through its valueChanged and unSplash to
    // setModalView(nullptr), all before it returns here.
    if (listener)
        listener->valueChanged(this);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

} // namespace KIVGUI
