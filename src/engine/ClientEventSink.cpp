/*
 * Keeps a deque of events under one mutex, appended at the back and taken from the front, and a
 * fixed vector of counters under a second mutex, so events and counter updates never wait on each
 * other; the static methods forward to TheClientEventSink.
 */
#include "engine/ClientEventSink.h"

#include "foundation/TpnLog.h"

ClientEventSink* TheClientEventSink = nullptr;

// Two zeroed counters for ids 0 and 1; nothing here changes the size later.
ClientEventSink::ClientEventSink() : _counters(2, 0) {}

ClientEventSink::~ClientEventSink() = default;

void ClientEventSink::AddEvent(PeerClientEventType type, const std::string& text)
{
    // The event is built before locking, so allocation stays outside the critical section.
    auto event = std::make_unique<PeerClientEvent>(type, text.c_str());
    ScopedMutexLock lock(_eventMutex);
    _events.push_back(std::move(event));
}

std::unique_ptr<PeerClientEvent> ClientEventSink::PopOldestEvent()
{
    ScopedMutexLock lock(_eventMutex);
    if (_events.empty())
        return nullptr;
    // Moving ownership out first keeps pop_front from destroying the event.
    std::unique_ptr<PeerClientEvent> event = std::move(_events.front());
    _events.pop_front();
    return event;
}

bool ClientEventSink::checkCounterId(int counterId) const
{
    // Negative ids fail before the cast; with two counters, id 2 fails because 2 < 2 is false.
    const bool usable = counterId >= 0 && static_cast<size_t>(counterId) < _counters.size();
    if (!usable)
        TPN_LOG(TPN_ERROR, "Assertion failure <%s>", "counterId >= 0 && counterId < _counters.size()");
    return usable;
}

void ClientEventSink::AddCounter(int counterId, int delta)
{
    if (!checkCounterId(counterId))
        return;
    ScopedMutexLock lock(_counterMutex);
    _counters[static_cast<size_t>(counterId)] += delta;
}

int ClientEventSink::Counter(int counterId)
{
    if (!checkCounterId(counterId))
        return 0;
    ScopedMutexLock lock(_counterMutex);
    return _counters[static_cast<size_t>(counterId)];
}

void ClientEventSink::PostEvent(const std::string& text, PeerClientEventType type)
{
    TPN_ASSERT(TheClientEventSink);
    // The assertion only reports; this check still keeps a missing sink from being used.
    if (TheClientEventSink)
        TheClientEventSink->AddEvent(type, text);
}

std::unique_ptr<PeerClientEvent> ClientEventSink::PopEvent()
{
    TPN_ASSERT(TheClientEventSink);
    return TheClientEventSink ? TheClientEventSink->PopOldestEvent() : nullptr;
}

void ClientEventSink::AddToCounter(int counterId, int delta)
{
    TPN_ASSERT(TheClientEventSink);
    if (TheClientEventSink)
        TheClientEventSink->AddCounter(counterId, delta);
}

int ClientEventSink::GetCounter(int counterId)
{
    TPN_ASSERT(TheClientEventSink);
    return TheClientEventSink ? TheClientEventSink->Counter(counterId) : 0;
}
