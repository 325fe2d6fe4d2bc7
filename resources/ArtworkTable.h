// The editor's bitmaps: every "Kiv_" image the window draws, with the
// resource ids that name it, its size and the number of images stacked
// top to bottom in it (film strips: knobs, switches, buttons, pads).
//
// The artwork maker draws exactly these files at build time into the
// bundle's Contents/Resources/ as PNG; the tests read the same table to check
// what it drew. The sizes fit the editor's control table: the window is the
// background's size, a pad is 75 x 84 per state, the level meters have one
// 2-pixel LED per step of their 105, and a knob is a square per frame.
#pragma once

#include <array>

namespace kivart {

struct ArtworkImage
{
    const char* name;  // file name without ".png"
    int ids[2];        // resource ids; 0 = no second id
    int width;
    int height;        // of the whole strip
    int frames;        // images stacked in the strip; height / frames each
};

inline constexpr int kKnobSize = 48;
inline constexpr int kKnobFrames = 101;  // 0, 1 %, ..., 100 % of the 270 degree sweep
inline constexpr int kMeterLeds = 105;
// The panel's one accent colour (0xRRGGBB); the editor draws what it paints
// itself (the envelope's curve) in it too.
inline constexpr unsigned kAccentRgb = 0xFF7A1A;

inline constexpr std::array<ArtworkImage, 20> kArtwork = {{
    {"Kiv_pad", {128, 135}, 75, 168, 2},
    {"Kiv_vumeteron", {129, 0}, 2 * kMeterLeds, 7, 1},
    {"Kiv_instrument_save", {130, 0}, 32, 40, 2},
    {"Kiv_bank_switch", {131, 0}, 160, 96, 4},
    {"Kiv_null", {132, 0}, 8, 8, 1},
    {"Kiv_browse_down", {133, 0}, 32, 36, 2},
    {"Kiv_value_box", {134, 0}, 50, 18, 1},
    {"Kiv_btn_preview", {136, 148}, 32, 36, 2},
    {"Kiv_wave", {137, 0}, 12, 12, 1},
    {"Kiv_vumeteroff", {138, 0}, 2 * kMeterLeds, 7, 1},
    {"Kiv_envelope_bk", {139, 0}, 173, 29, 1},
    {"Kiv_knob_black", {140, 0}, kKnobSize, kKnobSize * kKnobFrames, kKnobFrames},
    {"Kiv_btn_plus_minus", {141, 0}, 12, 24, 2},
    {"Kiv_view_main_background", {142, 0}, 872, 484, 1},
    {"Kiv_instrument_menu", {143, 0}, 32, 40, 2},
    {"Kiv_about", {144, 0}, 472, 320, 1},
    {"Kiv_btn_on_off_orange", {145, 0}, 32, 32, 2},
    {"Kiv_browse_up", {146, 0}, 32, 36, 2},
    {"Kiv_knob_white", {147, 0}, kKnobSize, kKnobSize * kKnobFrames, kKnobFrames},
    {"Kiv_mn_down", {149, 0}, 30, 32, 2},
}};

// The entry that serves a resource id; null when none does.
constexpr const ArtworkImage* findArtwork(int id)
{
    for (const ArtworkImage& image : kArtwork)
        if (image.ids[0] == id || image.ids[1] == id)
            return &image;
    return nullptr;
}

} // namespace kivart
