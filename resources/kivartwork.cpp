// kivartwork: draws the editor's bitmaps (resources/ArtworkTable.h) as PNG
// files into a folder, normally the bundle's Contents/Resources/.
//
//   kivartwork OUTDIR
//
// Everything is drawn with cairo; text in DejaVu Sans through fontconfig
// with fixed font options (grey antialiasing, no hinting), and the panel's
// grain from a fixed seed, so every run writes the same pixels.
//
// The look: a dark anodised panel, one accent colour (amber orange), light
// legends printed on the panel (the controls carry no labels of their own),
// grey rubber pads that light up when struck, knobs with a pointer and a
// value arc.
#include "resources/ArtworkTable.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

using kivart::ArtworkImage;

struct Rgb
{
    double r, g, b;
};

constexpr Rgb rgb(int hex)
{
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

// The palette.
constexpr Rgb kAccent = rgb(kivart::kAccentRgb);
constexpr Rgb kAccentHot = rgb(0xFFB15E);
constexpr Rgb kAccentDeep = rgb(0xC9530A);
constexpr Rgb kPanelTop = rgb(0x26282C);
constexpr Rgb kPanelBottom = rgb(0x18191C);
constexpr Rgb kPlate = rgb(0x202226);
constexpr Rgb kPlateEdgeLight = rgb(0x3A3D43);
constexpr Rgb kPlateEdgeDark = rgb(0x0B0C0D);
constexpr Rgb kWell = rgb(0x0B0C0E);
constexpr Rgb kLegend = rgb(0xC8CBD1);
constexpr Rgb kLegendDim = rgb(0x7D8189);
constexpr Rgb kRed = rgb(0xE8321E);

constexpr double kPi = 3.14159265358979323846;
// Knob sweep: 270 degrees from lower left, clockwise, to lower right
// (cairo's angles grow clockwise from +x since y points down).
constexpr double kSweepStart = 0.75 * kPi;
constexpr double kSweep = 1.5 * kPi;

void setColor(cairo_t* cr, Rgb c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

void verticalGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

// ---------------------------------------------------------------------------
// Text

enum Align { kLeft, kCentre, kRight };

void useFont(cairo_t* cr, double size, bool bold, bool condensed = true)
{
    cairo_select_font_face(cr, condensed ? "DejaVu Sans Condensed" : "DejaVu Sans",
                           CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Width of text drawn with tracking (extra space between letters).
double textWidth(cairo_t* cr, const char* text, double tracking)
{
    double w = 0;
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i) {
        const char glyph[2] = {text[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, glyph, &e);
        w += e.x_advance + (i + 1 < n ? tracking : 0);
    }
    return w;
}

// Draws text with its baseline at y, aligned on x.
void drawText(cairo_t* cr, const char* text, double x, double y, Align align, Rgb color,
              double tracking = 0.0, double alpha = 1.0)
{
    const double w = textWidth(cr, text, tracking);
    double pen = align == kLeft ? x : align == kCentre ? x - w / 2 : x - w;
    setColor(cr, color, alpha);
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i) {
        const char glyph[2] = {text[i], 0};
        cairo_text_extents_t e;
        cairo_text_extents(cr, glyph, &e);
        cairo_move_to(cr, pen, y);
        cairo_show_text(cr, glyph);
        pen += e.x_advance + tracking;
    }
}

// A legend printed on the panel: small capitals, a little tracking.
void legend(cairo_t* cr, const char* text, double x, double y, Align align = kCentre,
            Rgb color = kLegend, double size = 7.5)
{
    useFont(cr, size, true);
    drawText(cr, text, x, y, align, color, 0.7);
}

// A section title in the accent colour with a rule running to x1.
void sectionTitle(cairo_t* cr, const char* text, double x0, double x1, double y)
{
    useFont(cr, 8.5, true);
    drawText(cr, text, x0, y, kLeft, kAccent, 1.2);
    const double w = textWidth(cr, text, 1.2);
    if (x1 > x0 + w + 8) {
        cairo_set_line_width(cr, 1);
        setColor(cr, kPlateEdgeLight, 0.9);
        cairo_move_to(cr, x0 + w + 6, std::floor(y - 3) + 0.5);
        cairo_line_to(cr, x1, std::floor(y - 3) + 0.5);
        cairo_stroke(cr);
    }
}

// ---------------------------------------------------------------------------
// Panel pieces

// A fixed-seed generator for the panel's grain.
struct Lcg
{
    std::uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    }
};

// A raised plate: rounded, lit from above.
void plate(cairo_t* cr, double x, double y, double w, double h, double r = 5)
{
    // drop shadow
    roundedRect(cr, x + 1, y + 2, w, h, r);
    setColor(cr, rgb(0x000000), 0.45);
    cairo_fill(cr);
    roundedRect(cr, x, y, w, h, r);
    verticalGradient(cr, y, y + h, mix(kPlate, rgb(0xFFFFFF), 0.03), mix(kPlate, rgb(0x000000), 0.12));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setColor(cr, kPlateEdgeDark);
    cairo_stroke(cr);
    // top highlight
    roundedRect(cr, x + 1, y + 1, w - 2, h - 2, r - 1);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(p, 0, kPlateEdgeLight.r, kPlateEdgeLight.g, kPlateEdgeLight.b, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 0.25, kPlateEdgeLight.r, kPlateEdgeLight.g, kPlateEdgeLight.b, 0.0);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_stroke(cr);
}

// A recessed well (displays, the browser, the pad bed): dark, shaded inside.
void well(cairo_t* cr, double x, double y, double w, double h, double r = 3, Rgb fill = kWell)
{
    roundedRect(cr, x, y, w, h, r);
    setColor(cr, fill);
    cairo_fill(cr);
    // inner shadow along the top and left
    cairo_save(cr);
    roundedRect(cr, x, y, w, h, r);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2);
    setColor(cr, rgb(0x000000), 0.6);
    roundedRect(cr, x - 0.5, y - 0.5, w + 0.5, h + 0.5, r);
    cairo_stroke(cr);
    cairo_restore(cr);
    // a lit lower edge
    cairo_set_line_width(cr, 1);
    roundedRect(cr, x - 0.5, y - 0.5, w + 1, h + 1, r + 0.5);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.35, 0.37, 0.40, 0.55);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_stroke(cr);
}

