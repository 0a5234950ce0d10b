#include "toolkit/common/InputRules.h"

namespace {

constexpr UINT kAltKey = 0x12;
constexpr uint32_t kKeyUp = 1u << 31;
constexpr uint32_t kRepeat = 1u << 30;
constexpr uint32_t kAltHeld = 1u << 29;

}  // namespace

CWtpInputRules::KeyAction CWtpInputRules::ClassifyKey(UINT key, uint32_t keyFlags, int trackingLock) {
    if (keyFlags & kKeyUp)
        return keyPass;
    if (!(keyFlags & kAltHeld) || key != kAltKey || trackingLock > 0)
        return keyOffer;
    // Holding Alt repeats the press: only the first one closes the menus.
    return (keyFlags & kRepeat) ? keyPass : keyEndTracking;
}

BOOL CWtpInputRules::EatsMouseMessage(MouseKind kind, POINT point, BOOL tracking, BOOL& ignoreNextButtonUp,
                                      POINT& lastPosition) {
    if (kind == mouseClientPress)
        ignoreNextButtonUp = FALSE;
    if (kind == mouseLeftUp && ignoreNextButtonUp) {
        ignoreNextButtonUp = FALSE;
        return TRUE;
    }
    // The system repeats a move when windows change under a still cursor; an
    // open menu would take it for the user's and change its hot item.
    if (tracking && kind == mouseMove && point.x == lastPosition.x && point.y == lastPosition.y)
        return TRUE;
    lastPosition = point;
    return FALSE;
}

BOOL CWtpInputRules::IsPointInBar(int barAnswer, BOOL windowUnderPointIsChild) {
    return barAnswer == 1 || (barAnswer != -2 && windowUnderPointIsChild);
}

BOOL CWtpInputRules::ClosesUnlockedBars(MouseKind kind, int barLock, BOOL ignoreNextButtonUp) {
    return barLock > 0 && kind != mouseMove && !ignoreNextButtonUp;
}

CWtpInputRules::BarReaction CWtpInputRules::ReactionOfBar(MouseKind kind, int barLock, int trackingLock) {
    switch (kind) {
    case mouseMove:
        return barLock <= 0 ? barMouseMove : barNothing;
    case mouseLeftUp:
        return trackingLock > 0 ? barNothing : barTrackLost;
    case mouseClientPress:
    case mouseOtherPress:
        return barTrackLost;
    case mouseOther:
        break;
    }
    return barNothing;
}
