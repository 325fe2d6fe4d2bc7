#include "gui/editor/GUIEditor.h"

#include "gui/toolkit/IWindowLayer.h"

#include "engine/model/Zone.h"
#include "engine/sampler/SamplerZone.h"
#include "engine/synth/Synth.h"
#include "gui/editor/CGUIMIDITrigger.h"
#include "gui/toolkit/CBitmap.h"
#include "gui/toolkit/CCustomControls.h"
#include "gui/toolkit/CDisplays.h"
#include "gui/toolkit/CFontDesc.h"
#include "gui/toolkit/CFrame.h"
#include "gui/toolkit/CGUIEnvelopeControl.h"
#include "gui/toolkit/CKIVGUITimer.h"
#include "gui/toolkit/CKnob.h"
#include "gui/toolkit/COptionMenu.h"
#include "gui/toolkit/CParamDisplay.h"
#include "gui/toolkit/CSwitches.h"
#include "resources/ArtworkTable.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace kiveditor {

using namespace KIVGUI;

namespace {

// Text styles of the toolkit: a value box that edits on a double click, and
// a menu that shows no text of its own (its label shows the entry).
constexpr long kValueBoxStyle = 8192;
constexpr long kMenuStyle = 2048;
constexpr long kNoteOnType = 0x90;
// The envelope's value fields show two decimals in the condensed face of
// the panel's font at the very small size, in boxes as wide as their wells.
constexpr const char* kValueFieldFontName = "DejaVu Sans Condensed";
constexpr long kValueFieldMargin = 2;
// The modifier bit that lets a modified click reach its control.
constexpr long kModifierPassBit = 16;

// The envelope's curve and handles in the panel's accent, its fill a
// translucent shade of it.
constexpr CColor kAccent{(kivart::kAccentRgb >> 16) & 0xFF, (kivart::kAccentRgb >> 8) & 0xFF,
                         kivart::kAccentRgb & 0xFF, 255};
constexpr CColor kAccentFill{kAccent.red, kAccent.green, kAccent.blue, 110};

// A film strip's divisor: one image where an image that failed to load
// would give none.
long atLeastOne(long n)
{
    return n > 0 ? n : 1;
}

// Text drawn straight onto the panel, in the record's colour.
template <class Text>
Text* onPanel(Text* text, CColor colour, CFontDesc* font)
{
    text->setTransparency(true);
    text->setFontColor(colour);
    text->setFont(font);
    return text;
}

// The editor's frame keeps the panel's size. The window layer makes a frame
// follow its parent window's size, and a host that fits its window to the
// plug-in's (Ardour does, a few pixels larger) would then grow both without
// end; the panel is drawn for one size only.
class FixedSizeFrame : public CFrame
{
public:
    using CFrame::CFrame;
    bool setSize(long width, long height) override
    {
        CRect now;
        getViewSize(now);
        if (width != now.width() || height != now.height())
            return false;
        return CFrame::setSize(width, height);
    }
};

} // namespace

GUIEditor::GUIEditor(AudioEffect* e, IEditorHost* h, EditorBitmaps::Reporter report)
    : AEffGUIEditor(e), host(h), bitmaps(std::move(report))
{
    refreshFlag = false;
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<VstInt16>(windowHeight());
    rect.right = static_cast<VstInt16>(windowWidth());
    instrumentPath = instrumentFolderOf(host ? host->GetInstrumentFolder() : std::string());
    initParameters(params, views);
    timer = new CKIVGUITimer(this, kMeterTimerId, kMeterTimerMs);
    valueFieldFont = new CFontDesc(kValueFieldFontName, gNormalFontVerySmall->getSize(), 0);
}

GUIEditor::~GUIEditor()
{
    close();
    if (timer) {
        timer->setListener(nullptr);
        timer->forget();
        timer = nullptr;
    }
    valueFieldFont->forget();
}

// The background's size; its drawn size when it failed to load, so that the
// host never gets a window of no size.
long GUIEditor::windowWidth() const
{
    return bitmaps.windowWidth() > 0 ? bitmaps.windowWidth() : kDefaultWidth;
}

long GUIEditor::windowHeight() const
{
    return bitmaps.windowHeight() > 0 ? bitmaps.windowHeight() : kDefaultHeight;
}

// ---- Opening and closing ---------------------------------------------------

