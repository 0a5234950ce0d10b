// Range requests against senders that honour them (file answers, the
// two-byte probe) and senders that do not (DMAP answers), all on one kept-
// alive connection: every answer must parse by its Content-Length.
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

namespace http_test {
namespace {

constexpr int64_t kEntitySize = 5000;

std::string entityBytes(int64_t first, int64_t count)
{
    std::string bytes;
    for (int64_t i = first; i < first + count; ++i)
        bytes += static_cast<char>('a' + i % 26);
    return bytes;
}

// "/file": a 5000-byte entity from wherever the Range starts; "/probe": the
// two bytes "ID" of a phone's probe; "/skip": 900 bytes after leaving out
// 100; "/dmap": a 300-byte answer built whole.
void rangeHandler(HttpCore& core)
{
    const std::string& path = core.request.path;
    if (path == "/file") {
        int64_t first = core.SendEntityHead(0, kEntitySize);
        if (first >= 0) {
            std::string bytes = entityBytes(first, kEntitySize - first);
            core.QueueToClient(core.clientSocket, bytes.data(), bytes.size());
        }
    } else if (path == "/probe") {
        if (core.SendEntityHead(0, kEntitySize, 2) >= 0)
            core.QueueToClient(core.clientSocket, "ID", 2);
    } else if (path == "/skipall") {
        core.SendHead(0, 0, 1000); // a start at the end leaves nothing to send
    } else if (path == "/skip") {
        core.SendHead(0, 900, 100);
        std::string bytes = entityBytes(100, 900);
        core.QueueToClient(core.clientSocket, bytes.data(), bytes.size());
    } else {
        std::string bytes = entityBytes(0, 300);
        core.SendBody(static_cast<int64_t>(bytes.size()), bytes.data());
    }
}

struct RangeCase {
    const char* path;
    const char* range; // header line, or "" for none
    const char* statusLine;
    const char* contentRange; // "" for none
    int64_t first; // of the body bytes
    int64_t count;
};

TEST(HttpRangeTest, ContentLengthAlwaysCountsTheBytesSent)
{
    const RangeCase cases[] = {
        {"/skip", "Range: bytes=100-", "HTTP/1.1 206 Partial Content", "bytes 100-999/1000", 100, 900},
        {"/file", "Range: bytes=0-", "HTTP/1.1 206 Partial Content", "bytes 0-4999/5000", 0, 5000},
        {"/file", "", "HTTP/1.1 200 OK", "", 0, 5000},
        {"/file", "Range: bytes=1000-1999", "HTTP/1.1 206 Partial Content", "bytes 1000-4999/5000", 1000, 4000},
        {"/file", "Range: bytes=4999-", "HTTP/1.1 206 Partial Content", "bytes 4999-4999/5000", 4999, 1},
        {"/file", "Range: bytes=6000-", "HTTP/1.1 416 Requested Range Not Satisfiable", "bytes */5000", 0, 0},
        {"/file", "Range: bytes=5000-", "HTTP/1.1 416 Requested Range Not Satisfiable", "bytes */5000", 0, 0},
        {"/file", "Range: bytes=500-100", "HTTP/1.1 200 OK", "", 0, 5000},
        {"/file", "Range: bytes=-5", "HTTP/1.1 200 OK", "", 0, 5000},
        {"/file", "Range: bytes", "HTTP/1.1 200 OK", "", 0, 5000},
        {"/skipall", "Range: bytes=1000-", "HTTP/1.1 416 Requested Range Not Satisfiable", "bytes */1000", 0, 0},
        // Repeated, empty and meaningless header lines: the last Range counts.
        {"/file", "Range: bytes=6000-\r\nRange: bytes=10-\r\nContent-Length: -5\r\nUser-Agent:\r\n:\r\nX",
         "HTTP/1.1 206 Partial Content", "bytes 10-4999/5000", 10, 4990},
        {"/probe", "Range: bytes=0-1", "HTTP/1.1 206 Partial Content", "bytes 0-1/5000", 0, 2},
        {"/dmap", "Range: bytes=0-99", "HTTP/1.1 200 OK", "", 0, 300},
        {"/dmap", "Range: bytes=100-", "HTTP/1.1 200 OK", "", 0, 300},
        {"/dmap", "", "HTTP/1.1 200 OK", "", 0, 300},
    };
    RunningServer server(rangeHandler);
    HttpTestClient client(server.Port());
    for (const RangeCase& c : cases) {
        std::string request = std::string("GET ") + c.path + " HTTP/1.1\r\n";
        if (*c.range)
            request += std::string(c.range) + "\r\n";
        ASSERT_TRUE(client.Send(request + "\r\n"));
        std::optional<HttpAnswer> answer = client.ReadAnswer();
        ASSERT_TRUE(answer) << c.path << " " << c.range;
        EXPECT_EQ(c.statusLine, answer->statusLine) << c.path << " " << c.range;
        EXPECT_EQ(c.contentRange, answer->Header("Content-Range").value_or("")) << c.path << " " << c.range;
        if (std::string(c.path) == "/probe")
            EXPECT_EQ("ID", answer->body);
        else
            EXPECT_EQ(entityBytes(c.first, c.count), answer->body) << c.path << " " << c.range;
    }
    // Nothing was sent beyond what the lengths announced.
    EXPECT_FALSE(client.Receives(100));
    EXPECT_EQ("", client.Unread());
}

} // namespace
} // namespace http_test
