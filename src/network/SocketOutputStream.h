// The output stream that writes a file's bytes to a local player's socket.
//
// Attaching raises the socket's send buffer (up to 128 KiB) so that large
// pieces go out in few calls, and puts the socket in blocking mode: Write
// returns once every byte has been accepted or the socket failed. A player
// that closes its socket makes Write fail; it never raises SIGPIPE.
// A stream belongs to one thread at a time.
#pragma once

#include "foundation/CacheOutputStream.h"

#include <cstdint>

class SocketOutputStream : public CacheOutputStream {
public:
    SocketOutputStream();
    virtual ~SocketOutputStream() = default;

    // Takes `socket` (not -1) for this stream; a stream takes one socket in
    // its life. False after logging why.
    bool AttachSocket(int socket);

    [[nodiscard]] bool Write(const unsigned char* data, int length) override;
    // Hands the socket what it takes now without waiting: the count taken
    // (0 while its buffer is full), -1 when the stream has failed. One
    // thread can so serve many players, a stalled one holding up nobody.
    [[nodiscard]] int WriteSome(const unsigned char* data, int length);
    // Waits up to timeoutMs for room in the socket's buffer; true when
    // there is room or the socket failed (the next write tells which).
    bool WaitWritable(int timeoutMs) const;
    // The attached socket, -1 before attaching and after closing.
    int Socket() const { return _socket; }
    // Forgets the socket without closing it: its owner keeps it.
    void ReleaseSocket() { _socket = -1; }
    // Closes the socket (once).
    void Close() override;
    bool IsWritable() const override;
    bool IsClosed() const override { return _closed; }
    uint32_t GetBytesWritten() const override { return _bytesWritten; }

    // The largest piece handed to one send.
    int GetSendSize() const { return _sendSize; }

protected:
    // The socket's send-buffer option: 0 on success, otherwise the error.
    // Virtual so tests can make the system refuse.
    virtual int ReadSendBufferSize(int& size);
    virtual int WriteSendBufferSize(int size);

private:
    int _socket;
    int _socketError;
    bool _closed;
    int _sendSize;
    uint32_t _bytesWritten;
};