bool GUIEditor::open(void* parent)
{
    AEffGUIEditor::open(parent);
    if (openFlag)
        return true;
    paramChangeGuard = false;
    frame = new FixedSizeFrame(CRect(0, 0, windowWidth(), windowHeight()), parent, this);
    frame->SetRTAS(offsets.rtas);
    frame->SetXYOffsets(offsets.x, offsets.y);
    addViews(frame);
    addParameters(frame);
    openFlag = true;
    fillInstrumentMenu("", false);
    fillDropDownMenus();
    updateNoteToNameMap();
    refreshFlag = true;
    timer->start();
    selected = -1;
    return true;
}

void GUIEditor::close()
{
    if (!openFlag)
        return;
    timer->stop();
    openFlag = false;
    // Gestures under way end with the window: no release or Return comes
    // for them.
    if (!gestures.empty()) {
        gestures.clear();
        gesturesEnded();
    }
    // The pad banks not in the window at the time belong to no view tree:
    // they go here, or every opening would leave three behind.
    // They go first, while the frame they were made for still exists.
    for (int id = 0; id < 4; ++id) {
        CViewContainer* bank = views[std::size_t(3 + id)].container;
        if (bank && !bank->isAttached())
            bank->forget();
    }
    frame->forget();
    frame = nullptr;
    for (ViewRecord& v : views)
        v.container = nullptr;
    for (int i = 0; i < kNumControls; ++i) {
        if (!IsParamUsed(i))
            continue;
        guiParam& p = params[std::size_t(i)];
        p.label = nullptr;
        p.valueDisplay = nullptr;
        p.control = nullptr;
    }
    padToRecord.clear();
    AEffGUIEditor::close();
}

void GUIEditor::idle()
{
    if (!openFlag)
        return;
    endClosedFields();
    if (refreshFlag) {
        refreshFlag = false;
        refreshDisplay(-1);
    }
    AEffGUIEditor::idle();
}

void GUIEditor::resetDisplay()
{
    if (!openFlag)
        return;
    fillDropDownMenus();
    refreshFlag = true;
}

// ---- Building the views ----------------------------------------------------

void GUIEditor::addViews(CFrame* f)
{
    for (int r = 0; r < kNumViewRecords; ++r) {
        ViewRecord& v = views[std::size_t(r)];
        auto* container = new CViewContainer(CRect(v.x, v.y, v.x + v.width, v.y + v.height), f, nullptr);
        container->setTransparency(true);
        if (r >= 3) {
            const int background = kViewBackground[std::size_t(r - 3)];
            if (background != -1)
                container->setBackground(bitmaps[background]);
        }
        v.container = container;
    }
    for (int r = 0; r < 3; ++r) {
        ViewRecord& place = views[std::size_t(r)];
        place.container->addView(views[std::size_t(3 + place.firstViewId)].container);
    }
    for (int r = 0; r < 3; ++r) {
        ViewRecord& place = views[std::size_t(r)];
        if (!place.attach)
            continue;
        if (place.parentId < 0)
            f->addView(place.container);
        else
            views[std::size_t(3 + place.parentId)].container->addView(place.container);
    }
}

