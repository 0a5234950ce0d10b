// What the content cache needs of the browsing side's client processors: a
// way to ask a buddy for a file's bytes. The client processor manager
// implements it; each request is queued in the buddy's client processor,
// whose thread later hands the answer to the content cache
// (ReceiveXResponseRawFile, ReceiveXResponseMusicFile or
// ReceiveXResponseError, matched by requestId).
//
// Called with a request's mutex held, so an implementation must not wait
// for a transfer of the content cache; it may call the client cache.
#pragma once

#include "XmlBindingH.h"

class FileRequester {
public:
    virtual ~FileRequester() = default;
    // A raw file from offsetInBytes; false when it could not be queued.
    virtual bool RequestFile(const Peer& peer, const XRequestFile& request) = 0;
    // An MP3 stream made from the file by the buddy, from offsetInSeconds.
    virtual bool RequestFileWithProfile(const Peer& peer, const XRequestFileWithProfile& request) = 0;
};
