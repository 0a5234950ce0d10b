// Reads one HTTP/1.x answer from a connected socket: the head, then the
// body by its Content-Length (or, without one, until the server closes).
// Each receive waits at most the socket's receive time-out; a time-out, a
// reset or a close before the promised bytes is a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct HttpAnswerHead {
    int status = 0;
    std::optional<uint64_t> contentLength;
    std::string location;
};

// Parses the head's text (status line and fields, without the empty line).
bool ParseHttpAnswerHead(const std::string& head, HttpAnswerHead& parsed);

class HttpAnswerReader {
public:
    // Heads are short; a longer one is no answer of ours.
    static constexpr size_t kHeadLimit = 16384;

    explicit HttpAnswerReader(int socket) : _socket(socket) {}

    bool ReadHead(HttpAnswerHead& head);
    // Hands the body to sink piece by piece; false when it is longer than
    // limit, ends early, or the sink refuses a piece.
    bool ReadBody(const HttpAnswerHead& head, uint64_t limit, const std::function<bool(const char*, size_t)>& sink);
    // The body whole, at most limit bytes.
    bool ReadBody(const HttpAnswerHead& head, uint64_t limit, std::string& body);

private:
    enum class Received { Data, Closed, Failed };
    // Appends what one receive brings to _buffer. Failed: an error or the time-out.
    Received Receive();

    int _socket;
    std::string _buffer;
};

// A TCP connection to host:port (a name or a numeric address) with send and
// receive time-outs of timeoutSeconds; -1 when none could be made.
int ConnectTcp(const std::string& host, uint16_t port, int timeoutSeconds);

// Sends every byte (a socket's send time-out bounds each step); false on failure.
bool SendAll(int socket, const char* bytes, size_t size);
