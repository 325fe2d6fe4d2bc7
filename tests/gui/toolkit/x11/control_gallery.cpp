/*
 * Fills one window with a sample of the toolkit's controls, draws their pictures with cairo at run
 * time and logs what the controls report. Opening first closes what was there, creates the frame
 * inside the given X11 window, then paints each strip, hands it to its controls and drops the
 * local reference. The controls are held both by the frame's tree and by a list used for lookup by
 * tag, so one taken out of the tree stays valid until close. Value changes and edit starts and
 * ends come back through the listener callbacks and are appended to the log as text.
 */
#include "gui/toolkit/x11/control_gallery.h"

#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CDisplays.h"
#include "gui/toolkit/CDrawContext.h"
#include "gui/toolkit/CKnob.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"
#include "gui/toolkit/CSlider.h"
#include "gui/toolkit/CSwitches.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>

namespace kivx11 {

namespace {

void rgb(cairo_t* cr, CColor c)
{
    // The divisor is a floating-point number on purpose: in integer division every channel below
    // 255 would become 0.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// A strip of frames painted one by one (frame i at (0, i * h), or at
// (i * w, 0) across), without antialiasing so that pixels are exact.
CBitmap* paintStrip(int w, int h, int frames, const std::function<void(cairo_t*, int)>& paint,
                    bool across = false)
{
    // Frames are laid out along one axis only, so three frames of 30 x 90 make a bitmap of 30 x
    // 270, or 90 x 90 across.
    const int width = across ? w * frames : w;
    const int height = across ? h : h * frames;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int i = 0; i < frames; ++i) {
        cairo_save(cr);
        cairo_translate(cr, across ? i * w : 0, across ? 0 : i * h);
        // The clip keeps a painter from spilling into the next frame, and the save and restore
        // around it undo both the clip and the shift.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        paint(cr, i);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    // The bitmap has to hold the surface itself, because the local reference is dropped on the
    // next line. The caller owns the returned bitmap and must forget it.
    auto* bitmap = new CBitmap(s);
    cairo_surface_destroy(s);
    return bitmap;
}

void box(cairo_t* cr, double x, double y, double w, double h, CColor c)
{
    rgb(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// A knob face with its pointer at fraction f of the 270-degree sweep.
void knobFace(cairo_t* cr, int size, double f)
{
    box(cr, 0, 0, size, size, kGalleryBackground);
    const double c = size / 2.0;
    rgb(cr, CColor{90, 96, 110, 255});
    cairo_arc(cr, c, c, c - 4, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    // f = 0 gives 225 degrees (lower left), 0.5 gives 90 (straight up) and 1 gives -45 (lower
    // right).
    const double a = (225.0 - 270.0 * f) * std::numbers::pi / 180.0;
    rgb(cr, CColor{250, 210, 60, 255});
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, c, c);
    // The sine is subtracted because y grows downwards in cairo while the angle is counted
    // upwards.
    cairo_line_to(cr, c + std::cos(a) * (c - 8), c - std::sin(a) * (c - 8));
    cairo_stroke(cr);
}

// Seven-segment digit d in a w x h cell.
void segmentDigit(cairo_t* cr, int d, int w, int h, CColor on)
{
    // d is used as an index without a check and must be 0 to 9; the ten-frame digit strip passes
    // just these.
    static const unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    box(cr, 0, 0, w, h, CColor{20, 20, 24, 255});
    const double t = 2, m = h / 2.0;
    // Each row is x, y, width and height, and row s is drawn when bit s of the digit's entry is
    // set, so the order of rows and bits must change together. In a 14 x 22 cell the level bars
    // are 10 wide and the upright ones 9 high.
    const double seg[7][4] = {{t, 0, w - 2 * t, t},       {w - t, t, t, m - t},
                              {w - t, m, t, m - t},       {t, h - t, w - 2 * t, t},
                              {0, m, t, m - t},           {0, t, t, m - t},
                              {t, m - t / 2, w - 2 * t, t}};
    for (int s = 0; s < 7; ++s)
        if (kSegments[d] & (1 << s))
            box(cr, seg[s][0], seg[s][1], seg[s][2], seg[s][3], on);
}

// A button face: a frame of colour c with an inner square when lit.
void buttonFace(cairo_t* cr, int w, int h, CColor c, bool lit)
{
    box(cr, 0, 0, w, h, CColor{60, 64, 74, 255});
    box(cr, 2, 2, w - 4, h - 4, lit ? c : CColor{30, 32, 38, 255});
}

constexpr CColor kAccent{250, 210, 60, 255};
constexpr CColor kGreen{80, 200, 120, 255};
constexpr CColor kRed{230, 70, 70, 255};
constexpr CColor kBlue{80, 140, 240, 255};

std::string number(float v)
{
    char buffer[32];
    // %g drops trailing zeros, so 8 is logged as "8" and 0.5 as "0.5", and its six significant
    // digits fit the buffer easily.
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}

} // namespace

ControlGallery::~ControlGallery()
{
    close();
}

void ControlGallery::add(CControl* c)
{
    controls.push_back(c);
    // This reference belongs to the list and is given back in close. It keeps the pointer good
    // after the control has left the frame.
    c->remember();
    frame->addView(c);
}

// Returns the first control with the tag, or null. Controls taken out by remove are still found,
// since they stay in the list until close.
CControl* ControlGallery::control(long tag) const
{
    for (CControl* c : controls)
        if (c->getTag() == tag)
            return c;
    return nullptr;
}

void ControlGallery::remove(long tag)
{
    // Takes the control out of the frame only; dropping it from the list here as well would lose
    // the reference that close has to release.
    if (CControl* c = control(tag))
        frame->removeView(c);
}

bool ControlGallery::open(Window parent)
{
    close();
    // An X11 window is an integer id, so it is widened to pointer size before being passed as the
    // parent pointer.
    frame = new CFrame(kGallerySize, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                       this);
    // Without a platform view there is nothing to show: the half-built frame is released and the
    // gallery is left closed.
    if (!frame->getPlatformView()) {
        close();
        return false;
    }
    frame->setBackgroundColor(kGalleryBackground);

    // Knobs.
    CBitmap* face = paintStrip(64, 64, 1, [](cairo_t* cr, int) {
        box(cr, 0, 0, 64, 64, kGalleryBackground);
        rgb(cr, CColor{90, 96, 110, 255});
        cairo_arc(cr, 32, 32, 28, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
    });
    auto* knob = new CKnob(CRect(20, 20, 84, 84), this, kGalleryKnob, face, nullptr);
    knob->setColorHandle(kAccent);
    knob->setValue(0.3f);
    add(knob);
    // The strip's local reference can go once the controls using it are built. A strip shared by
    // two controls is forgotten only after the second.
    face->forget();
    CBitmap* knobStrip = paintStrip(64, 64, kGalleryKnobFrames, [](cairo_t* cr, int i) {
        // Dividing by the frame count less one puts the last frame at exactly f = 1; the cast
        // avoids integer division.
        knobFace(cr, 64, i / double(kGalleryKnobFrames - 1));
        // Painted after the face, which fills the whole frame and would cover it. The colour
        // depends on the frame number, so a corner pixel tells which frame is shown.
        box(cr, 0, 0, kGalleryMarker, kGalleryMarker, galleryKnobMarker(i));
    });
    add(new CAnimKnob(kGalleryAnimKnobRect, this, kGalleryAnimKnob, knobStrip));
    CPoint origin(0, 0);
    auto* fine = new CFineCoarseKnob(CRect(180, 20, 244, 84), this, kGalleryFineCoarseKnob,
                                     kGalleryKnobFrames, 64, knobStrip, origin);
    fine->setValue(0.75f);
    add(fine);
    knobStrip->forget();

    // Sliders.
    CBitmap* track = paintStrip(160, 20, 1, [](cairo_t* cr, int) {
        box(cr, 0, 0, 160, 20, kGalleryBackground);
        box(cr, 0, 8, 160, 4, CColor{90, 96, 110, 255});
    });
    CBitmap* handle = paintStrip(16, 20, 1, [](cairo_t* cr, int) { buttonFace(cr, 16, 20, kAccent, true); });
    auto* hs = new CHorizontalSlider(CRect(260, 40, 420, 60), this, kGalleryHorizontalSlider,
                                     CPoint(0, 0), 160, handle, track);
    hs->setValue(0.25f);
    add(hs);
    track->forget();
    CBitmap* vtrack = paintStrip(20, 100, 1, [](cairo_t* cr, int) {
        box(cr, 0, 0, 20, 100, kGalleryBackground);
        box(cr, 8, 0, 4, 100, CColor{90, 96, 110, 255});
    });
    CBitmap* vhandle = paintStrip(20, 12, 1, [](cairo_t* cr, int) { buttonFace(cr, 20, 12, kAccent, true); });
    auto* vs = new CVerticalSlider(CRect(440, 20, 460, 120), this, kGalleryVerticalSlider,
                                   CPoint(0, 0), 100, vhandle, vtrack);
    vs->setValue(0.6f);
    add(vs);
    vtrack->forget();
    vhandle->forget();
    handle->forget();

    // Switches and buttons.
    CBitmap* vswitch = paintStrip(30, 90, 3, [](cairo_t* cr, int i) {
        box(cr, 0, 0, 30, 90, CColor{60, 64, 74, 255});
        // Frame i lights block i. The blocks start at 4, 33 and 62 and the last ends at 86, inside
        // the 90-pixel frame.
        for (int p = 0; p < 3; ++p)
            box(cr, 4, 4 + p * 29, 22, 24, p == i ? kGreen : CColor{30, 32, 38, 255});
    });
    add(new CVerticalSwitch(CRect(20, 140, 50, 230), this, kGalleryVerticalSwitch, vswitch));
    vswitch->forget();
    CBitmap* hswitch = paintStrip(120, 30, 4, [](cairo_t* cr, int i) {
        box(cr, 0, 0, 120, 30, CColor{60, 64, 74, 255});
        for (int p = 0; p < 4; ++p)
            box(cr, 3 + p * 29, 4, 26, 22, p == i ? kBlue : CColor{30, 32, 38, 255});
    });
    add(new CHorizontalSwitch(CRect(70, 140, 190, 170), this, kGalleryHorizontalSwitch, 4, 30, 4,
                              hswitch, CPoint(0, 0), false, true));
    hswitch->forget();
    // Frame 0 lights the left half and frame 2 the right one; the middle frame lights neither and
    // is the rest position.
    CBitmap* rocker = paintStrip(60, 30, 3, [](cairo_t* cr, int i) {
        box(cr, 0, 0, 60, 30, CColor{60, 64, 74, 255});
        box(cr, 4, 4, 24, 22, i == 0 ? kRed : CColor{30, 32, 38, 255});
        box(cr, 32, 4, 24, 22, i == 2 ? kGreen : CColor{30, 32, 38, 255});
    });
    add(new CRockerSwitch(CRect(210, 140, 270, 170), this, kGalleryRocker, rocker));
    rocker->forget();
    CBitmap* toggle = paintStrip(40, 30, 2, [](cairo_t* cr, int i) { buttonFace(cr, 40, 30, kGreen, i == 1); });
    add(new COnOffButton(CRect(290, 140, 330, 170), this, kGalleryOnOff, toggle));
    add(new CMovieButton(CRect(350, 140, 390, 170), this, kGalleryMovieButton, toggle));
    toggle->forget();
    CBitmap* kick = paintStrip(40, 30, 2, [](cairo_t* cr, int i) { buttonFace(cr, 40, 30, kRed, i == 1); });
    add(new CKickButton(CRect(410, 140, 450, 170), this, kGalleryKickButton, kick));
    kick->forget();
    CBitmap* icon = paintStrip(30, 30, 2, [](cairo_t* cr, int i) {
        box(cr, 0, 0, 30, 30, kGalleryBackground);
        rgb(cr, kAccent);
        if (i == 0) { // collapsed: pointing right
            cairo_move_to(cr, 9, 6);
            cairo_line_to(cr, 23, 15);
            cairo_line_to(cr, 9, 24);
        } else { // expanded: pointing down
            cairo_move_to(cr, 6, 9);
            cairo_line_to(cr, 24, 9);
            cairo_line_to(cr, 15, 23);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    add(new CMovieButton2(CRect(470, 140, 500, 170), this, kGalleryMovieButton2, 30, icon, origin));
    icon->forget();

    // Text controls.
    auto* display = new CParamDisplay(CRect(20, 250, 120, 270));
    display->setValue(0.42f);
    // The constructor is given no tag, so it must be set before the control can be looked up; the
    // label and the meter need the same.
    display->setTag(kGalleryParamDisplay);
    add(display);
    auto* label = new CTextLabel(CRect(140, 250, 260, 270), "Label");
    label->setTag(kGalleryTextLabel);
    label->setFontColor(kAccent);
    label->setBackColor(CColor{50, 54, 64, 255});
    add(label);
    auto* edit = new CTextEdit(CRect(280, 250, 400, 270), this, kGalleryTextEdit, "Edit me", nullptr,
                               kDoubleClickStyle);
    add(edit);
    auto* menu = new COptionMenu(CRect(420, 250, 540, 270), this, kGalleryOptionMenu);
    menu->addEntry("Low pass");
    menu->addEntry("High pass");
    menu->addEntry("-");
    menu->addEntry("Band pass");
    menu->setValue(0);
    menu->setBackColor(CColor{50, 54, 64, 255});
    add(menu);
    auto* intField = new CCustomTextLabel(CRect(20, 290, 80, 310), this, kGalleryIntField, "", nullptr,
                                          0, 1, 16, 1, 25);
    // SetValue, not setValue: the field has a value of its own, the one valueChanged reads back.
    intField->SetValue(8);
    add(intField);
    auto* floatField = new CCustomTextLabelFloat(CRect(100, 290, 180, 310), this, kGalleryFloatField,
                                                 "", nullptr, 0, 0.f, 1.f, 0.01f, 25);
    floatField->SetValue(0.5f);
    add(floatField);
    auto* cell = new CCustomTextEdit(CRect(200, 290, 340, 310), this, kGalleryTextCell, "Kick.wav");
    // The text shows the bare file name, while a drag out of the cell carries the full path.
    cell->SetDragDropData("/samples/Kick.wav");
    cell->setDragEnabled(true);
    cell->setHoriAlign(kLeftText);
    add(cell);

    // Displays.
    CBitmap* lit = paintStrip(210, 10, 1, [](cairo_t* cr, int) {
        // 105 columns of one pixel plus a one-pixel gap fill the 210 pixels. Columns 0 to 69 are
        // green, 70 to 89 yellow and 90 to 104 red.
        for (int led = 0; led < 105; ++led)
            box(cr, led * 2, 0, 1, 10, led < 70 ? kGreen : (led < 90 ? kAccent : kRed));
    });
    CBitmap* unlit = paintStrip(210, 10, 1, [](cairo_t* cr, int) {
        // Uses the same column spacing as the lit strip, so that the two pictures line up wherever
        // the meter changes from one to the other.
        for (int led = 0; led < 105; ++led)
            box(cr, led * 2, 0, 1, 10, CColor{50, 54, 64, 255});
    });
    auto* meter = new CVuMeter(CRect(360, 295, 570, 305), lit, unlit, 105, CVuMeter::kHorizontal);
    meter->setTag(kGalleryMeter);
    meter->setOldValue(0.f);
    meter->setValue(0.6f);
    add(meter);
    lit->forget();
    unlit->forget();
    CBitmap* movie = paintStrip(32, 32, 4, [](cairo_t* cr, int i) {
        box(cr, 0, 0, 32, 32, CColor{60, 64, 74, 255});
        // The bar's foot stays at y = 28 and its height grows by 6 a frame, from 6 in frame 0 to
        // 24 in frame 3.
        box(cr, 4, 28 - 6 * (i + 1), 24, 6 * (i + 1), kBlue);
    });
    auto* movieBitmap = new CMovieBitmap(CRect(590, 20, 622, 52), this, kGalleryMovieBitmap, movie);
    movieBitmap->setValue(2.f / 3.f);
    add(movieBitmap);
    // The auto animation and the splash screen draw nothing while closed:
    // a plate behind each shows where to click.
    CBitmap* plate = paintStrip(32, 32, 1, [](cairo_t* cr, int) { buttonFace(cr, 32, 32, CColor{110, 70, 140, 255}, false); });
    // The same rectangles as the animation and the splash screen below. The plates must be added
    // first, since later views lie on top. They are plain views without a tag and stay out of the
    // list.
    for (const CRect& r : {CRect(590, 70, 622, 102), CRect(590, 120, 622, 152)}) {
        auto* behind = new CView(r);
        behind->setBackground(plate);
        frame->addView(behind);
    }
    plate->forget();
    auto* anim = new CAutoAnimation(CRect(590, 70, 622, 102), this, kGalleryAutoAnimation, movie);
    add(anim);
    movie->forget();
    CBitmap* digitStrip = paintStrip(14, 22, 10, [](cairo_t* cr, int d) { segmentDigit(cr, d, 14, 22, kRed); });
    // Four cells of 14 pixels take 56 of the 60 available.
    auto* digits = new CSpecialDigit(CRect(520, 140, 580, 162), this, kGalleryDigits, 1234, 4,
                                     nullptr, nullptr, 14, 22, digitStrip);
    add(digits);
    digitStrip->forget();
    CBitmap* splashPicture = paintStrip(240, 120, 1, [](cairo_t* cr, int) {
        box(cr, 0, 0, 240, 120, CColor{70, 40, 90, 255});
        box(cr, 10, 10, 220, 100, CColor{110, 70, 140, 255});
        for (int d = 0; d < 3; ++d)
            box(cr, 40 + d * 60, 40, 40, 40, kAccent);
    });
    // The splash picture's own 240 x 120 area, separate from the 32 x 32 rectangle that is clicked
    // to open it.
    CRect area(200, 100, 440, 220);
    auto* splash = new CSplashScreen(CRect(590, 120, 622, 152), this, kGallerySplash, splashPicture, area);
    add(splash);
    splashPicture->forget();
    return true;
}

// May be called at any time, also twice or after a failed open: the list is emptied and the frame
// pointer cleared, so nothing is released a second time. Pointers obtained from control are not to
// be used afterwards.
void ControlGallery::close()
{
    for (CControl* c : controls)
        c->forget();
    controls.clear();
    if (frame) {
        frame->forget();
        frame = nullptr;
    }
}

void ControlGallery::idle()
{
    if (frame)
        frame->idle();
}

void ControlGallery::valueChanged(CControl* c)
{
    // The value fields keep their own value.
    float v = c->getValue();
    // For these fields the inherited getValue is not the number shown, so the value is taken from
    // GetValue. Other controls are logged with getValue, as the tag, a space and the number.
    if (auto* f = dynamic_cast<CCustomTextLabelFloat*>(c))
        v = f->GetValue();
    else if (auto* i = dynamic_cast<CCustomTextLabel*>(c))
        v = static_cast<float>(i->GetValue());
    log.push_back(std::to_string(c->getTag()) + " " + number(v));
}

void ControlGallery::controlBeginEdit(CControl* c)
{
    // Written to the same log as the value changes, so the order of entries shows which changes
    // fell inside an edit.
    log.push_back("begin " + std::to_string(c->getTag()));
}

void ControlGallery::controlEndEdit(CControl* c)
{
    log.push_back("end " + std::to_string(c->getTag()));
}

} // namespace kivx11
