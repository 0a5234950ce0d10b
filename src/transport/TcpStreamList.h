// The stream table of a TCP relay connection (see StreamTable.h).
#pragma once

#include "transport/SppTcpStream.h"
#include "transport/StreamTable.h"

class TcpStreamList : public StreamTable<SppTcpStream> {
public:
    explicit TcpStreamList(SppConnection& connection)
        : StreamTable<SppTcpStream>(
              [&connection](int streamId, bool createdByApiClient) {
                  return new SppTcpStream(connection, streamId, createdByApiClient);
              },
              // Closed locally: the peer hears nothing.
              [](SppTcpStream& stream) { return stream.Close(); }) {}
};