void GUIEditor::addParameters(CFrame* f)
{
    std::vector<std::tuple<int, long, int>> envelopeLinks;  // envelope record, node kind, value record
    for (int i = 0; i < kNumControls; ++i) {
        if (!IsParamUsed(i))
            continue;
        guiParam& p = params[std::size_t(i)];
        CBitmap* bitmap = bitmaps[p.bitmapIndex];
        const long w = bitmap ? bitmap->getWidth() : 0;
        const long h = bitmap ? bitmap->getHeight() : 0;
        const CRect r = controlRect(p, w, h);
        CPoint offset(0, 0);
        bool withLabel = false;
        bool withDisplay = false;
        CControl* control = nullptr;
        switch (traitsOf(p.kind).builds) {
        case Builds::kKnob: {
            if (p.showValueDisplay) {
                const CRect box(p.displayRect[0], p.displayRect[1], p.displayRect[0] + p.displayRect[2],
                                p.displayRect[1] + p.displayRect[3]);
                p.valueDisplay = onPanel(new CTextEdit(box, this, i, "0.0", nullptr, kValueBoxStyle),
                                         p.textColor, gNormalFontVerySmall);
                withDisplay = true;
            }
            auto* knob = new CFineCoarseKnob(r, this, i, knobImageCount(w, h), atLeastOne(w), bitmap, offset);
            knob->setTransparency(true);
            control = knob;
            break;
        }
        case Builds::kHorizontalSwitch: {
            const long positions = atLeastOne(long(p.max));
            auto* sw = new CHorizontalSwitch(r, this, i, positions, atLeastOne(h / positions), positions, bitmap,
                                             offset, false, true);
            sw->setTransparency(true);
            control = sw;
            break;
        }
        case Builds::kVerticalSwitch: {
            const long positions = atLeastOne(long(p.max));
            auto* sw = new CVerticalSwitch(r, this, i, positions, atLeastOne(h / positions), positions, bitmap, offset);
            sw->setTransparency(true);
            control = sw;
            break;
        }
        case Builds::kMeter: {
            auto* meter = new CVuMeter(r, bitmap, bitmaps[kBmpMeterOff], 105, CVuMeter::kHorizontal);
            // Dark from the start: the level it falls back from is silence.
            meter->setOldValue(0.0f);
            control = meter;
            break;
        }
        case Builds::kHorizontalStrip: {
            const long image = atLeastOne(p.imageHeight);
            const long positions = atLeastOne(h / image);
            auto* sw = new CHorizontalSwitch(r, this, i, positions, image, positions, bitmap, offset, false, true);
            sw->setTransparency(true);
            sw->setValue(0.0f);
            control = sw;
            break;
        }
        case Builds::kVerticalStrip: {
            const long image = atLeastOne(p.imageHeight);
            const long positions = atLeastOne(h / image);
            auto* sw = new CVerticalSwitch(r, this, i, positions, image, positions, bitmap, offset);
            sw->setTransparency(true);
            sw->setReverse(true);
            control = sw;
            break;
        }
        case Builds::kEnvelope: {
            // The envelope's handles are known by the kinds of their fields.
            static constexpr int kNodes[4] = {int(ControlKind::kEnvelopeAttack), int(ControlKind::kEnvelopeDecay),
                                              int(ControlKind::kEnvelopeSustain), int(ControlKind::kEnvelopeRelease)};
            auto* envelope = new CGUIEnvelopeControl(r, this, i, bitmap, kNodes, 4);
            envelope->setColors(kAccent, kAccentFill);
            p.control = envelope;
            for (int id : p.containers) {
                if (id == -1 || id == -2) {
                    f->addView(envelope);
                    envelope->AddNodesToView(f);
                } else if (CViewContainer* c = viewContainer(id)) {
                    c->addView(envelope);
                    envelope->AddNodesToView(c);
                }
            }
            continue;
        }
        case Builds::kButton: {
            auto* button = new CMovieButton(r, this, i, atLeastOne(h / atLeastOne(long(p.max) + 1)), bitmap, offset);
            if (i == kInstrumentMenu) {
                button->SetAltMode(true);
                auto* label = onPanel(new CTextLabel(kInstrumentLabelRect, "No File Loaded", nullptr, 1),
                                      p.textColor, gNormalFont);
                label->setHoriAlign(kLeftText);
                p.label = label;
                withLabel = true;
            }
            control = button;
            break;
        }
        case Builds::kMenu: {
            auto* menu = new COptionMenu(r, this, i, bitmap, nullptr, 0);
            menu->setStyle(kMenuStyle);
            const CRect box(p.displayRect[0], p.displayRect[1], p.displayRect[0] + p.displayRect[2],
                            p.displayRect[1] + p.displayRect[3]);
            auto* label = onPanel(new CTextLabel(box, "", nullptr, 0), p.textColor, gNormalFontVerySmall);
            label->setHoriAlign(kLeftText);
            p.label = label;
            withLabel = true;
            control = menu;
            break;
        }
        case Builds::kTwoImageButton:
            control = new CMovieButton(r, this, i, atLeastOne(h / 2), bitmap, offset);
            break;
        case Builds::kFilmStrip:
            control = new CMovieBitmap(r, this, i, atLeastOne(long(p.max) + 1), atLeastOne(h / atLeastOne(long(p.max) + 1)),
                                       bitmap, offset);
            break;
        case Builds::kLabel: {
            auto* label = onPanel(new CTextLabel(r, "", nullptr, 0), p.textColor, gNormalFontSmall);
            label->setHoriAlign(kCenterText);
            p.label = label;
            addControlWithLabelWithDisplay(f, i, true, false);
            continue;
        }
        case Builds::kPad: {
            const int pad = getPadIndex();
            CPadTrigger* trigger = host ? host->GetOrCreatePadTrigger(pad) : nullptr;
            auto* view = new CGUIMIDITrigger(r, this, i, h / 2, bitmap, trigger, pad);
            padToRecord[pad] = i;
            CGUIMIDITriggerLabel* label = onPanel(view->getNameLabel(), p.textColor, gNormalFontVerySmall);
            label->setHoriAlign(kCenterText);
            p.label = label;
            withLabel = true;
            control = view;
            break;
        }
        case Builds::kSplash: {
            CRect area(kSplashOrigin.h, kSplashOrigin.v, kSplashOrigin.h + w, kSplashOrigin.v + h);
            control = new CSplashScreen(r, this, i, bitmap, area, offset);
            break;
        }
        case Builds::kIntegerField: {
            auto* field = onPanel(new CCustomTextLabel(r, this, i, "", nullptr, 0, long(p.min), long(p.max), 1, 25),
                                  p.textColor, gNormalFontVerySmall);
            field->setValue(1.0f);
            control = field;
            break;
        }
        case Builds::kAltModeButton: {
            auto* button = new CMovieButton(r, this, i, atLeastOne(h / 2), bitmap, offset);
            button->SetAltMode(true);
            control = button;
            break;
        }
        case Builds::kAnimation: {
            const long images = atLeastOne(long(p.max));
            auto* animation = new CAutoAnimation(r, this, i, images, atLeastOne(h / images), bitmap, offset);
            animation->openWindow();
            control = animation;
            break;
        }
        case Builds::kBrowser:
            createBrowser(f, i);
            continue;
        case Builds::kValueField: {
            // The field spans its well on the panel, two pixels past the
            // table's 25 on each side: "100.00" fits whole, and the text's
            // centre stays where the table puts it.
            const CRect well(r.left - kValueFieldMargin, r.top, r.right + kValueFieldMargin, r.bottom);
            auto* field = new CCustomTextLabelFloat(well, this, i, "", nullptr, 0, float(long(p.min)),
                                                    float(long(p.max)), p.kind == ControlKind::kEnvelopeSustain ? 1.0f : 0.5f, 25);
            onPanel(field, p.textColor, valueFieldFont);
            field->setValue(1.0f);
            if (!p.linked.empty())
                envelopeLinks.emplace_back(p.linked.front(), long(p.kind), i);
            control = field;
            break;
        }
        case Builds::kKickButton:
            control = new CKickButton(r, this, i, atLeastOne(p.imageHeight), bitmap, offset);
            break;
        case Builds::kNothing:
            break;
        }
        if (!control)
            continue;
        p.control = control;
        addControlWithLabelWithDisplay(f, i, withLabel, withDisplay);
    }
    for (const auto& [envelopeRecord, nodeKind, valueRecord] : envelopeLinks) {
        if (envelopeRecord < 0 || envelopeRecord >= kNumControls)
            continue;
        if (auto* envelope = dynamic_cast<CGUIEnvelopeControl*>(params[std::size_t(envelopeRecord)].control))
            envelope->SetUpdateIDForNode(nodeKind, valueRecord);
    }
}

