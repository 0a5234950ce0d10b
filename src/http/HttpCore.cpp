// The request side and the answer side of HttpCore: one head in, one answer
// queued for the connection that sent it.
#include "http/HttpCore.h"

#include "foundation/TpnLog.h"
#include "http/HttpCoreClient.h"

#include <algorithm>
#include <cinttypes>

namespace {

constexpr const char* kDefaultExtraHeaders = "DAAP-Server: Vizirivo Zivav, Inc.\r\n";
constexpr const char* kOkStatus = "200 OK\r\n";
constexpr const char* kPartialStatus = "206 Partial Content\r\n";

constexpr const char* kForbiddenBody =
    "<HTML><HEAD><TITLE>403 Permission Denied</TITLE></HEAD>\n"
    "<BODY><H1>Access to the request URL was denied!</H1>\n";
constexpr const char* kNotFoundBody =
    "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD>\n"
    "<BODY><H1>The request URL was not found!</H1>\n</BODY></HTML>\n";
constexpr const char* kNotImplementedBody =
    "<HTML><HEAD><TITLE>501 Not Implemented</TITLE></HEAD>\n"
    "<BODY><H1>Method Not Implemented</H1>\n";
constexpr const char* kUnavailableBody =
    "<HTML><HEAD><TITLE>503 Service Unavailable</TITLE></HEAD>\n"
    "<BODY><H1>Too many answers are waiting to be read, try again later</H1>\n</BODY></HTML>\n";
constexpr const char* kVersionBody =
    "<HTML><HEAD><TITLE>505 HTTP Version Not Supported</TITLE></HEAD>\n"
    "<BODY><H1>HTTP Version Not Supported</H1>\n";

} // namespace

// Every answer field is reset here so nothing carries over from the previous request: status goes
// back to 200, headSent to false and request to an empty one. ServeInput also calls this before
// refusing an oversized head, so that HttpdError tags the right client.
void HttpCore::BeginRequest(int socket, const std::string& address)
{
    clientSocket = socket;
    clientAddress = address;
    extraHeaders = kDefaultExtraHeaders;
    contentType = "text/html";
    status = kOkStatus;
    headSent = false;
    request = HttpRequest();
}

// Only an Ok parse reaches ProcessRequest and the handler. On 501 or 505 a canned answer is
// queued. failed starts true, so any result other than Ok makes EndRequest mark the connection
// closing.
void HttpCore::HandleHead(int socket, const std::string& address, std::string_view head)
{
    BeginRequest(socket, address);
    std::string requestLine;
    bool failed = true;
    switch (ParseRequestHead(head, request, requestLine)) {
    case HttpParseResult::MethodNotImplemented:
        // This must be set before SendCanned, because AnswerHead copies request.closeConnection
        // into the head it queues.
        request.closeConnection = true;
        SendCanned("501 Not Implemented\n", kNotImplementedBody);
        HttpdError("Invalid method received:");
        HttpdError(requestLine);
        break;
    case HttpParseResult::VersionNotSupported:
        request.closeConnection = true;
        SendCanned("505 HTTP Version Not Supported\n", kVersionBody);
        HttpdError("Invalid httpd version received");
        break;
    case HttpParseResult::Ok:
        failed = false;
        ProcessRequest();
        break;
    }
    EndRequest(socket, failed);
}

void HttpCore::ProcessRequest()
{
    // Senders add each body's size to this total, and the access log line below prints it.
    bytesSent = 0;
    // A path with no '/' at all gets a 400, and the connection closes after it. Without a handler
    // set, nothing is queued and the connection just waits for its next head.
    if (request.path.find('/') == std::string::npos) {
        HttpdError("Invalid request path '" + request.path + "'");
        RefuseRequest();
        return;
    }
    if (_requestHandler)
        _requestHandler(*this);
    // The status code logged is the first three characters of status. For example, "206 Partial
    // Content\r\n" logs as 206.
    TPN_LOG(TPN_INFO, "httpd access log: %s - - %s \"%s\" HTTP/%1.1f %s %" PRId64, clientAddress.c_str(), "GET",
            request.path.c_str(), request.protocolVersion, status.size() >= 3 ? status.substr(0, 3).c_str() : "",
            bytesSent);
}

