// Plays a host for the X11 window layer: a top-level window on a connection
// of the host's own, and a small editor embedded in it (a frame with a few
// views that log what reaches them, and a timer that blinks one of them).
// The Xvfb tests drive it, and kiv_x11_host runs it by hand.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CKIVGUITimer.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kivx11 {

using namespace KIVGUI;

class HostWindow
{
public:
    HostWindow(Display* display, int width, int height, const char* title);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    Window id() const { return window; }

private:
    Display* display;
    Window window;
};

// Colours of the demo's views, as the window shows them.
inline constexpr CColor kBackgroundColor{40, 44, 52, 255};
inline constexpr CColor kPadColor{200, 40, 40, 255};
inline constexpr CColor kKeyColor{40, 80, 200, 255};
inline constexpr CColor kBlinkOnColor{40, 180, 60, 255};
inline constexpr CColor kBlinkOffColor{220, 200, 40, 255};

// The views' places in the frame.
inline constexpr CRect kFrameSize{0, 0, 400, 300};
inline constexpr CRect kPadRect{20, 20, 180, 140};
inline constexpr CRect kKeyRect{220, 20, 380, 140};
inline constexpr CRect kBlinkRect{20, 180, 380, 280};

class DemoEditor : public CControlListener
{
public:
    DemoEditor() = default;
    ~DemoEditor() override;
    DemoEditor(const DemoEditor&) = delete;
    DemoEditor& operator=(const DemoEditor&) = delete;

    // Builds the frame inside parent (an X window id); false when the window
    // layer made no view.
    bool open(Window parent);
    void close();
    // What the host's effEditIdle does.
    void idle();

    CFrame* getFrame() const { return frame; }
    CView* getKeyView() const { return keyView; }
    CView* getPadView() const { return padView; }
    // Every event the views saw, oldest first, one line each.
    std::vector<std::string> log;
    int blinks = 0;

    void valueChanged(CControl*) override {}
    void OnTimerNotify(const char* message, int id) override;

private:
    CFrame* frame = nullptr;
    CView* padView = nullptr;
    CView* keyView = nullptr;
    CView* blinkView = nullptr;
    CKIVGUITimer* timer = nullptr;
};

} // namespace kivx11