void GUIEditor::addControlWithLabelWithDisplay(CFrame* f, int index, bool withLabel, bool withDisplay)
{
    guiParam& p = params[std::size_t(index)];
    // The record holds one reference on each of its views; each container
    // after the first takes one more.
    bool first = true;
    for (int id : p.containers) {
        CViewContainer* c = (id == -1 || id == -2) ? f : viewContainer(id);
        if (!c)
            continue;
        const bool padLabel = withLabel && p.label && p.kind == ControlKind::kPad;
        auto add = [&](CView* view, bool extraReference) {
            if (!view)
                return;
            if (!first || extraReference)
                view->remember();
            c->addView(view);
        };
        add(p.control, false);
        if (withLabel)
            add(p.label, padLabel);
        if (withDisplay)
            add(p.valueDisplay, false);
        first = false;
    }
}

void GUIEditor::fillDropDownMenus()
{
    doFillDropDownMenus(kFilterType, kFilterTypeNames.data(), int(kFilterTypeNames.size()));
}

void GUIEditor::doFillDropDownMenus(int index, const char* const* names, int count)
{
    if (!IsParamUsed(index))
        return;
    auto* menu = dynamic_cast<COptionMenu*>(params[std::size_t(index)].control);
    if (!menu)
        return;
    if (index == kFilterType)
        menu->removeAllEntry();
    for (int n = 0; n < count; ++n)
        menu->addEntry(names[n], n);
}

