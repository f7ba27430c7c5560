#include "cmd/quorvane/http_head.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

RequestHead mustParse(const std::string& head) {
  RequestHead r;
  std::string reason;
  EXPECT_TRUE(parseRequestHead(head, &r, &reason)) << head << " -> " << reason;
  return r;
}

TEST(HeadScan, FindsTheBlankLineWithEitherLineEnd) {
  size_t end = 0;
  std::string crlf = "GET / HTTP/1.1\r\nHost: a\r\n\r\nNEXT";
  ASSERT_EQ(scanHead(crlf, &end), HeadScan::kComplete);
  EXPECT_EQ(crlf.substr(end), "NEXT");
  std::string lf = "GET / HTTP/1.1\nHost: a\n\nNEXT";
  ASSERT_EQ(scanHead(lf, &end), HeadScan::kComplete);
  EXPECT_EQ(lf.substr(end), "NEXT");
  EXPECT_EQ(scanHead("GET / HTTP/1.1\r\nHost: a\r\n", &end), HeadScan::kNeedMore);
}

TEST(HeadScan, GoesOnWhereItStopped) {
  const std::string head = "\nGET / HTTP/1.1\r\nHost: a\r\n\r\nrest";
  HeadScanState state;
  size_t end = 0;
  HeadScan scan = HeadScan::kNeedMore;
  size_t len = 0;
  while (scan == HeadScan::kNeedMore && len < head.size())
    scan = scanHead(std::string_view(head).substr(0, ++len), &end, &state);
  ASSERT_EQ(scan, HeadScan::kComplete);
  EXPECT_EQ(head.substr(end), "rest");
}