void screw(cairo_t* cr, double cx, double cy, double angle)
{
    cairo_arc(cr, cx, cy + 0.8, 4.2, 0, 2 * kPi);
    setColor(cr, rgb(0x000000), 0.5);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, 4, 0, 2 * kPi);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 1.5, cy - 1.5, 0.5, cx, cy, 4);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.55, 0.57, 0.60);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.22, 0.23, 0.25);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.2);
    setColor(cr, rgb(0x111214));
    cairo_move_to(cr, cx - 2.6 * std::cos(angle), cy - 2.6 * std::sin(angle));
    cairo_line_to(cr, cx + 2.6 * std::cos(angle), cy + 2.6 * std::sin(angle));
    cairo_stroke(cr);
}

// The small emblem of the maker: a 4 x 4 grid of pads, one lit.
void emblem(cairo_t* cr, double x, double y, double size)
{
    const double cell = size / 4;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            roundedRect(cr, x + col * cell + 0.75, y + row * cell + 0.75, cell - 1.5, cell - 1.5, 1);
            if (row == 3 && col == 0)
                setColor(cr, kAccent);
            else
                setColor(cr, kLegendDim, 0.85);
            cairo_fill(cr);
        }
}

// The product name as on the panel: "THE" small in the accent colour,
// "Kiv" large. Left edge at x, baseline at y.
void logo(cairo_t* cr, double x, double y, double scale)
{
    useFont(cr, 8 * scale, true, false);
    drawText(cr, "THE", x, y - 9 * scale, kLeft, kAccent, 1.0 * scale);
    useFont(cr, 22 * scale, true, false);
    drawText(cr, "Kiv", x + 23 * scale, y, kLeft, rgb(0xF1F2F4), -0.3 * scale);
}

// ---------------------------------------------------------------------------
// The main background, 872 x 484

