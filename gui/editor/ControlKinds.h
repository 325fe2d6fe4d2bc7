// What a control record is, its kind, and what each kind does: the control
// the window builds for it (and so the shape of its rectangle), how the
// host's 0..1 maps onto its min .. max, what a value from the host does to
// the record, what a refresh from the engine shows, what moving the control
// in the window does, and a MIDI message it sends instead of writing the
// engine. One row of traits per kind; the editor's steps decide by the
// traits, never by the kind's number. The table of this window uses a few of
// the kinds; the others serve tables of other windows.
//
// Constant data: any thread.
#pragma once

#include <span>

namespace kiveditor {

enum class ControlKind : int
{
    kLogKnob = 0,            // a knob whose turn maps onto min .. max logarithmically
    kKnob = 1,               // a knob, linear over min .. max
    kShownKnob = 2,          // a linear knob the editor sets; turning it only tells the host
    kHorizontalSwitch = 3,   // a horizontal switch of max positions (the pad-bank switch)
    kVerticalSwitch = 4,     // a vertical switch of max positions
    kMeterLeft = 10,         // the left output's level meter
    kMeterRight = 11,        // the right output's level meter
    kNothing = 12,           // builds nothing
    kHorizontalStrip = 13,   // a horizontal switch of images image height tall, linear
    kSyncSwitch = 14,        // a vertical switch of tempo-sync steps, linear
    kEnvelope = 16,          // the filter envelope's graph with its four handles
    kButton = 21,            // a button: off below 0.5, on from it
    kMenu = 22,              // an option menu whose entry is the value, its label the entry's title
    kEffectSwitch = 23,      // a button that switches an effect slot on and off
    // Two kinds no table of this system uses: nothing is known of them but
    // that they build nothing and take no host value.
    kUnusedA = 24,
    kUnusedB = 33,
    kLogValue = 25,          // a logarithmic value without a control
    kLinearValue = 26,       // a linear value without a control
    kTwoImageButton = 28,    // a button of two images
    kFilmStrip = 29,         // a picture of max + 1 images showing the value
    kNoteDisplay = 30,       // a text label (the note of the pad struck last)
    kPad = 31,               // a pad: strikes its note and selects its zones
    kAbout = 34,             // the About button, which shows the splash picture
    kIntegerField = 35,      // a field of whole numbers, dragged or typed
    kAltModeButton = 36,     // a button of two images in its alternate mode
    kLinearIndicator = 39,   // a linear value without a control, refreshed as kShownKnob
    kAnimation = 46,         // an animation of max images
    kHorizontalSwitchB = 50, // builds as kHorizontalSwitch; moving it only tells the host
    // Three kinds of other tables that build alike, a vertical switch of
    // images image height tall; nothing else sets them apart.
    kVerticalStripA = 52,
    kVerticalStripB = 53,
    kVerticalStripC = 59,
    kTextLabel = 57,         // a text label
    kBrowser = 60,           // the sample browser's area
    kEnvelopeAttack = 63,    // the envelope's attack field, dragged or typed, and its handle
    kEnvelopeField = 64,     // a field of the envelope with no handle on the graph
    kEnvelopeDecay = 65,     // the decay field and its handle
    kEnvelopeSustain = 66,   // the sustain field and its handle
    kEnvelopeRelease = 67,   // the release field and its handle
    // Three kinds of other tables that build alike, a button that springs
    // back when let go; nothing else sets them apart.
    kKickButtonA = 68,
    kKickButtonB = 69,
    kKickButtonC = 70,
    kModWheel = 74,          // a switch that sends the modulation wheel (controller 1)
    kPitchBend = 75,         // a switch that sends pitch bend
    kPreview = 76,           // the browser's preview on/off button
};

// The control the window builds; it also sets the rectangle's shape.
enum class Builds
{
    kNothing,
    kKnob,              // a fine/coarse knob, with a value box when the record shows one
    kHorizontalSwitch,  // a horizontal switch of max positions
    kVerticalSwitch,    // a vertical switch of max positions
    kMeter,             // a level meter
    kHorizontalStrip,   // a horizontal switch of images image height tall
    kVerticalStrip,     // a vertical switch of images image height tall, reversed
    kEnvelope,          // the envelope editor and its handles
    kButton,            // a button of max + 1 images
    kMenu,              // an option menu with its label
    kTwoImageButton,    // a button of two images
    kFilmStrip,         // a picture of max + 1 images
    kLabel,             // a text label (no control)
    kPad,               // a pad view with its name label
    kSplash,            // the About button and its splash picture
    kIntegerField,      // a field of whole numbers
    kAltModeButton,     // a button of two images in its alternate mode
    kAnimation,         // an animation of max images
    kBrowser,           // the sample browser
    kValueField,        // an envelope value field
    kKickButton,        // a button that springs back
};

// How a value maps between the host's 0..1 and the record's min .. max when
// the host reads it.
enum class Scaling
{
    kNone,    // not scaled
    kLog,     // logarithmically
    kLinear,  // linearly (tempo-sync steps for the LFO rate)
    kMenu,    // an entry of max + 1 (tempo-sync steps for the LFO sync menus)
};

// What a value from the host does to the record.
enum class HostTakes
{
    kNothing,  // the record keeps its values
    kLogKnob,  // the logarithmic value, the change as the offset amount
    kLinear,   // the linear value
    kSteps,    // the linear value, a tempo-sync step for the LFO rate
    kButton,   // off below 0.5, on from it
    kMenu,     // the entry the value picks
    kField,    // the linear value, shown in the value field
};

// What a refresh from the engine shows.
enum class Shows
{
    kNothing,
    kValueBox,    // the control at the scaled value, the value box at the engine value
    kShownValue,  // as kValueBox, a tempo-sync step for the LFO rate
    kButton,      // the button at the value
    kMenu,        // the entry of the value
    kField,       // the value field at the engine value, its handle at the scaled one
    kPreview,     // whether the preview plays
};

// What moving the control in the window does.
enum class Acts
{
    kTellsHost,   // the host hears of the control's value
    kLogKnob,     // a logarithmic knob or a value typed into its box
    kLinearKnob,  // a linear knob or a value typed into its box
    kBankSwitch,  // shows another pad bank
    kSyncSwitch,  // a tempo-sync step for the LFO rate
    kButton,      // the button's action (files, Next, Up, effect slots)
    kMenu,        // the menu's entry
    kPad,         // strikes the pad and selects its zones
    kField,       // the value field's value, the envelope's handle with it
    kController,  // a MIDI message to the instrument (Sends)
    kPreview,     // switches the browser's preview
    kBrowser,     // the browser's selected row
};

// A MIDI message the control sends instead of writing the engine.
enum class Sends
{
    kNothing,
    kModWheel,   // controller 1
    kPitchBend,  // pitch bend
};

struct KindTraits
{
    ControlKind kind;
    Builds builds;
    Scaling scaling;
    HostTakes host;
    Shows shows;
    Acts acts;
    Sends sends = Sends::kNothing;
};

namespace kindrows {
using K = ControlKind;
using B = Builds;
using S = Scaling;
using H = HostTakes;
using W = Shows;
using A = Acts;
using M = Sends;
inline constexpr KindTraits kRows[] = {
    // kind                  builds                 scaling     host takes    shows            acts             sends
    {K::kLogKnob,            B::kKnob,              S::kLog,    H::kLogKnob,  W::kValueBox,    A::kLogKnob},
    {K::kKnob,               B::kKnob,              S::kLinear, H::kLinear,   W::kValueBox,    A::kLinearKnob},
    {K::kShownKnob,          B::kKnob,              S::kLinear, H::kNothing,  W::kShownValue,  A::kTellsHost},
    {K::kHorizontalSwitch,   B::kHorizontalSwitch,  S::kNone,   H::kNothing,  W::kNothing,     A::kBankSwitch},
    {K::kVerticalSwitch,     B::kVerticalSwitch,    S::kNone,   H::kNothing,  W::kNothing,     A::kBankSwitch},
    {K::kMeterLeft,          B::kMeter,             S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kMeterRight,         B::kMeter,             S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kNothing,            B::kNothing,           S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kHorizontalStrip,    B::kHorizontalStrip,   S::kLinear, H::kSteps,    W::kShownValue,  A::kTellsHost},
    {K::kSyncSwitch,         B::kVerticalStrip,     S::kLinear, H::kSteps,    W::kShownValue,  A::kSyncSwitch},
    {K::kEnvelope,           B::kEnvelope,          S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kButton,             B::kButton,            S::kNone,   H::kButton,   W::kButton,      A::kButton},
    {K::kMenu,               B::kMenu,              S::kMenu,   H::kMenu,     W::kMenu,        A::kMenu},
    {K::kEffectSwitch,       B::kButton,            S::kNone,   H::kButton,   W::kButton,      A::kButton},
    {K::kUnusedA,            B::kNothing,           S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    // A logarithmic value takes the host's value linearly.
    {K::kLogValue,           B::kNothing,           S::kLog,    H::kLinear,   W::kValueBox,    A::kLogKnob},
    {K::kLinearValue,        B::kNothing,           S::kLinear, H::kLinear,   W::kValueBox,    A::kLinearKnob},
    {K::kTwoImageButton,     B::kTwoImageButton,    S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kFilmStrip,          B::kFilmStrip,         S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kNoteDisplay,        B::kLabel,             S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kPad,                B::kPad,               S::kNone,   H::kNothing,  W::kNothing,     A::kPad},
    {K::kUnusedB,            B::kNothing,           S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kAbout,              B::kSplash,            S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kIntegerField,       B::kIntegerField,      S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kAltModeButton,      B::kAltModeButton,     S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kLinearIndicator,    B::kNothing,           S::kLinear, H::kNothing,  W::kShownValue,  A::kTellsHost},
    {K::kAnimation,          B::kAnimation,         S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kHorizontalSwitchB,  B::kHorizontalSwitch,  S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kVerticalStripA,     B::kVerticalStrip,     S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kVerticalStripB,     B::kVerticalStrip,     S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kTextLabel,          B::kLabel,             S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kVerticalStripC,     B::kVerticalStrip,     S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kBrowser,            B::kBrowser,           S::kNone,   H::kNothing,  W::kNothing,     A::kBrowser},
    {K::kEnvelopeAttack,     B::kValueField,        S::kLinear, H::kField,    W::kField,       A::kField},
    {K::kEnvelopeField,      B::kValueField,        S::kLinear, H::kField,    W::kField,       A::kField},
    {K::kEnvelopeDecay,      B::kValueField,        S::kLinear, H::kField,    W::kField,       A::kField},
    {K::kEnvelopeSustain,    B::kValueField,        S::kLinear, H::kField,    W::kField,       A::kField},
    {K::kEnvelopeRelease,    B::kValueField,        S::kLinear, H::kField,    W::kField,       A::kField},
    {K::kKickButtonA,        B::kKickButton,        S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kKickButtonB,        B::kKickButton,        S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kKickButtonC,        B::kKickButton,        S::kNone,   H::kNothing,  W::kNothing,     A::kTellsHost},
    {K::kModWheel,           B::kVerticalStrip,     S::kLinear, H::kSteps,    W::kShownValue,  A::kController,  M::kModWheel},
    {K::kPitchBend,          B::kVerticalStrip,     S::kLinear, H::kSteps,    W::kShownValue,  A::kController,  M::kPitchBend},
    {K::kPreview,            B::kButton,            S::kNone,   H::kNothing,  W::kPreview,     A::kPreview},
};
} // namespace kindrows

inline constexpr std::span<const KindTraits> kKindTraits = kindrows::kRows;

// Each kind has one row.
constexpr bool eachKindOnce()
{
    for (std::size_t i = 0; i < kKindTraits.size(); ++i)
        for (std::size_t j = i + 1; j < kKindTraits.size(); ++j)
            if (kKindTraits[i].kind == kKindTraits[j].kind)
                return false;
    return true;
}
static_assert(eachKindOnce());

// The row of a kind; a value that names no kind builds and takes nothing.
inline constexpr KindTraits kNoTraits{ControlKind::kNothing, Builds::kNothing, Scaling::kNone,
                                      HostTakes::kNothing,   Shows::kNothing,  Acts::kTellsHost};
constexpr const KindTraits& traitsOf(ControlKind kind)
{
    for (const KindTraits& row : kKindTraits)
        if (row.kind == kind)
            return row;
    return kNoTraits;
}

// The envelope's value fields.
constexpr bool isEnvelopeField(ControlKind kind)
{
    return traitsOf(kind).builds == Builds::kValueField;
}

} // namespace kiveditor
