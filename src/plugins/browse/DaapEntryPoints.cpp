/*
 * Plain functions that reach one DaapClient for the plug-in module, each tolerating a null client
 * where it takes one, plus the network loop that drives a share's client on its own thread. The
 * loop polls the client's socket for the events the client asks for, records the outcome with
 * SetReadiness and then lets ProcessResult send, read and parse. With no socket to wait on, it
 * idles in short steps and then asks for an update, which also sends the queue's head again.
 */
#include "plugins/browse/DaapEntryPoints.h"

#include <poll.h>

#include <cerrno>

#include <chrono>
#include <thread>

#include "plugins/browse/ContentCodeTable.h"
#include "plugins/browse/DaapClient.h"
#include "plugins/browse/DebugLog.h"

void daapInit()
{
    (void)contentCodeTable();
}

void daapCleanup()
{
    browseLog().Line(" === daapCleanup === ");
    contentCodeTable().Reset();
}

int daapConnect(DaapClient** slot, const char* host, uint16_t port, const uint8_t address[4],
                DaapUserCallback callback, void* user)
{
    // The first connect creates the client; a later one reuses it and only swaps in the new
    // callback and user pointer.
    if (!*slot)
        *slot = new DaapClient(callback, user);
    else
        (*slot)->SetUser(callback, user);
    (*slot)->Connect(host ? host : "", port, {address[0], address[1], address[2], address[3]});
    return 0;
}

int daapRefresh(DaapClient* client, void* user)
{
    if (!client)
        return -1;
    // Only the user pointer changes; the callback already set by daapConnect is kept.
    client->SetUser(client->Callback(), user);
    client->Refresh();
    return 0;
}

int daapProcessResult(DaapClient* client)
{
    return client ? client->ProcessResult() : 0;
}

uint32_t daapRevision(const DaapClient* client)
{
    return client ? client->Revision() : 0;
}

uint32_t daapSession(const DaapClient* client)
{
    return client ? client->Session() : 0;
}

void daapRelease(DaapClient** slot)
{
    // Deleting a null pointer does nothing, so a second release through the same slot is harmless.
    delete *slot;
    *slot = nullptr;
}

namespace {

bool stopped(const std::atomic<int32_t>* stop)
{
    return stop->load(std::memory_order_acquire) != 0;
}

// With no request open: the idle wait in steps, so that a stop ends it at once.
bool idleWait(const std::atomic<int32_t>* stop, const BrowseTimings& timings)
{
    // With the defaults, 29 steps of 1000 ms give about 29 seconds, and a stop is noticed within
    // one step.
    for (int32_t step = 0; step < timings.idleSteps; ++step) {
        if (stopped(stop))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(timings.idleStepMs));
    }
    return !stopped(stop);
}

} // namespace

void daapNetworkLoop(DaapClient* client, const std::atomic<int32_t>* stop, const BrowseTimings* timings,
                     void* user)
{
    while (!stopped(stop)) {
        pollfd entry{client->Socket(), client->WantedEvents(), 0};
        // A negative descriptor means no connection is open: poll is skipped and the loop takes
        // the same idle path as a failed poll.
        int ready = entry.fd < 0 ? -1 : ::poll(&entry, 1, timings->pollMs);
        // A timeout or an interrupted poll just loops back so that a stop is checked again.
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0) {
            if (!idleWait(stop, *timings))
                return;
            (void)daapRefresh(client, user);
            continue;
        }
        // Recorded before ProcessResult so that the client acts on this poll's events.
        client->SetReadiness(entry.revents);
        if (entry.revents & (POLLERR | POLLNVAL)) {
            browseLog().Line("ERROR! socket error, network thread ends");
            return;
        }
        (void)client->ProcessResult();
    }
}
