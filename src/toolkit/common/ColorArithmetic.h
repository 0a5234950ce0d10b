// The colour arithmetic of the toolkit's palette: weighted blending, and
// distances in a colour space whose axes weigh red, green and blue 3 : 6 : 1
// (lengths 195, 390 and 65), where a derived shade is checked for enough
// contrast against its background and moved when it has too little.
//
// The float steps are part of the palette's look: every derived colour of
// every theme comes out of them, so they are computed in single precision
// exactly in the documented order.
#pragma once

#include "toolkit/common/PaintManagerColor.h"

// Static members, so that the palette and the colour manager answer them
// under their own names (CWtpColorManager::BlendColors).
class CWtpColorArithmetic {
public:
    // Per channel (weight x first + (d - weight) x second + d/2) / d, d = 100
    // below weight 100 (a percentage of first) and 1000 from 100 on (tenths of
    // a percent: 100 is 10 %, 165 is 16.5 %).
    static COLORREF BlendColors(COLORREF first, COLORREF second, int weight);

    static float ColorDistanceSquared(COLORREF a, COLORREF b);
    // ColorDistance(c, 0) is the brightness of c; white has about 440.9.
    static float ColorDistance(COLORREF a, COLORREF b);
    // (2 - min(brightness, 220) / 220) x distance: a required distance doubles
    // against black and stays as it is against bright colours.
    static float ScaleContrast(int brightness, int distance);
    // Whether colour is strictly farther from reference than distance (scaled
    // for the reference's brightness when scale is set).
    static bool HasContrast(COLORREF reference, COLORREF colour, bool scale, float distance);
    // Moves colour along its line through black (or, mirrored, white) until it
    // is the scaled distance away from reference.
    static COLORREF PushColorAway(COLORREF reference, COLORREF colour, float distance);
    // Moves colour straight toward reference until it is the scaled distance
    // away; only for colours farther away than that.
    static COLORREF PullColorToward(COLORREF reference, COLORREF colour, float distance);
};
