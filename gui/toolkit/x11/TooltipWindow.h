// The frame's tooltip: a small window under a view that shows a text and,
// when removed without hurry, fades out in 100 ms steps of 0.05 alpha and
// then releases itself from inside its timer's notification. The frame
// holds it as its 'cttw' attribute.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CBaseObject.h"
#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CRect.h"

#include <memory>
#include <string>

namespace KIVGUI {

class CFrame;
class CKIVGUITimer;
class CView;

// The platform window of a tooltip.
class ITooltipSurface
{
public:
    virtual ~ITooltipSurface() = default;
    // Shows text with its top centre at (x, y) of the frame's view.
    virtual void show(const std::string& text, long x, long y) = 0;
    virtual void setAlpha(double alpha) = 0;
    virtual void hide() = 0;
};

class CocoaTooltipWindow : public CBaseObject, public CControlListener
{
public:
    static constexpr int kFadeTimerID = 10;
    static constexpr int kFadeIntervalMs = 100;

    // Stores itself as the frame's 'cttw' attribute.
    CocoaTooltipWindow(CFrame* frame, std::unique_ptr<ITooltipSurface> surface);
    ~CocoaTooltipWindow() override;

    // The frame's tooltip window, or null.
    static CocoaTooltipWindow* of(const CFrame* frame);

    // Shows text under view at alpha 0.95, ending a fade.
    void set(CView* view, const char* text);
    // Fades out (alpha -0.05 per tick, released at 0) unless already fading.
    void startFade();
    bool isFading() const { return fadeTimer != nullptr; }
    double getAlpha() const { return alphaPercent / 100.0; }
    ITooltipSurface* getSurface() const { return surface.get(); }

    CMessageResult notify(CBaseObject* sender, const char* message) override;
    void OnTimerNotify(const char* message, int id) override;
    void valueChanged(CControl*) override {}

private:
    void stopFade();

    CKIVGUITimer* fadeTimer = nullptr;
    CFrame* frame;
    std::unique_ptr<ITooltipSurface> surface;
    int alphaPercent = 95; // whole hundredths, so that 19 ticks end a fade exactly
};

} // namespace KIVGUI
