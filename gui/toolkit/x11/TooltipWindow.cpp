/*
 * Shows a text in a platform surface below a view and fades it out on a timer. The constructor
 * registers the object as a frame attribute, which is how of() finds it again. set() ends a
 * running fade and shows the text, while startFade() starts a timer whose ticks reach notify()
 * through OnTimerNotify(). The last tick drops a reference to the object itself, so a pointer kept
 * across ticks may dangle.
 */
#include "gui/toolkit/x11/TooltipWindow.h"

#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"

namespace KIVGUI {

CocoaTooltipWindow::CocoaTooltipWindow(CFrame* f, std::unique_ptr<ITooltipSurface> s)
    : frame(f)
    , surface(std::move(s))
{
    if (frame) {
        CocoaTooltipWindow* self = this;
        frame->setAttribute(kCocoaTooltipWindowAttribute, sizeof self, &self);
    }
}

CocoaTooltipWindow::~CocoaTooltipWindow()
{
    stopFade();
    if (frame)
        frame->removeAttribute(kCocoaTooltipWindowAttribute);
    if (surface)
        surface->hide();
}

CocoaTooltipWindow* CocoaTooltipWindow::of(const CFrame* frame)
{
    CocoaTooltipWindow* tooltip = nullptr;
    long size = 0;
    if (!frame ||
        !frame->getAttribute(kCocoaTooltipWindowAttribute, sizeof tooltip, &tooltip, size) ||
        size != sizeof tooltip)
        return nullptr;
    return tooltip;
}

void CocoaTooltipWindow::stopFade()
{
    // The member is cleared before the timer is stopped, so isFading() is already false during
    // stop() and forget().
    if (CKIVGUITimer* t = fadeTimer) {
        fadeTimer = nullptr;
        t->stop();
        t->forget();
    }
}

void CocoaTooltipWindow::set(CView* view, const char* text)
{
    stopFade();
    alphaPercent = 95;
    if (!view || !surface)
        return;
    // Centred under the view, its top 4 pixels below the view's bottom edge.
    CPoint bottomCentre((view->getViewSize().left + view->getViewSize().right) / 2,
                        view->getViewSize().bottom);
    view->localToFrame(bottomCentre);
    surface->show(text ? text : "", bottomCentre.h, bottomCentre.v + 4);
    surface->setAlpha(getAlpha());
}

void CocoaTooltipWindow::startFade()
{
    if (fadeTimer)
        return;
    fadeTimer = new CKIVGUITimer(this, kFadeTimerID, kFadeIntervalMs);
    fadeTimer->start();
}

void CocoaTooltipWindow::OnTimerNotify(const char* message, int)
{
    notify(nullptr, message);
}

CMessageResult CocoaTooltipWindow::notify(CBaseObject*, const char* message)
{
    // This compares pointers, not characters: only kMsgTimer itself matches, not an equal string
    // stored elsewhere.
    if (message != kMsgTimer)
        return kMessageUnknown;
    // From 95, eighteen ticks go down to 5; the nineteenth finds 5 - 5 <= 0 and releases, so alpha
    // 0 is never set.
    if (alphaPercent - 5 <= 0) {
        // Released inside the fade timer's own notification: the scheduler
        // allows a timer to be stopped and deleted there, and nothing of this
        // object is touched afterwards.
        forget();
        return kMessageNotified;
    }
    alphaPercent -= 5;
    if (surface)
        surface->setAlpha(getAlpha());
    return kMessageNotified;
}

} // namespace KIVGUI
