// How a connection's stream table picks the id of a stream the local API
// opens. Ids go round robin, so a closed id comes back only after the others
// were offered.
#pragma once

#include "transport/SppTypes.h"

inline constexpr int SPP_STREAM_ID_COUNT = SPP_MAX_STREAM_ID + 1;

// The first id from `nextStreamId` on that `streams` (a map keyed by id)
// does not hold, with `nextStreamId` moved just past it; -1 when every id is
// in use, `nextStreamId` then back where it was.
template <class StreamMap>
int takeNextFreeStreamId(const StreamMap& streams, int& nextStreamId)
{
    for (int tries = 0; tries < SPP_STREAM_ID_COUNT; ++tries) {
        const int streamId = nextStreamId;
        nextStreamId = (nextStreamId + 1) % SPP_STREAM_ID_COUNT;
        if (streams.count(streamId) == 0)
            return streamId;
    }
    return -1;
}

// The same, skipping the ids that `usable` refuses; among the others, ids
// that `preferred` accepts are taken first.
template <class StreamMap, class Usable, class Preferred>
int takeNextFreeStreamId(const StreamMap& streams, int& nextStreamId, Usable usable, Preferred preferred)
{
    for (const bool preferredOnly : {true, false}) {
        for (int tries = 0; tries < SPP_STREAM_ID_COUNT; ++tries) {
            const int streamId = (nextStreamId + tries) % SPP_STREAM_ID_COUNT;
            if (streams.count(streamId) == 0 && usable(streamId) && (!preferredOnly || preferred(streamId))) {
                nextStreamId = (streamId + 1) % SPP_STREAM_ID_COUNT;
                return streamId;
            }
        }
    }
    return -1;
}
