// Where a worker thread posts its results: a window of the program that
// receives them as window messages on its own thread. The post does not
// wait for the receiver; a payload posted successfully belongs to it.
#pragma once

#include <cstdint>

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // False when the message could not be queued; the payload then stays
    // with the caller.
    [[nodiscard]] virtual bool post(uint32_t messageId, uintptr_t wParam, intptr_t lParam) = 0;
    // The receiver as the logs name it (a window handle).
    virtual long id() const = 0;
};