// ---- Pads, meters, envelope ------------------------------------------------

CGUIMIDITrigger* GUIEditor::padView(int padId) const
{
    const auto it = padToRecord.find(padId);
    if (it == padToRecord.end())
        return nullptr;
    return dynamic_cast<CGUIMIDITrigger*>(params[std::size_t(it->second)].control);
}

long GUIEditor::padOfTrigger(const CPadTrigger* trigger) const
{
    for (const auto& [pad, record] : padToRecord) {
        (void)record;
        if (const CGUIMIDITrigger* view = padView(pad); view && view->getPadTrigger() == trigger)
            return pad;
    }
    return -1;
}

CViewContainer* GUIEditor::viewContainer(int viewId) const
{
    if (viewId < 0 || viewId >= kNumViews)
        return nullptr;
    return views[std::size_t(3 + viewId)].container;
}

void GUIEditor::setPad(long padId, const corvane::MidiMessage& message, float value)
{
    if (!openFlag)
        return;
    const auto it = padToRecord.find(int(padId));
    if (it == padToRecord.end())
        return;
    guiParam& p = params[std::size_t(it->second)];
    if (p.control) {
        p.control->setValue(value);
        p.control->setDirty(true);
    }
    if (message.type != kNoteOnType || int(padId) == selected)
        return;
    const int note = host ? host->GetPadNote(padId) : -1;
    if (!p.linked.empty() && p.linked.front() >= 0 && p.linked.front() < kNumControls) {
        if (auto* display = dynamic_cast<CTextLabel*>(params[std::size_t(p.linked.front())].label)) {
            const std::string text = note >= 0 ? std::to_string(note) : std::string();
            display->setText(text.c_str());
            display->setDirty(true);
        }
    }
    selectPadWhenFree(int(padId), note);
}

void GUIEditor::selectPadWhenFree(int padId, int note)
{
    if (!gestures.empty()) {
        padAfterGesture = padId;
        return;
    }
    selectPadZones(padId, note);
}

// ---- Gestures --------------------------------------------------------------

int GUIEditor::gestureRecord(const CControl* control) const
{
    if (!control)
        return -1;
    const long index = control->getTag();
    if (index < 0 || index >= kNumControls || !IsParamUsed(int(index)))
        return -1;
    const guiParam& p = params[std::size_t(index)];
    if (control != p.control && control != p.valueDisplay)
        return -1;
    if (p.kind == ControlKind::kEnvelope)
        return int(index);
    return p.scope == Scope::kZone || p.scope == Scope::kResonator ? int(index) : -1;
}

bool GUIEditor::gestureDropped(const CControl* control) const
{
    const auto it = gestures.find(control);
    return it != gestures.end() && it->second.dropped;
}

void GUIEditor::controlBeginEdit(CControl* control)
{
    if (gestureRecord(control) < 0)
        return;
    Gesture& gesture = gestures[control];
    ++gesture.depth;
    gesture.closing = false;
}

void GUIEditor::controlEndEdit(CControl* control)
{
    const auto it = gestures.find(control);
    if (it == gestures.end() || --it->second.depth > 0)
        return;
    // A field ends its edit first as it closes, and then reports what was
    // typed: that still belongs to the gesture.
    if (auto* field = dynamic_cast<CTextEdit*>(control); field && field->isEditing()) {
        it->second.closing = true;
        return;
    }
    // A gesture the instrument was rebuilt under leaves its control showing
    // what it did to nothing: the refresh shows the instrument's values.
    if (it->second.dropped)
        refreshFlag = true;
    gestures.erase(it);
    if (gestures.empty())
        gesturesEnded();
}

void GUIEditor::endClosedFields()
{
    bool ended = false;
    for (auto it = gestures.begin(); it != gestures.end();) {
        if (!it->second.closing) {
            ++it;
            continue;
        }
        if (it->second.dropped)
            refreshFlag = true;
        it = gestures.erase(it);
        ended = true;
    }
    if (ended && gestures.empty())
        gesturesEnded();
}