void drawBackground(cairo_t* cr, int w, int h)
{
    // Anodised panel with a fine horizontal grain.
    cairo_rectangle(cr, 0, 0, w, h);
    verticalGradient(cr, 0, h, kPanelTop, kPanelBottom);
    cairo_fill(cr);
    Lcg rng{0x4B495631u};
    cairo_set_line_width(cr, 1);
    for (int y = 0; y < h; ++y) {
        const double a = 0.012 + 0.02 * rng.next();
        cairo_move_to(cr, 0, y + 0.5);
        cairo_line_to(cr, w, y + 0.5);
        if (rng.next() < 0.5)
            setColor(cr, rgb(0xFFFFFF), a);
        else
            setColor(cr, rgb(0x000000), a * 1.6);
        cairo_stroke(cr);
    }
    // Bevelled outer edge.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    setColor(cr, rgb(0x45484E), 0.8);
    cairo_stroke(cr);
    cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
    setColor(cr, rgb(0x000000), 0.5);
    cairo_stroke(cr);

    screw(cr, 9, 9, 0.6);
    screw(cr, w - 9, 9, 2.1);
    screw(cr, 9, h - 9, 1.2);
    screw(cr, w - 9, h - 9, 0.2);

    // ---- Top bar: maker, name, program display, output meters, file keys.
    emblem(cr, 58, 10, 21);
    // The About key lies over the product name (88, 10)-(173, 30).
    logo(cr, 92, 29, 1.0);
    useFont(cr, 6.5, true);
    drawText(cr, "64-PAD", 166, 20, kLeft, kLegendDim, 0.8);
    drawText(cr, "PERCUSSION SAMPLER", 166, 29, kLeft, kLegendDim, 0.6);

    // Program name display (its label: 532, 5 - 690, 20).
    legend(cr, "PROGRAM", 522, 16, kRight);
    well(cr, 527, 3, 168, 19, 2);
    // Output meters (496, 26)-(706, 41): two rows of 105 LEDs.
    legend(cr, "OUT", 470, 37, kRight);
    well(cr, 492, 24, 218, 19, 2);
    useFont(cr, 6, true);
    drawText(cr, "L", 485, 32, kCentre, kLegendDim);
    drawText(cr, "R", 485, 41, kCentre, kLegendDim);

    // File keys: Up (756, 5), Next (756, 26), Load (793, 5), Save (830, 5).
    legend(cr, "LOAD", 809, 36, kCentre, kLegendDim, 6.5);
    legend(cr, "SAVE", 846, 36, kCentre, kLegendDim, 6.5);
    legend(cr, "PREV", 739, 17, kCentre, kLegendDim, 6);
    legend(cr, "NEXT", 739, 38, kCentre, kLegendDim, 6);

    // ---- Left: the sample browser (23, 85)-(226, 440), preview key (202, 66).
    plate(cr, 12, 52, 224, 406);
    sectionTitle(cr, "SAMPLES", 22, 120, 70);
    legend(cr, "PREVIEW", 197, 79, kRight);
    well(cr, 21, 87 - 4, 207, 359, 3);

    // ---- Centre: the pad bed (241, 58)-(567, 412), bank keys, note display.
    plate(cr, 238, 52, 364, 406);
    well(cr, 241, 58, 326, 354, 3, rgb(0x111214));
    legend(cr, "BANK", 318, 441, kRight);
    // bank switch at (324, 425)-(484, 449)
    legend(cr, "NOTE", 545, 428, kRight);
    well(cr, 549, 414, 52, 20, 2);
    // The column beside the pad bed names it.
    cairo_save(cr);
    cairo_translate(cr, 588, 235);
    cairo_rotate(cr, -kPi / 2);
    legend(cr, "DRUM PADS", 0, 0, kCentre, kLegendDim, 7);
    cairo_restore(cr);

    // ---- Right: the selected pad's sound.
    plate(cr, 604, 52, 262, 406);
    // Amp: Volume (606, 100), Pan (669), Attack (733), Decay (796); knobs 48.
    sectionTitle(cr, "AMP", 611, 760, 70);
    legend(cr, "EXCL", 826, 68, kRight, kLegendDim, 6.5);
    legend(cr, "VOLUME", 630, 157);
    legend(cr, "PAN", 693, 157);
    legend(cr, "ATTACK", 757, 157);
    legend(cr, "DECAY", 820, 157);

    // Filter: Cutoff (607, 188), Q (670, 188), type menu (763, 178) with its
    // name under it (723, 212)-(784, 222), envelope amount (797, 188).
    sectionTitle(cr, "FILTER", 611, 715, 174);
    legend(cr, "TYPE", 758, 190, kRight, kLegendDim, 6.5);
    well(cr, 721, 210, 65, 14, 2);
    legend(cr, "CUTOFF", 631, 245);
    legend(cr, "RESO", 694, 245);
    legend(cr, "ENV AMT", 821, 245);

    // Filter envelope (637, 266)-(810, 295) with four value fields at y 303.
    sectionTitle(cr, "F.ENV", 611, 632, 262);
    well(cr, 635, 264, 177, 33, 2);
    const int fieldX[4] = {640, 687, 734, 785};
    const char* fieldName[4] = {"ATK", "DEC", "SUS", "REL"};
    for (int i = 0; i < 4; ++i) {
        well(cr, fieldX[i] - 2, 301, 29, 16, 2);
        legend(cr, fieldName[i], fieldX[i] + 12.5, 327, kCentre, kLegendDim, 6.5);
    }

    // Pitch: Tune (606, 384), Fine (669), Bend amount (733), Bend speed (796).
    sectionTitle(cr, "PITCH", 611, 860, 368);
    legend(cr, "TUNE", 630, 442);
    legend(cr, "FINE", 693, 442);
    legend(cr, "BEND AMT", 757, 442);
    legend(cr, "BEND SPD", 820, 442);

    // Foot line.
    useFont(cr, 6.5, true);
    drawText(cr, "BRENNICK PROFESSIONAL", 24, 475, kLeft, kLegendDim, 1.0);
    drawText(cr, "VST 2.4 INSTRUMENT", 848, 475, kRight, kLegendDim, 1.0);
}

