/*
 * Queues messages in a deque guarded by one mutex. Post wakes one waiter outside the lock, and
 * Close marks the queue closed and wakes every waiter.
 */
#include "platform/ThreadMessageQueue.h"

bool ThreadMessageQueue::Post(const ThreadMessage& message)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_closed)
            return false;
        _messages.push_back(message);
    }
    _posted.notify_one();
    return true;
}

ThreadMessageQueue::GetResult ThreadMessageQueue::Get(Clock::time_point deadline, ThreadMessage& message)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // wait_until returns false only if the predicate still fails at the deadline. Messages queued
    // before Close are still handed out before Closed is returned.
    if (!_posted.wait_until(lock, deadline, [this] { return !_messages.empty() || _closed; }))
        return GetResult::Timeout;
    if (_messages.empty())
        return GetResult::Closed;
    message = _messages.front();
    _messages.pop_front();
    return GetResult::Message;
}

std::vector<ThreadMessage> ThreadMessageQueue::Close()
{
    std::vector<ThreadMessage> left;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _closed = true;
        left.assign(_messages.begin(), _messages.end());
        _messages.clear();
    }
    _posted.notify_all();
    return left;
}