void GUIEditor::gesturesEnded()
{
    const int pad = padAfterGesture;
    padAfterGesture = -1;
    if (pad >= 0)
        selectPadZones(pad, host ? host->GetPadNote(pad) : -1);
}

bool GUIEditor::reachesNoZone(const guiParam& record) const
{
    return (record.scope == Scope::kZone || record.scope == Scope::kResonator) && !synths.empty() &&
           lists.zones.empty();
}

void GUIEditor::showEmptySelection(int index)
{
    guiParam& p = params[std::size_t(index)];
    showRecord(index, refreshRecord(p, readEngineValue(p, synths, lists.zones), preview));
}

void GUIEditor::selectPadZones(int padId, int note)
{
    if (synths.empty() || !synths.front())
        return;
    // Zones of a drop are on their way into the instrument: the pad's are
    // looked up when the host rebuilds the lists (BuildZoneList).
    if (host && !host->ZonesSettled()) {
        padAwaitingZones = padId;
        return;
    }
    padAwaitingZones = -1;
    // The pad's sample zones are the selection, whatever they are: a
    // resonator pad (or a pad that plays nothing) selects none, and the
    // knobs and the host's parameters then reach nothing.
    std::list<corvane::Zone*> zones;
    if (note >= 0)
        synths.front()->GetZonesForNote(note, &zones);
    lists.zones = std::move(zones);
    if (host)
        host->SelectZones(padId, lists.zones);
    refreshFlag = true;
}

void GUIEditor::OnTimerNotify(const char*, int id)
{
    if (id != kMeterTimerId)
        return;
    for (int index : {int(kMeterLeft), int(kMeterRight)}) {
        guiParam& p = params[std::size_t(index)];
        if (!p.control || !host)
            continue;
        p.control->setValue(host->GetVUMeterValue(p.kind == ControlKind::kMeterLeft ? kLeftOutputMeter : kRightOutputMeter));
        p.control->setDirty(true);
    }
    // One request to redraw both meters: the XCB window layer (the 32-bit
    // bundle's) draws the area as soon as its request arrives; the other
    // layers invalidate it for the next paint.
    const CRect area = meterArea();
    if (frame && !area.isEmpty())
        KIVGUI::postRedrawRequest(frame->getPlatformView(), area);
}

CRect GUIEditor::meterArea() const
{
    const CView* first = params[std::size_t(kMeterLeft)].control;
    const CView* second = params[std::size_t(kMeterRight)].control;
    if (!openFlag || !first || !second)
        return CRect();
    CPoint top = first->getViewSize().getTopLeft();
    first->localToFrame(top);
    CPoint secondTop = second->getViewSize().getTopLeft();
    second->localToFrame(secondTop);
    // The meters are as large as their bitmap; the area runs from the first
    // meter's top to the second's bottom.
    const long width = first->getViewSize().getWidth();
    const long height = secondTop.v + second->getViewSize().getHeight() - top.v;
    return CRect(top.h, top.v, top.h + width, top.v + height);
}

void GUIEditor::PostGUIUpdate(int what, const corvane::MidiMessage& message)
{
    if (!openFlag || what != 31 || !host)
        return;
    const long pad = host->PadTriggerIDFromNote(message);
    if (pad < 0 || pad > long(padToRecord.size()))
        return;
    const auto found = padToRecord.find(int(pad));
    if (found == padToRecord.end() || found->second < 0 || found->second >= kNumControls)
        return;
    if (CControl* control = params[std::size_t(found->second)].control)
        control->setDirty(true);
}

void GUIEditor::OnEnvelopeUpdate(long index, float position)
{
    if (index < 0 || index >= kNumControls || !IsParamUsed(int(index)))
        return;
    guiParam& p = params[std::size_t(index)];
    if (!p.control)
        return;
    // The rest of a drag the instrument was rebuilt under reaches nothing.
    if (!p.linked.empty() && p.linked.front() >= 0 && p.linked.front() < kNumControls &&
        gestureDropped(params[std::size_t(p.linked.front())].control))
        return;
    const float value = kiv::LinearValue(p.min, p.max, position);
    p.engineValue = value;
    // The control value is the normalised position, as the field's own
    // edits keep it: it is what the host reads.
    p.controlValue = position;
    if (auto* field = dynamic_cast<CCustomTextLabelFloat*>(p.control))
        field->SetValue(value);
    p.control->setDirty(true);
    // A host parameter: the zones and the host, as a value typed into the
    // field reaches them.
    if (index < kiv::kNumHostParameters) {
        tellHost(index, false);
        return;
    }
    if (reachesNoZone(p)) {
        showEmptySelection(int(index));
        return;
    }
    if (synths.empty())
        return;
    if (p.scope == Scope::kZone || p.scope == Scope::kResonator)
        writeEngine(p);
}

