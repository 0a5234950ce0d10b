// Length-prefixed text messages over a TCP socket.
//
// On the wire every message is a 2-byte big-endian length N followed by N
// bytes of text (no terminator), N at most 4096. Reading is split into
// non-blocking steps (`ReadMessage` does at most one receive, so a call after
// `Select` reported the socket readable never blocks) and a blocking reader
// that waits in `Select` and can be stopped by an abort callback. The
// connection classes derive from this one and route `Recv`, `Send` and
// `Select` through TLS.
//
// A TcpStringIO belongs to one thread at a time. It never closes its socket.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class TcpStringIO {
public:
    // Result codes of the reading, writing and waiting operations.
    static constexpr int kDone = 0;
    static constexpr int kWouldBlock = 1;
    static constexpr int kTimeout = 2;
    static constexpr int kError = 3;
    static constexpr int kPeerClosed = 4;
    static constexpr int kAborted = 5;

    // What a blocking read polls between waits. ShouldAbort is called on the
    // reading thread; it answers from flags that other threads set.
    class AbortCallback {
    public:
        virtual ~AbortCallback() = default;
        // Milliseconds between two polls.
        virtual int GetPollInterval() { return 1000; }
        virtual bool ShouldAbort() = 0;
    };

    explicit TcpStringIO(int socket);
    virtual ~TcpStringIO();
    TcpStringIO(const TcpStringIO&) = delete;
    TcpStringIO& operator=(const TcpStringIO&) = delete;

    // One receive / one send: the count, 0 (receive: the peer closed) or -1
    // with errno telling why (EAGAIN/EWOULDBLOCK: try again when ready).
    virtual int Recv(void* buffer, int size);
    virtual int Send(const void* bytes, int size);
    // Waits up to `milliseconds` for the socket to become readable (a peer
    // close counts as readable) or writable: kDone, kTimeout or kError.
    [[nodiscard]] virtual int Select(bool wantRead, int milliseconds);

    // Forgets the incoming message and any pending outbound one.
    void Reset();

    // One non-blocking step of reading a message: kDone once it is complete
    // (and again on every call until Reset), kWouldBlock, kError, kPeerClosed.
    [[nodiscard]] int ReadMessage();
    bool HasReadString() const;
    const std::string& GetReadString() const;

    // Frames `length` bytes as the next outbound message. A text longer than
    // the message limit is refused (false) and nothing is prepared.
    [[nodiscard]] bool PrepareOutboundString(int length, const char* bytes);
    // Sends what is left of the prepared message: kDone (and the message is
    // dropped), kWouldBlock (call again when writable) or kError.
    [[nodiscard]] int WriteOutboundBuffer();
    // True while a prepared message is held and every byte of it has gone out.
    // The buffer is dropped the moment its last byte is sent, so this is true
    // only between that send and the drop; callers mostly see false.
    bool IsOutboundBufferSent() const;

    // Reads one whole message within `limitMs`: kDone with the text, kTimeout,
    // kError, kPeerClosed (with the text when a complete one was held) or
    // kAborted (empty text). A partial message stays until Reset.
    [[nodiscard]] int ReadStringBlocking(int limitMs, std::string& text, AbortCallback* callback);
    // Sends one whole message within `limitMs`: kDone, kTimeout or kError (also
    // for a text over the limit, of which nothing is sent).
    [[nodiscard]] int WriteStringBlocking(int length, const char* bytes, int limitMs);

protected:
    int _socket;

private:
    int ReadSizeBytes();
    int ReadText();

    int _maxStringLength;
    unsigned char _sizeBytes[2];
    int _sizeBytesRead;
    size_t _stringInLength;
    std::string _stringIn;
    std::unique_ptr<unsigned char[]> _outboundBuffer;
    int _sendCursor; // offset in _outboundBuffer of the first byte not yet sent
    int _outboundBufferSize;
};
