// The request parser on its own: heads in, request fields out.
#include "http/HttpRequest.h"
#include "http/HttpText.h"

#include <gtest/gtest.h>

namespace {

HttpRequest parse(const std::string& head, HttpParseResult expected = HttpParseResult::Ok)
{
    HttpRequest request;
    std::string line;
    EXPECT_EQ(expected, ParseRequestHead(head, request, line)) << head;
    return request;
}

struct PathCase {
    const char* target;
    const char* path;
};

TEST(HttpRequestTest, TargetsBecomeNormalisedPaths)
{
    const PathCase cases[] = {
        {"http://host:3689/a/b", "/a/b"},
        {"/x//y", "/y"},
        {"/a/./b/../c", "/a/c"},
        {"/a/b/../../c", "/c"},
        {"/../../etc", "/etc"},
        {"/a/b/", "/a/b/"},
        {"/a/..", "/a/.."},
        {"/databases?a=http://x/y", "/databases"},
        {"foo", "foo"},
        {"http://host", "/"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(c.path, parse(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n").path) << c.target;
}

TEST(HttpRequestTest, ProtocolVersions)
{
    EXPECT_DOUBLE_EQ(1.1, parse("GET / HTTP/1.1\r\n\r\n").protocolVersion);
    EXPECT_DOUBLE_EQ(1.0, parse("GET / HTTP/1.0\r\n\r\n").protocolVersion);
    EXPECT_DOUBLE_EQ(1.0, parse("GET / HTTP/0\r\n\r\n").protocolVersion);
    EXPECT_DOUBLE_EQ(1.0, parse("GET /\r\n\r\n").protocolVersion);
    EXPECT_DOUBLE_EQ(1.0, parse("GET / HTTP/-3\r\n\r\n").protocolVersion);
    EXPECT_DOUBLE_EQ(1.0, parse("GET / http/nan\r\n\r\n").protocolVersion);
    parse("GET / HTTP/1.2\r\n\r\n", HttpParseResult::VersionNotSupported);
    parse("GET / HTTP/1e999\r\n\r\n", HttpParseResult::VersionNotSupported);
    parse("POST / HTTP/1.1\r\n\r\n", HttpParseResult::MethodNotImplemented);
    parse("HEAD / HTTP/1.1\r\n\r\n", HttpParseResult::MethodNotImplemented);
    EXPECT_EQ(1, parse("get / HTTP/1.1\r\n\r\n").method);
    EXPECT_EQ("", parse("\r\n").path); // an empty request line
}

TEST(HttpRequestTest, QueryVariables)
{
    HttpRequest request = parse("GET /x?a.b=1&c=x+y%21&c=second&flag&&%41=%4a%zz HTTP/1.1\r\n\r\n");
    ASSERT_NE(nullptr, request.FindVariable("a_dot_b"));
    EXPECT_EQ("1", *request.FindVariable("a_dot_b"));
    EXPECT_EQ("x y!", *request.FindVariable("c")); // the first value wins
    ASSERT_EQ(2u, request.variables[1].values.size());
    EXPECT_EQ("second", request.variables[1].values[1]);
    EXPECT_EQ("", *request.FindVariable("flag"));
    EXPECT_EQ("J%zz", *request.FindVariable("%41")); // names are not decoded
    EXPECT_EQ(nullptr, request.FindVariable("a.b"));
    EXPECT_EQ("/x", request.path);

    // A name over 49 bytes is dropped, not cut.
    HttpRequest longName = parse("GET /?" + std::string(50, 'n') + "=1&" + std::string(49, 'm') + "=2 HTTP/1.1\r\n\r\n");
    ASSERT_EQ(1u, longName.variables.size());
    EXPECT_EQ(std::string(49, 'm'), longName.variables[0].name);
}

TEST(HttpRequestTest, HeaderLines)
{
    HttpRequest request = parse("GET / HTTP/1.1\r\n"
                                "user-agent: iTunes/4.6 (Windows; N)\r\n"
                                "Accept-Encoding: gzip\r\n"
                                "Client-DAAP-Version: 3.0\r\n"
                                "Connection:   close\r\n"
                                "Cookie: a=1; b=two;  c=3\r\n"
                                "X-Other: ignored\r\n"
                                "\r\n"
                                "User-Agent: after the head\r\n");
    EXPECT_EQ("iTunes/4.6 (Windows; N)", request.userAgent);
    EXPECT_EQ("gzip", request.acceptEncoding);
    EXPECT_DOUBLE_EQ(3.0, request.daapVersion);
    EXPECT_TRUE(request.closeConnection);
    EXPECT_EQ("1", *request.FindVariable("a"));
    EXPECT_EQ("two", *request.FindVariable("b"));
    EXPECT_EQ("3", *request.FindVariable("c"));
}

TEST(HttpRequestTest, BasicCredentials)
{
    // "user:word" and "justauser"
    HttpRequest withColon = parse("GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjp3b3Jk\r\n\r\n");
    EXPECT_EQ(9, withColon.authLength);
    EXPECT_EQ("word", withColon.authPassword);
    HttpRequest withoutColon = parse("GET / HTTP/1.1\r\nAuthorization: Basic anVzdGF1c2Vy\r\n\r\n");
    EXPECT_EQ(9, withoutColon.authLength);
    EXPECT_EQ("", withoutColon.authPassword);
    EXPECT_EQ(0, parse("GET / HTTP/1.1\r\nAuthorization: basic dXNlcjp3b3Jk\r\n\r\n").authLength);
    // Oversized credentials are cut, not overrun.
    std::string huge(4000, 'Q');
    HttpRequest cut = parse("GET / HTTP/1.1\r\nAuthorization: Basic " + huge + "\r\n\r\n");
    EXPECT_EQ(static_cast<int>(kMaxCredentialsSize), cut.authLength);
    EXPECT_EQ("", cut.authPassword);
    // "u:" and 200 letters: the password keeps 127 of them.
    HttpRequest longPassword = parse("GET / HTTP/1.1\r\nAuthorization: Basic dTpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcA==\r\n\r\n");
    EXPECT_EQ(202, longPassword.authLength);
    EXPECT_EQ(std::string(kMaxPasswordSize, 'p'), longPassword.authPassword);
}

struct RangeCase {
    const char* header;
    bool hasRange;
    int64_t start;
    int64_t end;
};

TEST(HttpRequestTest, RangeHeaders)
{
    const RangeCase cases[] = {
        {"Range: bytes=0-", true, 0, -1},
        {"Range: bytes=100-", true, 100, -1},
        {"Range: bytes=1000-1999", true, 1000, 1999},
        {"Range: bytes=0-0", true, 0, 0},
        {"Range: bytes=0-1,5-6", true, 0, 1},
        {"Range: bytes=500-100", false, 0, -1},
        {"Range: bytes=-5", false, 0, -1},
        {"Range: bytes", false, 0, -1},
        {"Range: bytes=abc-", false, 0, -1},
        {"Range: bytes=99999999999999999999-", false, 0, -1},
        {"Range: bytes=5-99999999999999999999", false, 0, -1},
    };
    for (const RangeCase& c : cases) {
        HttpRequest request = parse(std::string("GET / HTTP/1.1\r\n") + c.header + "\r\n\r\n");
        EXPECT_EQ(c.hasRange, request.hasRange) << c.header;
        if (c.hasRange) {
            EXPECT_EQ(c.start, request.rangeStart) << c.header;
            EXPECT_EQ(c.end, request.rangeEnd) << c.header;
        }
    }
}

TEST(HttpRequestTest, HeadEnds)
{
    EXPECT_EQ(18u, FindRequestHeadEnd("GET / HTTP/1.1\r\n\r\nGET /next"));
    EXPECT_EQ(16u, FindRequestHeadEnd("GET / HTTP/1.1\n\nrest"));
    EXPECT_EQ(17u, FindRequestHeadEnd("GET / HTTP/1.1\r\n\n"));
    EXPECT_EQ(2u, FindRequestHeadEnd("\r\n"));
    EXPECT_EQ(std::string::npos, FindRequestHeadEnd("GET / HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_EQ(std::string::npos, FindRequestHeadEnd("GET / HTTP/1.1\r\n\r\n", 17));
    EXPECT_EQ(std::string::npos, FindRequestHeadEnd(""));
}

TEST(HttpRequestTest, UrlDecoding)
{
    EXPECT_EQ("a b!", UrlDecode("a+b%21"));
    EXPECT_EQ("%", UrlDecode("%"));
    EXPECT_EQ("%4", UrlDecode("%4"));
    EXPECT_EQ("%g1", UrlDecode("%g1"));
    EXPECT_EQ(std::string("a\0b", 3), UrlDecode("a%00b"));
    EXPECT_EQ("\xc3\xa9", UrlDecode("%C3%a9"));
}

} // namespace