void HttpCore::EndRequest(int socket, bool failed)
{
    // A request below version 1.1 (for example 1.0) always ends its connection. Here closing is
    // only marked: the loop removes the connection once its queued output has been written.
    if (failed || request.protocolVersion < 1.1 || request.closeConnection) {
        std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
        if (HttpCoreClient* client = FindLocked(socket))
            client->closing = true; // unknown: the handler took the connection
    }
    // The answer fields stay as the request left them: a broadcast head
    // built before the next request starts is made from them.
    request = HttpRequest();
}

void HttpCore::HttpdError(const std::string& message)
{
    // clientAddress is empty when inet_ntop failed at accept. The client tag is then left out.
    if (clientAddress.empty())
        TPN_LOG(TPN_ERROR, "httpd error [%s] %s", "error", message.c_str());
    else
        TPN_LOG(TPN_ERROR, "httpd error [%s] [client %s] %s", "error", clientAddress.c_str(), message.c_str());
}

void HttpCore::AppendHeader(std::string_view text)
{
    extraHeaders += text;
    // For example, "X-Foo: 1" gets "\r\n" added, while text that already ends in '\n' is kept as
    // given.
    if (text.empty() || text.back() != '\n')
        extraHeaders += "\r\n";
}

HttpAnswerHead HttpCore::AnswerHead(time_t modTime, int64_t length) const
{
    HttpAnswerHead head;
    // Protocol version and keep-alive come from the current request. The status, header and type
    // fields come from the answer state, read at the moment of the call.
    head.protocolVersion = request.protocolVersion;
    head.closeConnection = request.closeConnection;
    head.status = status;
    head.extraHeaders = extraHeaders;
    head.contentType = contentType;
    head.modTime = modTime;
    head.contentLength = length;
    return head;
}

void HttpCore::QueueHead(const HttpAnswerHead& head)
{
    // This is set before queuing so that later senders in the same request see the head as sent
    // and add no second one.
    headSent = true;
    std::string text = BuildAnswerHead(head, std::time(nullptr));
    QueueToClient(clientSocket, text.data(), text.size());
}

// Worked example: a Range request, skip 100, length 50, status still 200. This gives 206 with
// first 100, last 149 and entity size 150, since the sender is taken to send through to the end. A
// status other than the exact 200 text keeps skip out of the head.
void HttpCore::SendHead(time_t modTime, int64_t length, int64_t skip)
{
    if (headSent)
        return;
    HttpAnswerHead head = AnswerHead(modTime, length);
    if (skip > 0) {
        // Only a Range makes a sender leave bytes out.
        if (!request.hasRange)
            TPN_ASSERT(skip == 0);
        else if (status == kOkStatus) {
            // When the Range left nothing to send, the answer is 416, and skip is given as the
            // entity size that head reports.
            if (length <= 0) {
                SendRangeNotSatisfiable(skip);
                return;
            }
            status = kPartialStatus;
            head.status = status;
            head.range = HttpAnswerHead::Range::Bytes;
            head.rangeFirst = skip;
            head.rangeLast = skip + length - 1;
            head.entitySize = skip + length;
        }
    }
    QueueHead(head);
}

// Worked example: entitySize 1000, Range start 200, count -1. This gives first 200 and length 800,
// so the answer is 206 for 200-999 of 1000 and 200 is returned. With count 100 it is 200-299 of
// 1000. Without a Range, 0 is returned and length is entitySize, capped by count. Only rangeStart
// is read here.
int64_t HttpCore::SendEntityHead(time_t modTime, int64_t entitySize, int64_t count)
{
    if (headSent)
        return -1;
    int64_t first = 0;
    bool ranged = request.hasRange && status == kOkStatus;
    if (ranged) {
        if (request.rangeStart >= entitySize) {
            SendRangeNotSatisfiable(entitySize);
            return -1;
        }
        first = request.rangeStart;
    }
    int64_t length = entitySize - first;
    if (count >= 0)
        length = std::min(length, count);
    HttpAnswerHead head = AnswerHead(modTime, length);
    // A zero length (for example count 0) keeps the plain head, because rangeLast = first + length
    // - 1 would fall before first.
    if (ranged && length > 0) {
        status = kPartialStatus;
        head.status = status;
        head.range = HttpAnswerHead::Range::Bytes;
        head.rangeFirst = first;
        head.rangeLast = first + length - 1;
        head.entitySize = entitySize;
    }
    QueueHead(head);
    return first;
}

void HttpCore::SendRangeNotSatisfiable(int64_t entitySize)
{
    // status is set before AnswerHead so the queued head carries 416, with a zero Content-Length.
    status = "416 Requested Range Not Satisfiable\r\n";
    HttpAnswerHead head = AnswerHead(0, 0);
    head.range = HttpAnswerHead::Range::Unsatisfiable;
    head.entitySize = entitySize;
    QueueHead(head);
}

