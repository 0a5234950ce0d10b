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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XmlBindingH.h"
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

    // Starts sending a buddy's file to a local player: `head` first, then
    // the file from offsetInSeconds (transcoded types) or offsetInBytes
    // (raw). True: the cache owns the socket from now on and closes it when
    // the transfer ends. False: nothing was sent and the caller keeps the
    // socket. A cache that cannot send files answers false.
    virtual bool AsyncWriteXFileToSocket(int socket, const std::string& head, const Peer& peer, int peerId,
                                         const XFile& file, XRequestType requestType, unsigned int offsetInSeconds,
                                         int64_t offsetInBytes)
    {
        (void)socket, (void)head, (void)peer, (void)peerId, (void)file, (void)requestType, (void)offsetInSeconds,
            (void)offsetInBytes;
        return false;
    }
};

// Makes the content cache of a client cache: the client cache it belongs
// to, the database folder they share, and the configured size limit.
using ContentCacheFactory = std::function<std::unique_ptr<ClientContentCacheBase>(
    ClientCache& clientCache, const TpnFilePath& databaseFolder, unsigned int maxMBytes)>;
