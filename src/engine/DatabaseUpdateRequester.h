// What the client cache needs of the browsing side's client processor
// manager: a way to ask a buddy for the changes of his library since a
// revision. The manager implements it; the client cache never calls it while
// holding its database mutex, so the manager may call back into the cache.
#pragma once

#include "XmlBindingH.h"

class DatabaseUpdateRequester {
public:
    virtual ~DatabaseUpdateRequester() = default;
    // Queues a request for the delta from fromRevision in the buddy's client
    // processor, creating it when needed; false when it could not be queued.
    // Called from the client cache's maintenance thread.
    virtual bool RequestFileDatabaseUpdate(const Peer& peer, unsigned int fromRevision) = 0;
};
