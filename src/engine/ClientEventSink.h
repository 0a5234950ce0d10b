// The collector between the peer's threads and the desktop program: any
// thread posts an event (a type and a text), the local application server
// takes them out oldest first and streams them to its subscribers. It also
// keeps the two process-wide counters of transfers in progress that the
// serving side turns into the load it advertises.
//
// One sink per process, reached through TheClientEventSink, which the
// application processor sets before it starts any processor that posts and
// clears after the last of them stopped. Every operation is safe from any
// thread: each post and each pop is atomic, so events come out in the order
// of their posts, and no counter change is lost.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "XmlBindingH.h"
#include "foundation/Mutex.h"

class ClientEventSink {
public:
    // The counters' ids.
    static constexpr int kServedFileRequests = 0;   // file requests being served to buddies
    static constexpr int kReceivedFileAnswers = 1;  // file answers being received from buddies

    ClientEventSink();
    virtual ~ClientEventSink();
    ClientEventSink(const ClientEventSink&) = delete;
    ClientEventSink& operator=(const ClientEventSink&) = delete;

    // Appends an event with a copy of text.
    void AddEvent(PeerClientEventType type, const std::string& text);
    // Removes and returns the oldest event; null when there is none.
    std::unique_ptr<PeerClientEvent> PopOldestEvent();
    void AddCounter(int counterId, int delta);
    // 0 for an id that names no counter.
    int Counter(int counterId);

    // The same on the process-wide sink; each reports an assertion and does
    // nothing (null, 0) while there is no sink.
    static void PostEvent(const std::string& text, PeerClientEventType type);
    static std::unique_ptr<PeerClientEvent> PopEvent();
    static void AddToCounter(int counterId, int delta);
    static int GetCounter(int counterId);

private:
    // Reports an id that names no counter; true for a usable one.
    bool checkCounterId(int counterId) const;

    Mutex _eventMutex;
    std::deque<std::unique_ptr<PeerClientEvent>> _events;
    Mutex _counterMutex;
    std::vector<int> _counters;
};

// Lowers a counter of the process-wide sink by 1 when the scope ends, so
// every way out of a transfer lowers the counter its start raised.
class ScopedEventCounter {
public:
    explicit ScopedEventCounter(int counterId) : _counterId(counterId) {}
    ~ScopedEventCounter() { ClientEventSink::AddToCounter(_counterId, -1); }
    ScopedEventCounter(const ScopedEventCounter&) = delete;
    ScopedEventCounter& operator=(const ScopedEventCounter&) = delete;

private:
    int _counterId;
};

// The process's sink; null before the application processor made it.
extern ClientEventSink* TheClientEventSink;
