/*
 * Decisions about icon sets that involve only numbers: which stored width answers a request, which
 * strip image goes to which id, how a strip's size and count are completed, and where SetIcon puts
 * an image. The image manager calls each of these before touching any bitmap; the functions that
 * take references fill missing sizes and counts through them.
 */
#include "toolkit/commands/IconSetRules.h"

#include <algorithm>
#include <cstdlib>

int WtpChooseIconWidth(const std::vector<int>& widths, int width, bool nearest)
{
    if (widths.empty())
        return -1;
    // Requests of 0 and 1 are reserved for smallest and largest, so a stored width of 1 cannot be
    // asked for exactly.
    if (width == 0)
        return *std::min_element(widths.begin(), widths.end());
    if (width == 1)
        return *std::max_element(widths.begin(), widths.end());
    if (std::find(widths.begin(), widths.end(), width) != widths.end())
        return width;
    if (!nearest)
        return -1;
    // min_element keeps the first of equal distances, so for widths {16, 24, 32} in that order a
    // request of 20 gets 16. The distances are computed in long long.
    return *std::min_element(widths.begin(), widths.end(), [width](int a, int b) {
        return std::llabs(static_cast<long long>(a) - width) < std::llabs(static_cast<long long>(b) - width);
    });
}

std::vector<WtpStripIcon> WtpDealStripIds(const UINT* ids, int count, int parts)
{
    std::vector<WtpStripIcon> dealt;
    // When there are exactly as many ids as images, a 0 id is dealt an image like any other.
    const bool idsMatchImages = count == parts;
    int part = 0;
    for (int i = 0; i < count && part < parts; ++i) {
        if (ids && !idsMatchImages && ids[i] == 0)
            continue;
        // For ids {5, 0, 7} and two parts, 5 gets part 0, the 0 is skipped, and 7 gets part 1.
        dealt.push_back({ids ? ids[i] : static_cast<UINT>(i), part++});
    }
    return dealt;
}

bool WtpResolveStrip(int stripWidth, int stripHeight, int& count, int& width, int& height)
{
    if (width == 0 && height == 0 && count > 0) {
        // A strip 160 wide and 16 high with a count of 10 gives 16 x 16 icons.
        width = stripWidth / count;
        height = stripHeight;
    }
    // A width of 16 on the same strip gives a count of 10; a count given along with a width is
    // left alone.
    if (count == 0 && width > 0)
        count = stripWidth / width;
    return width != 0;
}

WtpSetIconTarget WtpSetIconTargetOf(bool imageEmpty, int extentWidth, int extentHeight, int& width, int& height,
                                   bool setExists, int state)
{
    if (imageEmpty || (extentWidth == 0 && extentHeight == 0))
        return wtpSetIconRefused;
    // Only when both sizes are 0 are they taken from the image; a single 0 stays as given.
    if (width == 0 && height == 0) {
        width = extentWidth;
        height = extentHeight;
    }
    if (setExists)
        return wtpSetIconExistingSet;
    // Only the normal state (0) may create a set; any other state for an unknown id is refused.
    return state == 0 ? wtpSetIconNewSet : wtpSetIconRefused;
}