long GUIEditor::controlModifierClicked(CControl* control, long buttons)
{
    // Bit 16 lets the click through to the control.
    if (buttons & kModifierPassBit)
        return 0;
    // A knob dragged with Alt held (and no other modifier or button) turns
    // in the other knob mode.
    constexpr long kOthers = kRButton | kMButton | kControl | kApple;
    if (dynamic_cast<CKnob*>(control) && (buttons & kLButton) && (buttons & kAlt) && !(buttons & kOthers))
        return 0;
    return 1;
}

void GUIEditor::valueChanged(CControl* control)
{
    if (control)
        paramValueChanged(control->getTag(), control, false);
}

// ---- Host parameters and the display ---------------------------------------

void GUIEditor::setParameter(VstInt32 index, float value)
{
    if (index < 0 || index >= kNumControls)
        return;
    guiParam& p = params[std::size_t(index)];
    const HostValueChange change = applyHostValue(p, index, value, paramChangeGuard);
    if (!change.accepted)
        return;
    // Nothing to reach: the controls keep showing the empty selection's
    // values.
    if (reachesNoZone(p)) {
        if (change.recordUpdated)
            showEmptySelection(index);
        return;
    }
    if (change.recordUpdated)
        showHostValue(index, change);
    if (!change.writesEngine)
        return;
    if (openFlag) {
        if (p.valueDisplay)
            showValueBox(index, p.engineValue);
        if (isEnvelopeField(p.kind))
            moveEnvelopeNode(index, value);
    }
    // The host's own parameters reach the engine through the plug-in, which
    // applies them on the audio thread; the editor writes only its own.
    if (index < kiv::kNumHostParameters || synths.empty())
        return;
    if (p.scope != Scope::kInstrument && p.scope != Scope::kEffect && p.scope != Scope::kZone &&
        p.scope != Scope::kResonator)
        return;
    writeEngine(p);
}

float GUIEditor::GetParameter(int index)
{
    return kiveditor::GetParameter(params, index, synths, lists.zones);
}

void GUIEditor::showHostValue(int index, const HostValueChange& change)
{
    showControlValue(index, change.setsControl, change.controlValue, change.menuEntry,
                     change.showsValueField);
}

// The control, menu entry and value field of record `index`, as a host value
// or a refresh asks.
void GUIEditor::showControlValue(int index, bool setsControl, float controlValue, int menuEntry,
                                 bool showsValueField)
{
    guiParam& p = params[std::size_t(index)];
    if (setsControl && p.control) {
        p.control->setValue(controlValue);
        p.control->setDirty(true);
    }
    if (menuEntry >= 0) {
        if (auto* menu = dynamic_cast<COptionMenu*>(p.control)) {
            menu->setCurrent(menuEntry);
            if (CMenuItem* item = menu->getCurrent())
                setLabelText(index, item->getTitle());
        }
    }
    if (showsValueField) {
        if (auto* field = dynamic_cast<CCustomTextLabelFloat*>(p.control)) {
            field->SetValue(p.engineValue);
            field->setDirty(true);
        }
    }
}

void GUIEditor::setLabelText(int index, const char* text)
{
    if (auto* label = dynamic_cast<CTextLabel*>(params[std::size_t(index)].label)) {
        label->setText(text);
        label->setDirty(true);
    }
}

void GUIEditor::showValueBox(int index, float value)
{
    guiParam& p = params[std::size_t(index)];
    auto* box = dynamic_cast<CTextEdit*>(p.valueDisplay);
    if (!box)
        return;
    char text[64];
    formatValueBox(value, p.units, text, sizeof text);
    box->setText(text);
    box->setDirty(true);
}