// ---------------------------------------------------------------------------
// Controls

// One knob frame at value v (0..1), cap light (white knob) or dark (black).
void drawKnob(cairo_t* cr, double size, double v, bool light)
{
    const double c = size / 2;
    const double arcR = size / 2 - 3;
    const double angle = kSweepStart + v * kSweep;

    // value track and arc
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3);
    setColor(cr, rgb(0x08090A), 0.9);
    cairo_arc(cr, c, c, arcR, kSweepStart, kSweepStart + kSweep);
    cairo_stroke(cr);
    if (v > 0) {
        setColor(cr, kAccent);
        cairo_set_line_width(cr, 2.4);
        cairo_arc(cr, c, c, arcR, kSweepStart, angle);
        cairo_stroke(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    // shadow and skirt
    const double skirt = size / 2 - 7.5;
    cairo_arc(cr, c + 0.8, c + 1.8, skirt + 0.5, 0, 2 * kPi);
    setColor(cr, rgb(0x000000), 0.55);
    cairo_fill(cr);
    cairo_arc(cr, c, c, skirt, 0, 2 * kPi);
    verticalGradient(cr, c - skirt, c + skirt, rgb(0x3B3E44), rgb(0x0E0F11));
    cairo_fill(cr);

    // knurled edge: fine radial ticks turning with the knob
    cairo_set_line_width(cr, 0.8);
    for (int i = 0; i < 36; ++i) {
        const double a = angle + i * 2 * kPi / 36;
        cairo_move_to(cr, c + (skirt - 2.2) * std::cos(a), c + (skirt - 2.2) * std::sin(a));
        cairo_line_to(cr, c + (skirt - 0.4) * std::cos(a), c + (skirt - 0.4) * std::sin(a));
    }
    setColor(cr, rgb(0x000000), 0.35);
    cairo_stroke(cr);

    // cap
    const double cap = skirt - 3;
    cairo_arc(cr, c, c, cap, 0, 2 * kPi);
    cairo_pattern_t* p = cairo_pattern_create_radial(c - cap * 0.35, c - cap * 0.45, cap * 0.1, c, c, cap * 1.05);
    if (light) {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.93, 0.94, 0.95);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.62, 0.64, 0.67);
    } else {
        cairo_pattern_add_color_stop_rgb(p, 0, 0.33, 0.34, 0.37);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.10, 0.11, 0.12);
    }
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.8);
    setColor(cr, rgb(0x000000), 0.5);
    cairo_stroke(cr);

    // pointer, from near the centre to the skirt's edge
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.6);
    setColor(cr, light ? rgb(0x15161A) : rgb(0xF4F5F7));
    cairo_move_to(cr, c + 3.5 * std::cos(angle), c + 3.5 * std::sin(angle));
    cairo_line_to(cr, c + (skirt - 1) * std::cos(angle), c + (skirt - 1) * std::sin(angle));
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A pad, 75 x 84: grey rubber face over a dark name strip (the pad's name
// is written at y 69..84 by the pad view, its number in black at the
// face's right, 23 from the right and 40 above the bottom). Struck, the
// face glows in the accent colour.
void drawPad(cairo_t* cr, double w, double h, bool struck)
{
    // name strip
    roundedRect(cr, 2, 68, w - 4, h - 69, 2);
    setColor(cr, rgb(0x0A0B0C));
    cairo_fill(cr);

    // face
    const double fx = 3, fy = 3, fw = w - 6, fh = 62;
    if (struck) {
        // glow around the face
        for (int i = 3; i >= 1; --i) {
            roundedRect(cr, fx - i, fy - i, fw + 2 * i, fh + 2 * i, 6 + i);
            setColor(cr, kAccent, 0.14);
            cairo_fill(cr);
        }
    } else {
        roundedRect(cr, fx, fy + 1.5, fw, fh, 6);
        setColor(cr, rgb(0x000000), 0.6);
        cairo_fill(cr);
    }
    const double press = struck ? 1.0 : 0.0;
    roundedRect(cr, fx + press * 0.5, fy + press, fw - press, fh - press, 6);
    if (struck) {
        cairo_pattern_t* p = cairo_pattern_create_radial(w / 2, fy + fh * 0.45, 4, w / 2, fy + fh * 0.45, fw * 0.75);
        cairo_pattern_add_color_stop_rgb(p, 0, kAccentHot.r, kAccentHot.g, kAccentHot.b);
        cairo_pattern_add_color_stop_rgb(p, 0.6, kAccent.r, kAccent.g, kAccent.b);
        cairo_pattern_add_color_stop_rgb(p, 1, kAccentDeep.r, kAccentDeep.g, kAccentDeep.b);
        cairo_set_source(cr, p);
        cairo_pattern_destroy(p);
    } else {
        verticalGradient(cr, fy, fy + fh, rgb(0x8B8F96), rgb(0x6C7077));
    }
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setColor(cr, rgb(0x000000), 0.7);
    cairo_stroke(cr);
    // rubber texture: a soft inner bevel
    roundedRect(cr, fx + 1.5, fy + 1.5 + press, fw - 3, fh - 3 - press, 5);
    cairo_pattern_t* bevel = cairo_pattern_create_linear(0, fy, 0, fy + fh);
    cairo_pattern_add_color_stop_rgba(bevel, 0, 1, 1, 1, struck ? 0.35 : 0.28);
    cairo_pattern_add_color_stop_rgba(bevel, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(bevel, 1, 0, 0, 0, 0.25);
    cairo_set_source(cr, bevel);
    cairo_pattern_destroy(bevel);
    cairo_stroke(cr);
}

// A square key, 32 wide, with a glyph; pressed keys sit lower and their
// glyph lights.
void keyBody(cairo_t* cr, double w, double h, bool pressed)
{
    roundedRect(cr, 1, 1.5, w - 2, h - 2, 3);
    setColor(cr, rgb(0x000000), 0.55);
    cairo_fill(cr);
    roundedRect(cr, 1, pressed ? 1.5 : 0.5, w - 2, h - 2, 3);
    if (pressed)
        verticalGradient(cr, 0, h, rgb(0x202226), rgb(0x2C2F34));
    else
        verticalGradient(cr, 0, h, rgb(0x474A51), rgb(0x2A2C31));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setColor(cr, rgb(0x060607));
    cairo_stroke(cr);
    if (!pressed) {
        cairo_move_to(cr, 4, 1.5);
        cairo_line_to(cr, w - 4, 1.5);
        setColor(cr, rgb(0xFFFFFF), 0.18);
        cairo_stroke(cr);
    }
}

Rgb glyphColor(bool pressed)
{
    return pressed ? kAccent : kLegend;
}

void triangle(cairo_t* cr, double cx, double cy, double size, bool up)
{
    const double s = up ? -1 : 1;
    cairo_move_to(cr, cx - size, cy - s * size * 0.55);
    cairo_line_to(cr, cx + size, cy - s * size * 0.55);
    cairo_line_to(cr, cx, cy + s * size * 0.65);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void drawBrowseKey(cairo_t* cr, double w, double h, bool pressed, bool up)
{
    keyBody(cr, w, h, pressed);
    setColor(cr, glyphColor(pressed));
    triangle(cr, w / 2, h / 2 + (pressed ? 1 : 0), 4.5, up);
}

// A key's body with its glyph colour set; the glyph's vertical shift.
double keyWithGlyph(cairo_t* cr, double w, double h, bool pressed)
{
    keyBody(cr, w, h, pressed);
    setColor(cr, glyphColor(pressed));
    return pressed ? 1 : 0;
}

// Fills the polygon through the points, moved down by dy.
void fillPolygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, double dy)
{
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y + dy);
        else
            cairo_line_to(cr, x, y + dy);
        first = false;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

void drawInstrumentMenuKey(cairo_t* cr, double w, double h, bool pressed)
{
    const double dy = keyWithGlyph(cr, w, h, pressed);
    // an open folder: its tab and back, then its front
    fillPolygon(cr, {{9, 6}, {14, 6}, {15.5, 7.5}, {23, 7.5}, {23, 9.5}, {9, 9.5}}, dy);
    fillPolygon(cr, {{8, 10.5}, {24, 10.5}, {22.5, 15}, {9.5, 15}}, dy);
}

void drawSaveKey(cairo_t* cr, double w, double h, bool pressed)
{
    const double dy = keyWithGlyph(cr, w, h, pressed);
    // a disk: body with a shutter and a label
    roundedRect(cr, 10, 4.5 + dy, 12, 11, 1.2);
    cairo_fill(cr);
    setColor(cr, pressed ? rgb(0x202226) : rgb(0x33363B));
    cairo_rectangle(cr, 12.5, 4.5 + dy, 7, 3.5);
    cairo_fill(cr);
    cairo_rectangle(cr, 12, 10.5 + dy, 8, 4);
    cairo_fill(cr);
}

void drawPreviewKey(cairo_t* cr, double w, double h, bool on)
{
    const double dy = keyWithGlyph(cr, w, h, on);
    // a speaker with sound waves
    fillPolygon(cr, {{9, 7}, {12, 7}, {16, 4}, {16, 14}, {12, 11}, {9, 11}}, dy);
    cairo_set_line_width(cr, 1.3);
    cairo_arc(cr, 16, 9 + dy, 3.5, -0.9, 0.9);
    cairo_stroke(cr);
    cairo_arc(cr, 16, 9 + dy, 6.5, -0.9, 0.9);
    cairo_stroke(cr);
}

// The exclusive-zone key: a key with an LED, dark when off, lit when on.
void drawOnOffKey(cairo_t* cr, double w, double h, bool on)
{
    keyBody(cr, w, h, on);
    const double cx = w / 2, cy = h / 2 + (on ? 1 : 0) - 0.5;
    if (on) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 1, cx, cy, 8);
        cairo_pattern_add_color_stop_rgba(glow, 0, kAccent.r, kAccent.g, kAccent.b, 0.7);
        cairo_pattern_add_color_stop_rgba(glow, 1, kAccent.r, kAccent.g, kAccent.b, 0.0);
        cairo_set_source(cr, glow);
        cairo_pattern_destroy(glow);
        cairo_arc(cr, cx, cy, 8, 0, 2 * kPi);
        cairo_fill(cr);
    }
    roundedRect(cr, cx - 6, cy - 2, 12, 4, 2);
    setColor(cr, on ? kAccentHot : rgb(0x3A2A1E));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.8);
    setColor(cr, rgb(0x000000), 0.8);
    cairo_stroke(cr);
}

