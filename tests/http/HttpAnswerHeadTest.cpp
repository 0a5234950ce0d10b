// Answer heads built from the answer state at a fixed time.
#include "http/HttpAnswerHead.h"

#include <gtest/gtest.h>

namespace {

constexpr time_t kNow = 1234567890; // Fri, 13 Feb 2009 23:31:30 GMT

TEST(HttpAnswerHeadTest, LineOrderOfAKeptAliveAnswer)
{
    HttpAnswerHead head;
    head.protocolVersion = 1.1;
    head.status = "200 OK\r\n";
    head.extraHeaders = "DAAP-Server: Vizirivo Zivav, Inc.\r\nContent-Encoding: gzip\r\n";
    head.contentType = "application/x-dmap-tagged";
    // One day before kNow (86400 seconds), so Last-Modified shows the previous day at the same
    // time of day.
    head.modTime = kNow - 86400;
    head.contentLength = 61;
    EXPECT_EQ("HTTP/1.1 200 OK\r\n"
              "DAAP-Server: Vizirivo Zivav, Inc.\r\n"
              "Content-Encoding: gzip\r\n"
              "Date: Fri, 13 Feb 2009 23:31:30 GMT\r\n"
              "Server: Vizirivo Zivav, Inc.\r\n"
              "Last-Modified: Thu, 12 Feb 2009 23:31:30 GMT\r\n"
              "Accept-Ranges: bytes\r\n"
              "Content-Length: 61\r\n"
              "Keep-Alive: timeout=5, max=100\r\n"
              "Connection: Keep-Alive\r\n"
              "Content-Type: application/x-dmap-tagged\r\n"
              "\r\n",
              BuildAnswerHead(head, kNow));
}

TEST(HttpAnswerHeadTest, StatusLinesEndInCrlfAndOldClientsAreClosed)
{
    // Each case gives the version and close flag put in, the status text as passed, the status
    // line the head must begin with, and whether the connection is kept alive.
    struct Case {
        double version;
        bool close;
        const char* status;
        const char* statusLine;
        bool keepAlive;
    };
    // HTTP/1.0 is closed even without closeConnection, a status ending in a bare line feed still
    // comes out ending in CRLF, and an empty status becomes "200 OK".
    const Case cases[] = {
        {1.0, false, "400 Bad Request\n", "HTTP/1.0 400 Bad Request\r\n", false},
        {1.1, false, "404 Not Found\n", "HTTP/1.1 404 Not Found\r\n", true},
        {1.1, true, "401 Please Authenticate\r\n", "HTTP/1.1 401 Please Authenticate\r\n", false},
        {1.1, false, "", "HTTP/1.1 200 OK\r\n", true},
    };
    for (const Case& c : cases) {
        HttpAnswerHead head;
        head.protocolVersion = c.version;
        head.closeConnection = c.close;
        head.status = c.status;
        head.contentType = "text/html";
        std::string text = BuildAnswerHead(head, kNow);
        EXPECT_EQ(0u, text.find(c.statusLine)) << text;
        EXPECT_EQ(c.keepAlive, text.find("Connection: Keep-Alive\r\n") != std::string::npos) << text;
        EXPECT_EQ(!c.keepAlive, text.find("Connection: Close\r\n") != std::string::npos) << text;
        // These heads set no modTime, and none of them carries a Last-Modified line.
        EXPECT_EQ(std::string::npos, text.find("Last-Modified")) << text;
        // Every line feed is part of a CRLF.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            EXPECT_EQ('\r', text[at - 1]) << text;
    }
}

TEST(HttpAnswerHeadTest, RangeLines)
{
    HttpAnswerHead head;
    head.protocolVersion = 1.1;
    head.status = "206 Partial Content\r\n";
    head.contentLength = 900;
    // With a Bytes range, Content-Range directly follows Content-Length: positions 100 to 999 of a
    // 1000-byte entity are the 900 bytes the length gives.
    head.range = HttpAnswerHead::Range::Bytes;
    head.rangeFirst = 100;
    head.rangeLast = 999;
    head.entitySize = 1000;
    EXPECT_NE(std::string::npos,
              BuildAnswerHead(head, kNow).find("Content-Length: 900\r\nContent-Range: bytes 100-999/1000\r\n"));
    // Unsatisfiable writes an asterisk where the first and last positions stood, followed by the
    // entity size, here 5000, and a length of 0.
    head.range = HttpAnswerHead::Range::Unsatisfiable;
    head.contentLength = 0;
    head.entitySize = 5000;
    EXPECT_NE(std::string::npos,
              BuildAnswerHead(head, kNow).find("Content-Length: 0\r\nContent-Range: bytes */5000\r\n"));
}

} // namespace
