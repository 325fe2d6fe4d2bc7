// The control gallery: one of each of the toolkit's controls in a frame,
// drawn from small film strips that the gallery paints itself (no fonts in
// the strips, so their pixels are the same everywhere). The Xvfb tests drive
// it with real pointer and key input, and kiv_x11_host --gallery shows it.
//
// UI thread only.
#pragma once

#include "gui/toolkit/CControl.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/KIVGUIEditorInterface.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace kivx11 {

using namespace KIVGUI;

// The controls' tags, and where they are.
enum GalleryTag : long
{
    kGalleryKnob = 1,
    kGalleryAnimKnob,
    kGalleryFineCoarseKnob,
    kGalleryHorizontalSlider,
    kGalleryVerticalSlider,
    kGalleryVerticalSwitch,
    kGalleryHorizontalSwitch,
    kGalleryRocker,
    kGalleryOnOff,
    kGalleryMovieButton,
    kGalleryKickButton,
    kGalleryMovieButton2,
    kGalleryParamDisplay,
    kGalleryTextLabel,
    kGalleryTextEdit,
    kGalleryOptionMenu,
    kGalleryIntField,
    kGalleryFloatField,
    kGalleryTextCell,
    kGalleryMeter,
    kGalleryMovieBitmap,
    kGalleryAutoAnimation,
    kGalleryDigits,
    kGallerySplash,
};

inline constexpr CRect kGallerySize{0, 0, 640, 340};
inline constexpr CColor kGalleryBackground{36, 40, 48, 255};
inline constexpr CRect kGalleryAnimKnobRect{100, 20, 164, 84};
// Frames of the knob strip; frame i carries a marker square in its
// top-left corner of colour galleryKnobMarker(i).
inline constexpr int kGalleryKnobFrames = 31;
inline constexpr int kGalleryMarker = 4;
inline constexpr CColor galleryKnobMarker(int frame)
{
    return CColor{static_cast<unsigned char>(8 * frame), 200,
                  static_cast<unsigned char>(255 - 8 * frame), 255};
}

class ControlGallery : public CControlListener, public KIVGUIEditorInterface
{
public:
    ControlGallery() = default;
    ~ControlGallery() override;
    ControlGallery(const ControlGallery&) = delete;
    ControlGallery& operator=(const ControlGallery&) = delete;

    // Builds the frame inside parent (an X window id); false when the window
    // layer made no view.
    bool open(Window parent);
    void close();
    void idle();

    CFrame* getFrame() const { return frame; }
    CControl* control(long tag) const;
    // Takes a control off the frame (as an editor rebuilding its views).
    void remove(long tag);

    // What the controls reported, oldest first: "tag value" and the edit
    // brackets "begin tag" / "end tag".
    std::vector<std::string> log;

    // CControlListener
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    // KIVGUIEditorInterface
    long getKnobMode() const override { return 2; }

private:
    void add(CControl* control);

    CFrame* frame = nullptr;
    std::vector<CControl*> controls;
};

} // namespace kivx11