// The filter-type menu key: a small key with a down arrow.
void drawMenuKey(cairo_t* cr, double w, double h, bool pressed)
{
    keyBody(cr, w, h, pressed);
    setColor(cr, glyphColor(pressed));
    triangle(cr, w / 2, h / 2 + (pressed ? 1 : 0), 3.5, false);
}

// The pad-bank switch: four keys in a row, frame k with key k lit.
void drawBankSwitch(cairo_t* cr, double w, double h, int selected)
{
    const char* names[4] = {"1-16", "17-32", "33-48", "49-64"};
    const double kw = w / 4;
    for (int k = 0; k < 4; ++k) {
        const bool on = k == selected;
        cairo_save(cr);
        cairo_translate(cr, k * kw + 1, 0);
        keyBody(cr, kw - 2, h, on);
        // LED strip along the key's top
        roundedRect(cr, 7, 4 + (on ? 1 : 0), kw - 16, 3, 1.5);
        setColor(cr, on ? kAccent : rgb(0x3A2A1E));
        cairo_fill(cr);
        useFont(cr, 7.5, true);
        drawText(cr, names[k], (kw - 2) / 2, 17 + (on ? 1 : 0), kCentre, on ? rgb(0xF1F2F4) : kLegendDim, 0.3);
        cairo_restore(cr);
    }
}

