// The message queue of one worker thread: any thread posts, the worker gets
// them in the order posted, waiting until a deadline at most. A closed
// queue refuses posts, so their payloads stay with the poster.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct ThreadMessage {
    uint32_t id;
    uintptr_t wParam;
    intptr_t lParam;
};

class ThreadMessageQueue {
public:
    using Clock = std::chrono::steady_clock;
    enum class GetResult { Message, Timeout, Closed };

    // False, with nothing queued, once the queue is closed.
    [[nodiscard]] bool Post(const ThreadMessage& message);
    // The oldest message, or Timeout at the deadline; Closed once closed and empty.
    GetResult Get(Clock::time_point deadline, ThreadMessage& message);
    // Refuses every later post and hands back the messages still queued.
    std::vector<ThreadMessage> Close();

private:
    std::mutex _mutex;
    std::condition_variable _posted;
    std::deque<ThreadMessage> _messages;
    bool _closed = false;
};
