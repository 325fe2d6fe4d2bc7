// Colours: four bytes, red in the lowest.
#pragma once

namespace KIVGUI {

// A plain colour value, opaque black unless set. Members are filled by position in MakeCColor and
// the constants below, so their order must stay. Equality covers alpha too: kRedCColor and
// kCustomRedCColor2 differ only there.
struct CColor
{
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
    unsigned char alpha = 255;

    constexpr bool operator==(const CColor&) const = default;
};

constexpr CColor MakeCColor(unsigned char r, unsigned char g, unsigned char b,
                            unsigned char a = 255)
{
    return CColor{r, g, b, a};
}

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kYellowCColor{255, 255, 0, 255};
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};
inline constexpr CColor kCyanCColor{0, 255, 255, 255};
inline constexpr CColor kCustomGreyCColor{127, 127, 127, 255};
inline constexpr CColor kCustomRedCColor{255, 0, 0, 255};
// Red at 110 of 255, about 43 percent opaque.
inline constexpr CColor kCustomRedCColor2{255, 0, 0, 110};

} // namespace KIVGUI