// A level meter: one LED of 1 pixel and a gap of 1 per step; lit in the
// accent colour, the last steps (near full scale) in red.
void drawMeter(cairo_t* cr, double w, double h, bool lit)
{
    cairo_rectangle(cr, 0, 0, w, h);
    setColor(cr, rgb(0x050506));
    cairo_fill(cr);
    const int leds = int(w / 2);
    for (int i = 0; i < leds; ++i) {
        const bool hot = i >= leds - 10;
        Rgb c = hot ? kRed : (i >= leds - 30 ? kAccentHot : kAccent);
        if (!lit)
            c = mix(c, rgb(0x000000), 0.78);
        cairo_rectangle(cr, i * 2, 1, 1, h - 2);
        setColor(cr, c);
        cairo_fill(cr);
    }
}

void drawEnvelopeBackground(cairo_t* cr, double w, double h)
{
    cairo_rectangle(cr, 0, 0, w, h);
    verticalGradient(cr, 0, h, rgb(0x101315), rgb(0x0A0C0D));
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    setColor(cr, rgb(0x1E2326));
    for (double x = 10.5; x < w; x += 10) {
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, h);
    }
    for (double y = 4.5; y < h; y += 8) {
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, w, y);
    }
    cairo_stroke(cr);
    setColor(cr, rgb(0x2C3337));
    cairo_move_to(cr, 0, h - 1.5);
    cairo_line_to(cr, w, h - 1.5);
    cairo_stroke(cr);
}

