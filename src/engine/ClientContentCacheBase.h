// What the client cache needs of the content cache, the on-disk store of
// the buddies' file content that shares its database folder.
//
// The client cache creates it (through a ContentCacheFactory) and
// initialises it in its own Initialize, starts it and adopts it as a child
// processor in its maintenance thread, tells it about signature changes and
// retired files, and deletes it with itself. None of these calls is made
// while the client cache holds its database mutex, so an implementation may
// call back into the client cache from any of them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/Processor.h"
#include "foundation/TpnFilePath.h"

class ClientCache;

class ClientContentCacheBase : public Processor {
public:
    using Processor::Processor;

    // A buddy's library database now has this signature: content cached
    // under another one is dropped. False when that failed; the client cache
    // then keeps its own copy of the buddy's library untouched.
    virtual bool UpdatePeerDatabaseSignature(int peerId, int databaseSignature) = 0;
    // Drops every piece of content cached for the buddy; false when that failed.
    virtual bool DeleteFromCache(int peerId) = 0;
    // Drops the content of the buddy's files with these remote ids.
    virtual bool DeleteFromCache(int peerId, const std::vector<unsigned int>& fileIds) = 0;
};

// Makes the content cache of a client cache: the client cache it belongs
// to, the database folder they share, and the configured size limit.
using ContentCacheFactory = std::function<std::unique_ptr<ClientContentCacheBase>(
    ClientCache& clientCache, const TpnFilePath& databaseFolder, unsigned int maxMBytes)>;
