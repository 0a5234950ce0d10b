// What the thread's keyboard and mouse hooks decide about one input message,
// without a window: which key presses go to the keyboard clients, which mouse
// messages are eaten, and how a tracked bar takes a mouse message. The
// Winelib managers map the system's messages to these kinds and act on the
// answers.
#pragma once

#include <cstdint>

#include "framework/FrameworkTypes.h"

class CWtpInputRules {
public:
    // The keyboard hook's answer for one key message.
    enum KeyAction {
        keyPass,         // goes on untouched
        keyOffer,        // offered to the keyboard clients
        keyEndTracking,  // Alt alone: every tracked bar ends tracking, the key is eaten
    };
    // key: the virtual key; keyFlags: the hook's lParam (bit 31 up, bit 30
    // repeat, bit 29 Alt held); trackingLock: the thread's tracking lock.
    static KeyAction ClassifyKey(UINT key, uint32_t keyFlags, int trackingLock);

    enum MouseKind {
        mouseOther,
        mouseMove,         // client or non-client move
        mouseClientPress,  // left or right button down in the client area
        mouseOtherPress,   // middle button, or any non-client button down
        mouseLeftUp,       // left button up, client or non-client
    };
    // The mouse hook's first steps for one message: a press clears the
    // ignore-next-button-up flag, a left button up while it is set clears it
    // and is eaten, a move to the last position is eaten while bars are
    // tracked; otherwise the point becomes the last position. TRUE: eaten.
    static BOOL EatsMouseMessage(MouseKind kind, POINT point, BOOL tracking, BOOL& ignoreNextButtonUp,
                                 POINT& lastPosition);

    // Whether a point belongs to a tracked bar: its own answer 1, or any
    // answer but -2 when the window under the point is a child of the bar's.
    static BOOL IsPointInBar(int barAnswer, BOOL windowUnderPointIsChild);
    // A message inside a tracked bar closes the bars that are not locked only
    // when that bar is locked, the message is no move and no button-up is to
    // be ignored.
    static BOOL ClosesUnlockedBars(MouseKind kind, int barLock, BOOL ignoreNextButtonUp);

    // What one tracked bar does with a message outside every tracked bar and
    // trusted window.
    enum BarReaction { barNothing, barMouseMove, barTrackLost };
    static BarReaction ReactionOfBar(MouseKind kind, int barLock, int trackingLock);
};
