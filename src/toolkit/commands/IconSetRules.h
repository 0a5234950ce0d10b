// The rules of the icon sets that need no images: which width of a set
// answers a request, which image of a strip goes to which command id, and
// where SetIcon puts an image.
#pragma once

#include <vector>

#include "framework/FrameworkTypes.h"

// The width of widths that answers a request: 0 the smallest, 1 the
// largest, any other the exact width, or with nearest the one at the
// smallest distance (the first of two at the same distance). -1: none.
int WtpChooseIconWidth(const std::vector<int>& widths, int width, bool nearest);

struct WtpStripIcon {
    UINT id;
    int part;
};

// Deals the images of a strip (image list or alpha strip of parts images)
// to count command ids: ids may be null (the index is the id). When the
// count differs from parts, a 0 id is skipped without using an image;
// parts run out after the last one.
std::vector<WtpStripIcon> WtpDealStripIds(const UINT* ids, int count, int parts);

// The strip's icon size and image count from what was given: both sizes 0
// with a count divide the strip's width; count 0 with a width counts the
// icons that fit. False for a width of 0.
bool WtpResolveStrip(int stripWidth, int stripHeight, int& count, int& width, int& height);

// Where SetIcon puts an image: refused (FALSE), into the id's set (also
// when the state stores nothing), or into a new set for the id.
enum WtpSetIconTarget : int { wtpSetIconRefused, wtpSetIconExistingSet, wtpSetIconNewSet };

// The image's extent fills a width and height of 0 x 0; an empty image or
// one of extent 0 x 0 is refused, as is a state other than normal for an
// id without a set.
WtpSetIconTarget WtpSetIconTargetOf(bool imageEmpty, int extentWidth, int extentHeight, int& width, int& height,
                                   bool setExists, int state);
