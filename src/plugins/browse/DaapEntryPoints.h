// The DAAP client as the plug-in module reaches it: plain functions over an
// opaque client, with fixed-width arguments only, because the module is
// built by another compiler (Winelib) and calls them with the System V
// convention. Only what crosses to the player is __cdecl; nothing here does.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugins/browse/DaapRecords.h"

// How long the plug-in's timers and network threads wait. One record, so
// that tests can shorten every period at once.
struct BrowseTimings {
    int32_t dnsTimerMs = 5000; // DNS-SD polling on the window thread
    int32_t viewTimerMs = 3000; // a view refilters while songs arrive
    int32_t viewIdleMs = 30000; // ... and looks again this late once they stopped
    int32_t pollMs = 500; // a network thread's wait on its socket
    int32_t idleSteps = 29; // with no request open: steps of idleStepMs,
    int32_t idleStepMs = 1000; // then an update is asked for
};

// Creates the content-code table's lock and seeds it; once, at the plug-in's init.
void daapInit();
// Back to the six seeded codes, at the plug-in's quit.
void daapCleanup();
// Makes the client in *slot (or, when it exists, clears its state and
// session), sets the share's place and starts the login sequence, which the
// callback follows. Returns 0.
int daapConnect(DaapClient** slot, const char* host, uint16_t port, const uint8_t address[4],
                DaapUserCallback callback, void* user);
// Queues "update" at the client's revision; −1 without a client.
int daapRefresh(DaapClient* client, void* user);
// Sends, reads and parses what the socket has; −1 after a refused answer head.
int daapProcessResult(DaapClient* client);
// The client's revision and session (0: none); 0 without a client.
uint32_t daapRevision(const DaapClient* client);
uint32_t daapSession(const DaapClient* client);
// Frees the client and its queue and closes its socket; *slot becomes null.
void daapRelease(DaapClient** slot);
// A share's network thread: until stop is set, waits on the client's socket
// and processes what is ready; with no request open, asks for an update
// every idleSteps × idleStepMs. Ends early when the socket reports an
// error. The callbacks run on the calling thread.
void daapNetworkLoop(DaapClient* client, const std::atomic<int32_t>* stop, const BrowseTimings* timings,
                     void* user);