void drawValueBox(cairo_t* cr, double w, double h)
{
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 2);
    setColor(cr, kWell);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setColor(cr, rgb(0x3A3D43));
    cairo_stroke(cr);
}

// A browser file icon: a small waveform.
void drawWave(cairo_t* cr, double w, double h)
{
    cairo_set_line_width(cr, 1.2);
    setColor(cr, kLegend);
    const double heights[6] = {2, 4.5, 3, 5, 2.5, 1.5};
    for (int i = 0; i < 6; ++i) {
        const double x = 1.5 + i * 1.8;
        cairo_move_to(cr, x, h / 2 - heights[i]);
        cairo_line_to(cr, x, h / 2 + heights[i]);
    }
    (void)w;
    cairo_stroke(cr);
}

// A browser folder icon: a box with "+" (closed) or "-" (open).
void drawPlusMinus(cairo_t* cr, double w, double h, bool open)
{
    roundedRect(cr, 1.5, 1.5, w - 3, h - 3, 2);
    setColor(cr, rgb(0x2A2C31));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    setColor(cr, kLegendDim);
    cairo_stroke(cr);
    setColor(cr, open ? kAccent : kLegend);
    cairo_rectangle(cr, 3.5, h / 2 - 0.5, w - 7, 1.5);
    cairo_fill(cr);
    if (!open) {
        cairo_rectangle(cr, w / 2 - 0.75, 3.5, 1.5, h - 7);
        cairo_fill(cr);
    }
}

void drawAbout(cairo_t* cr, double w, double h)
{
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 8);
    verticalGradient(cr, 0, h, rgb(0x2A2C31), rgb(0x16171A));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    setColor(cr, kAccent);
    cairo_stroke(cr);
    emblem(cr, 40, 40, 44);
    logo(cr, 100, 82, 2.0);
    useFont(cr, 10, true);
    drawText(cr, "64-PAD PERCUSSION SAMPLER", 102, 104, kLeft, kLegend, 1.6);
    cairo_set_line_width(cr, 1);
    setColor(cr, kPlateEdgeLight);
    cairo_move_to(cr, 40, 130.5);
    cairo_line_to(cr, w - 40, 130.5);
    cairo_stroke(cr);
    useFont(cr, 11, false, false);
    const char* lines[] = {
        "Sample zones streamed from disk and tuned resonators,",
        "played from 64 pads in four banks.",
        "A VST 2.4 instrument with a chain of four effects.",
    };
    for (int i = 0; i < 3; ++i)
        drawText(cr, lines[i], 40, 158 + i * 18, kLeft, kLegend);
    useFont(cr, 9, true);
    drawText(cr, "BRENNICK PROFESSIONAL", 40, h - 40, kLeft, kLegendDim, 1.2);
    useFont(cr, 9, false);
    drawText(cr, "Click to close", w - 40, h - 40, kRight, kLegendDim);
}

// ---------------------------------------------------------------------------

using FrameDrawer = void (*)(cairo_t*, const ArtworkImage&, int frame, double w, double h);

struct Maker
{
    const char* name;
    FrameDrawer draw;
};