void HttpCore::SendBody(int64_t length, const void* data)
{
    // A negative length queues nothing and leaves bytesSent as it was.
    if (length < 0)
        return;
    bytesSent += length;
    // skip 0 adds no range, so the head is a plain one for length bytes. It is skipped when the
    // handler already queued its own head, and then only the bytes go out.
    SendHead(0, length, 0);
    QueueToClient(clientSocket, data, static_cast<size_t>(length));
}

void HttpCore::BroadcastHead(int64_t length)
{
    if (headSent)
        return;
    // headSent is set so that nothing sent afterwards in this request adds a head for the current
    // client. The head is built from the answer fields as they stand now.
    headSent = true;
    std::string text = BuildAnswerHead(AnswerHead(0, length), std::time(nullptr));
    QueueToSubscribers(text.data(), text.size());
}

bool HttpCore::AnswerSubscriber(int socket, double protocolVersion, bool closeConnection,
                                std::string_view answerType, const void* body, size_t length)
{
    HttpAnswerHead head;
    head.protocolVersion = protocolVersion;
    head.closeConnection = closeConnection;
    head.status = kOkStatus;
    head.extraHeaders = kDefaultExtraHeaders;
    head.contentType = answerType;
    head.contentLength = static_cast<int64_t>(length);
    std::string text = BuildAnswerHead(head, std::time(nullptr));
    std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
    HttpCoreClient* client = FindLocked(socket);
    // subscriber is cleared below, so each subscription gets at most one such answer. A second
    // call for the same socket returns false.
    if (_stopping || client == nullptr || !client->subscriber)
        return false;
    client->subscriber = false;
    // The stalled-output clock is restarted only when nothing was pending. Output already queued
    // keeps its older time, so a client that takes nothing is still dropped on schedule.
    if (client->output.empty())
        client->lastProgressMs = Now();
    client->output.append(text);
    client->output.append(static_cast<const char*>(body), length);
    if (closeConnection || protocolVersion < 1.1)
        client->closing = true;
    return true;
}

void HttpCore::SendCanned(const char* statusText, std::string_view body)
{
    // A second head on one answer would corrupt the stream.
    TPN_ASSERT(!headSent);
    if (headSent)
        return;
    // status is set before AnswerHead so the head carries this text. The body's size becomes the
    // Content-Length.
    status = statusText;
    QueueHead(AnswerHead(0, static_cast<int64_t>(body.size())));
    if (!body.empty()) {
        bytesSent += static_cast<int64_t>(body.size());
        QueueToClient(clientSocket, body.data(), body.size());
    }
}

int HttpCore::httpdAuthenticate()
{
    // A return of 0 means the 401 challenge was already queued, so the caller has nothing more to
    // answer. The header is appended before SendCanned so that it lands in that head.
    if (request.authLength == 0) {
        AppendHeader("WWW-Authenticate: Basic realm=\"daap\"\r\n");
        SendCanned("401 Please Authenticate\r\n", "\n");
    }
    return request.authLength;
}

void HttpCore::SendNoContent()
{
    SendCanned("204 No Content\n", "");
}

void HttpCore::SendBadRequest()
{
    SendCanned("400 Bad Request\n", "");
}

void HttpCore::SendForbidden()
{
    SendCanned("403 Permission Denied\n", kForbiddenBody);
}

void HttpCore::SendNotFound()
{
    HttpdError("File does not exist: " + request.path);
    SendCanned("404 Not Found\n", kNotFoundBody);
}

void HttpCore::RefuseRequest()
{
    request.closeConnection = true;
    SendBadRequest();
}

// With the default limit of 64 MiB, 67108864 bytes pending refuse the request, while one byte less
// lets it through. The count is read under the lock, which is released before the 503 is queued.
bool HttpCore::RefuseWhileOutputFull()
{
    size_t pending;
    {
        std::lock_guard<std::recursive_mutex> lock(_clientsMutex);
        pending = PendingOutputLocked();
    }
    if (pending < _limits.maxPendingOutput)
        return false;
    HttpdError("Answers waiting to be read hold " + std::to_string(pending) + " bytes: request refused");
    request.closeConnection = true;
    SendCanned("503 Service Unavailable\r\n", kUnavailableBody);
    return true;
}
