/*
 * Rounded a * b / c in 64-bit arithmetic, with -1 reported for a zero divisor or a 32-bit
 * overflow.
 */
#include "toolkit/skin/SkinValues.h"

#include <cstdlib>
#include <limits>

int WtpMulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    int64_t product = static_cast<int64_t>(a) * b;
    int64_t divisor = c;
    // Moving the divisor's sign onto the product keeps the half-adjust correct. For example, 7 / 2
    // is (7 + 1) / 2 = 4, and -7 / 2 is (-7 - 1) / 2 = -4.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    int64_t half = divisor / 2;
    int64_t result = (product >= 0 ? product + half : product - half) / divisor;
    if (result > std::numeric_limits<int32_t>::max() || result < -std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int>(result);
}