const Maker kMakers[] = {
    {"Kiv_pad", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawPad(cr, w, h, f == 1); }},
    {"Kiv_vumeteron", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawMeter(cr, w, h, true); }},
    {"Kiv_vumeteroff", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawMeter(cr, w, h, false); }},
    {"Kiv_instrument_save", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawSaveKey(cr, w, h, f == 1); }},
    {"Kiv_bank_switch", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawBankSwitch(cr, w, h, f); }},
    {"Kiv_null", [](cairo_t*, const ArtworkImage&, int, double, double) {}},
    {"Kiv_browse_down", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawBrowseKey(cr, w, h, f == 1, false); }},
    {"Kiv_browse_up", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawBrowseKey(cr, w, h, f == 1, true); }},
    {"Kiv_value_box", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawValueBox(cr, w, h); }},
    {"Kiv_btn_preview", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawPreviewKey(cr, w, h, f == 1); }},
    {"Kiv_wave", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawWave(cr, w, h); }},
    {"Kiv_envelope_bk", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawEnvelopeBackground(cr, w, h); }},
    {"Kiv_knob_black", [](cairo_t* cr, const ArtworkImage& a, int f, double w, double) { drawKnob(cr, w, double(f) / (a.frames - 1), false); }},
    {"Kiv_knob_white", [](cairo_t* cr, const ArtworkImage& a, int f, double w, double) { drawKnob(cr, w, double(f) / (a.frames - 1), true); }},
    {"Kiv_btn_plus_minus", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawPlusMinus(cr, w, h, f == 1); }},
    {"Kiv_view_main_background", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawBackground(cr, int(w), int(h)); }},
    {"Kiv_instrument_menu", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawInstrumentMenuKey(cr, w, h, f == 1); }},
    {"Kiv_about", [](cairo_t* cr, const ArtworkImage&, int, double w, double h) { drawAbout(cr, w, h); }},
    {"Kiv_btn_on_off_orange", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawOnOffKey(cr, w, h, f == 1); }},
    {"Kiv_mn_down", [](cairo_t* cr, const ArtworkImage&, int f, double w, double h) { drawMenuKey(cr, w, h, f == 1); }},
};

bool drawImage(const ArtworkImage& image, const std::string& folder)
{
    const Maker* maker = nullptr;
    for (const Maker& m : kMakers)
        if (std::strcmp(m.name, image.name) == 0)
            maker = &m;
    if (!maker) {
        std::fprintf(stderr, "kivartwork: nothing draws %s\n", image.name);
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    const double frameHeight = double(image.height) / image.frames;
    for (int f = 0; f < image.frames; ++f) {
        cairo_save(cr);
        cairo_rectangle(cr, 0, f * frameHeight, image.width, frameHeight);
        cairo_clip(cr);
        cairo_translate(cr, 0, f * frameHeight);
        maker->draw(cr, image, f, image.width, frameHeight);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    const std::string path = folder + "/" + image.name + ".png";
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "kivartwork: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    return true;
}

} // namespace

// Whether fontconfig gives the font file itself for a pattern, not a
// stand-in that would draw other pixels.
bool fontFound(const char* pattern, const char* file)
{
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!p)
        return false;
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, p, &result);
    FcPatternDestroy(p);
    bool found = false;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
        const std::string s(reinterpret_cast<const char*>(path));
        found = s.size() >= std::strlen(file) && s.compare(s.size() - std::strlen(file), std::string::npos, file) == 0;
    }
    if (match)
        FcPatternDestroy(match);
    return found;
}

// The fonts the artwork is drawn with.
bool fontsPresent()
{
    const char* fonts[][2] = {
        {"DejaVu Sans:style=Book", "DejaVuSans.ttf"},
        {"DejaVu Sans:style=Bold", "DejaVuSans-Bold.ttf"},
        {"DejaVu Sans Condensed:style=Condensed", "DejaVuSansCondensed.ttf"},
        {"DejaVu Sans Condensed:style=Condensed Bold", "DejaVuSansCondensed-Bold.ttf"},
    };
    bool ok = true;
    for (const auto& font : fonts)
        if (!fontFound(font[0], font[1])) {
            std::fprintf(stderr, "kivartwork: the font %s is missing (Debian: fonts-dejavu-core, fonts-dejavu-extra)\n",
                         font[1]);
            ok = false;
        }
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kivartwork OUTDIR\n");
        return 2;
    }
    if (!fontsPresent()) {
        FcFini();
        return 1;
    }
    bool ok = true;
    for (const ArtworkImage& image : kivart::kArtwork)
        ok = drawImage(image, argv[1]) && ok;
    // Release the libraries' caches, so that a leak checker sees nothing.
    cairo_debug_reset_static_data();
    FcFini();
    return ok ? 0 : 1;
}