void GUIEditor::moveEnvelopeNode(int index, float value)
{
    guiParam& p = params[std::size_t(index)];
    if (p.linked.empty() || p.linked.front() < 0 || p.linked.front() >= kNumControls)
        return;
    if (auto* envelope = dynamic_cast<CGUIEnvelopeControl*>(params[std::size_t(p.linked.front())].control)) {
        envelope->UpdateEnvelopeNodeValue(int(p.kind), value);
        envelope->setDirty(true);
    }
}

void GUIEditor::refreshDisplay(int id)
{
    if (!refreshRuns(params, id, !synths.empty(), openFlag))
        return;
    for (int i = 0; i < kNumControls; ++i) {
        if (!refreshReaches(params, i, id))
            continue;
        guiParam& p = params[std::size_t(i)];
        if (i == kInstrumentMenu) {
            if (host)
                setFile(host->getInstrumentName());
            continue;
        }
        if (p.kind == ControlKind::kPad) {
            int pad = -1;
            for (const auto& [number, record] : padToRecord)
                if (record == i)
                    pad = number;
            CGUIMIDITrigger* view = padView(pad);
            if (view && host)
                view->SetPadLabelText(noteNames.nameOf(host->GetPadNote(pad)));
            continue;
        }
        if (p.scope == Scope::kResonator && p.engineParamId == 203)
            continue;
        const float value = readEngineValue(p, synths, lists.zones);
        showRecord(i, refreshRecord(p, value, preview));
    }
}

void GUIEditor::showRecord(int index, const RefreshChange& change)
{
    guiParam& p = params[std::size_t(index)];
    if (change.showsValueBox && p.valueDisplay)
        showValueBox(index, change.valueBoxNumber);
    showControlValue(index, change.setsControl, change.controlValue, change.menuEntry,
                     change.showsValueField);
    if (change.movesEnvelopeNode)
        moveEnvelopeNode(index, change.controlValue);
}

void GUIEditor::setFile(const std::string& name)
{
    CView* label = params[kInstrumentMenu].label;
    if (!label)
        return;
    if (const std::optional<std::string> text = instrumentLabelText(name))
        setLabelText(kInstrumentMenu, text->c_str());
}

void GUIEditor::updateNoteToNameMap()
{
    // Not while zones of a drop are on their way in (BuildZoneList comes
    // then).
    if (host && host->ZonesSettled())
        kiveditor::updateNoteToNameMap(noteNames, synths, host->GetPadNotes());
}

// ---- The engine seam -------------------------------------------------------

void GUIEditor::SetSynths(const std::list<corvane::Synth*>& s)
{
    synths.assign(s.begin(), s.end());
    if (synths.empty())
        lists.clear();
    dropGestures();
}

void GUIEditor::dropGestures()
{
    // The instrument is rebuilt: the zones of the gestures under way are
    // gone, and so are those of a pad struck meanwhile.
    for (auto& [control, gesture] : gestures)
        gesture.dropped = true;
    padAfterGesture = -1;
}

void GUIEditor::takeSelectedZones()
{
    std::list<corvane::Zone*> zones;
    if (host && !synths.empty() && host->SelectedZones(zones))
        lists.zones = std::move(zones);
}

void GUIEditor::BuildZoneList()
{
    // Zones of a drop are on their way into the instrument: the host calls
    // again once they are in.
    if (host && !host->ZonesSettled())
        return;
    kiveditor::BuildZoneList(synths, lists);
    takeSelectedZones();
    if (padAwaitingZones >= 0)
        selectPadWhenFree(padAwaitingZones, host ? host->GetPadNote(padAwaitingZones) : -1);
    if (openFlag)
        updateNoteToNameMap();
    refreshFlag = true;
}

void GUIEditor::ClearZoneList()
{
    lists.clear();
    dropGestures();
}

void GUIEditor::removeTransientFile(int channel, int index)
{
    const std::list<corvane::Zone*> zones = lists.zones;
    if (zones.empty())
        return;
    auto remove = [&] {
        for (corvane::Zone* zone : zones)
            if (zone)
                zone->RemoveTransient(channel, index);
    };
    if (host)
        host->WithEngineHeld(remove);
    else
        remove();
}

intptr_t GUIEditor::vendorSpecific(int opcode, intptr_t index, void* ptr, float opt)
{
    return kiveditor::vendorSpecific(params, offsets, opcode, long(index), ptr, opt);
}

} // namespace kiveditor