TEST(HeadScan, LimitCountsEveryByteOfTheHead) {
  size_t end = 0;
  std::string head = "GET / HTTP/1.1\r\nX: ";
  head += std::string(kMaxHeadBytes - head.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(head.size(), kMaxHeadBytes);
  EXPECT_EQ(scanHead(head, &end), HeadScan::kComplete);
  std::string over = "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n";
  EXPECT_EQ(scanHead(over, &end), HeadScan::kTooLarge);
  EXPECT_EQ(scanHead(std::string(kMaxHeadBytes - 1, 'a'), &end), HeadScan::kNeedMore);
}

TEST(HeadParse, RequestLineTargetAndHeaders) {
  RequestHead r = mustParse("POST /p%61rse?a=1&b=%zz HTTP/1.0\r\nHost:  x:80 \r\nX-Y: v\r\n\r\n");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.major, 1);
  EXPECT_EQ(r.minor, 0);
  EXPECT_EQ(r.path, "/parse");
  EXPECT_TRUE(r.hasQuery);
  EXPECT_EQ(r.rawQuery, "a=1&b=%zz");  // the query is decoded later, field by field
  EXPECT_EQ(r.host, "x:80");
  EXPECT_EQ(r.headers.get("x-y"), "v");
  EXPECT_EQ(r.framing, BodyFraming::kNone);

  RequestHead absolute = mustParse("GET http://example.com:8080/a%20b?q HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(absolute.path, "/a b");
  EXPECT_EQ(absolute.host, "example.com:8080");
  EXPECT_EQ(absolute.rawQuery, "q");

  RequestHead connect = mustParse("CONNECT example.com:443 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(connect.path, "");
  EXPECT_EQ(connect.host, "example.com:443");

  RequestHead emptyQuery = mustParse("GET /x? HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(emptyQuery.hasQuery);
  EXPECT_EQ(emptyQuery.rawQuery, "");
  EXPECT_FALSE(mustParse("GET /x HTTP/1.1\r\nHost: h\r\n\r\n").hasQuery);
}

TEST(HeadParse, MalformedHeadsAndTheirReasons) {
  struct Case {
    const char* head;
    const char* reason;
  } cases[] = {
      {"GET / HTTP/3.0\r\nHost: h\r\n\r\n", "unsupported protocol version"},
      {"GET / HTTP/1.1\r\n\r\n", "missing required Host header"},
      {"GET / HTTP/1.1\r\nHost: a\r\nHOST: a\r\n\r\n", "too many Host headers"},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", "malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: h\r\nX(: 1\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nHost: h\r\n: 1\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\x7f\r\n\r\n", "invalid header value"},
      {"GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", "invalid header value"},
      {"GET  / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"GET / HTTP/1.10\r\nHost: h\r\n\r\n", ""},
      {"GET / http/1.1\r\nHost: h\r\n\r\n", ""},
      {"GET\r\nHost: h\r\n\r\n", ""},
      {"GET /a\x01 HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"GET http://bad host/ HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"GET http://h:8x/ HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"\r\nGET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      // An empty line ends the head: nothing but empty lines may follow it.
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\nX: 1\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: h\r\n\n\r\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: h\r\nx\nx\n\r\n", ""},
  };
  for (const Case& c : cases) {
    RequestHead r;
    std::string reason = "unset";
    EXPECT_FALSE(parseRequestHead(c.head, &r, &reason)) << c.head;
    EXPECT_EQ(reason, c.reason) << c.head;
  }
  RequestHead r;
  std::string reason;
  using namespace std::string_literals;
  EXPECT_FALSE(parseRequestHead("GET / HTTP/1.1\r\nHost: h\r\nX: a\0z\r\n\r\n"s, &r, &reason));
  EXPECT_EQ(reason, "invalid header value");
  // Host may be empty, and HTTP/1.0 and CONNECT need none.
  mustParse("GET / HTTP/1.1\r\nHost:\r\n\r\n");
  mustParse("GET / HTTP/1.0\r\n\r\n");
  mustParse("GET / HTTP/1.1\r\nHost: [::1]:8080\r\nX: tab\there\r\n\r\n");
  // Line ends of either kind, several empty lines at the end, or none at all.
  EXPECT_EQ(mustParse("GET / HTTP/1.1\nHost: h\r\nX: 1\n\n\r\n\n").headers.get("X"), "1");
  mustParse("GET / HTTP/1.0");
}

TEST(HeadParse, FramingThatCouldBeReadTwoWaysIsRefused) {
  const char* refused[] = {
      "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n",
      "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n",
      "Transfer-Encoding: gzip\r\n",
      "Transfer-Encoding: gzip, chunked\r\n",
      "Transfer-Encoding: chunked, chunked\r\n",
      "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
      "Transfer-Encoding: identity\r\n",
      "Transfer-Encoding:\r\n",
      "Content-Length: 3\r\nContent-Length: 4\r\n",
      "Content-Length: 3,3\r\n",
      "Content-Length: +3\r\n",
      "Content-Length: 0x3\r\n",
      "Content-Length:\r\n",
      "Content-Length: 99999999999999999999\r\n",
  };
  for (const char* h : refused) {
    RequestHead r;
    std::string reason;
    EXPECT_FALSE(parseRequestHead(std::string("POST / HTTP/1.1\r\nHost: h\r\n") + h + "\r\n", &r,
                                  &reason))
        << h;
    EXPECT_EQ(reason, "") << h;
  }
  RequestHead r;
  std::string reason;
  EXPECT_FALSE(parseRequestHead("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", &r, &reason));

  RequestHead chunked = mustParse("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:  Chunked \r\n\r\n");
  EXPECT_EQ(chunked.framing, BodyFraming::kChunked);
  RequestHead same = mustParse("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\ncontent-length:  12\r\n\r\n");
  EXPECT_EQ(same.framing, BodyFraming::kLength);
  EXPECT_EQ(same.contentLength, 12u);
  EXPECT_EQ(mustParse("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n").framing,
            BodyFraming::kNone);
}

TEST(HeadParse, ConnectionWishes) {
  EXPECT_FALSE(mustParse("GET / HTTP/1.1\r\nHost: h\r\n\r\n").wantsClose());
  EXPECT_TRUE(mustParse("GET / HTTP/1.1\r\nHost: h\r\nConnection: Upgrade, CLOSE\r\n\r\n").wantsClose());
  EXPECT_TRUE(mustParse("GET / HTTP/1.0\r\n\r\n").wantsClose());
  RequestHead keep = mustParse("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_FALSE(keep.wantsClose());
  EXPECT_TRUE(keep.wants10KeepAlive());
  EXPECT_FALSE(mustParse("GET / HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n").wants10KeepAlive());
  EXPECT_TRUE(mustParse("PRI * HTTP/2.0\r\n\r\n").isHttp2Preface());
}

TEST(HeadParse, TokensInLists) {
  EXPECT_TRUE(hasToken("100-Continue", "100-continue"));
  EXPECT_TRUE(hasToken("foo , 100-continue", "100-continue"));
  EXPECT_FALSE(hasToken("100-continued", "100-continue"));
  EXPECT_FALSE(hasToken("", "close"));
}

TEST(CannedReplies, ExactBytes) {
  EXPECT_EQ(badRequestReply(""),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Connection: close\r\n\r\n400 Bad Request");
  EXPECT_EQ(badRequestReply("missing required Host header"),
            "HTTP/1.1 400 Bad Request: missing required Host header\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "400 Bad Request: missing required Host header");
  EXPECT_EQ(headTooLargeReply(),
            "HTTP/1.1 431 Request Header Fields Too Large\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "431 Request Header Fields Too Large");
}

}  // namespace
}  // namespace quorvane
