#include "cmd/quorvane/http_reply.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

constexpr std::time_t kNoon = 1167652800;  // Mon, 01 Jan 2007 12:00:00 GMT

FrameContext http11() {
  FrameContext c;
  c.now = kNoon;
  return c;
}

TEST(ReplyFraming, SmallBodyGetsItsLengthAndADerivedType) {
  ResponseWriter w;
  w.write("<html>hi</html>");
  FramedReply r = frameReply(w, http11());
  EXPECT_EQ(r.bytes,
            "HTTP/1.1 200 OK\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\nContent-Length: 15\r\n"
            "Content-Type: text/html; charset=utf-8\r\n\r\n<html>hi</html>");
  EXPECT_FALSE(r.close);
}

TEST(ReplyFraming, HandlerHeadersAreSortedAndAnEmptyBodyHasLengthZero) {
  ResponseWriter w;
  w.header().set("x-b", "2");
  w.header().set("A-Header", "1");
  w.writeHeader(400);
  w.header().set("Late", "ignored");  // after the status: no effect
  FramedReply r = frameReply(w, http11());
  EXPECT_EQ(r.bytes,
            "HTTP/1.1 400 Bad Request\r\nA-Header: 1\r\nX-B: 2\r\n"
            "Date: Mon, 01 Jan 2007 12:00:00 GMT\r\nContent-Length: 0\r\n\r\n");
}

TEST(ReplyFraming, BodiesOverTheBufferAreChunkedOrCloseDelimited) {
  ResponseWriter exact;
  exact.write(std::string(kReplyBufferBytes, 'a'));
  EXPECT_NE(frameReply(exact, http11()).bytes.find("Content-Length: 2048\r\n"), std::string::npos);

  ResponseWriter big;
  big.header().set("Content-Type", "text/plain");
  big.write(std::string(kReplyBufferBytes + 1, 'a'));
  FramedReply chunked = frameReply(big, http11());
  EXPECT_EQ(chunked.bytes.find("Content-Length"), std::string::npos);
  EXPECT_NE(chunked.bytes.find("Transfer-Encoding: chunked\r\n\r\n801\r\n"), std::string::npos);
  EXPECT_TRUE(chunked.bytes.ends_with(std::string(2049, 'a') + "\r\n0\r\n\r\n"));
  EXPECT_FALSE(chunked.close);

  FrameContext old = http11();
  old.http11 = false;
  old.wants10KeepAlive = true;
  FramedReply delimited = frameReply(big, old);
  EXPECT_TRUE(delimited.bytes.starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_EQ(delimited.bytes.find("Transfer-Encoding"), std::string::npos);
  EXPECT_EQ(delimited.bytes.find("Connection"), std::string::npos);
  EXPECT_TRUE(delimited.bytes.ends_with("\r\n\r\n" + std::string(2049, 'a')));
  EXPECT_TRUE(delimited.close);
}

TEST(ReplyFraming, HeadCarriesTheLengthButNoBody) {
  ResponseWriter w;
  w.header().set("Content-Type", "application/json");
  w.writeHeader(200);
  w.write("{}");
  FrameContext c = http11();
  c.head = true;
  FramedReply r = frameReply(w, c);
  EXPECT_TRUE(r.bytes.ends_with("Content-Length: 2\r\n\r\n"));
}

TEST(ReplyFraming, ConnectionHandling) {
  ResponseWriter w;
  w.write("x");
  FrameContext keep10 = http11();
  keep10.http11 = false;
  keep10.wants10KeepAlive = true;
  FramedReply kept = frameReply(w, keep10);
  EXPECT_NE(kept.bytes.find("Connection: keep-alive\r\n"), std::string::npos);
  EXPECT_FALSE(kept.close);

  FrameContext plain10 = keep10;
  plain10.wants10KeepAlive = false;
  plain10.wantsClose = true;
  FramedReply closed = frameReply(w, plain10);
  EXPECT_EQ(closed.bytes.find("Connection"), std::string::npos);
  EXPECT_TRUE(closed.close);

  FrameContext ask = http11();
  ask.wantsClose = true;
  FramedReply asked = frameReply(w, ask);
  EXPECT_NE(asked.bytes.find("Connection: close\r\n"), std::string::npos);
  EXPECT_TRUE(asked.close);

  FrameContext tooLarge = keep10;
  tooLarge.bodyTooLarge = true;
  FramedReply large = frameReply(w, tooLarge);
  EXPECT_NE(large.bytes.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(large.bytes.find("keep-alive"), std::string::npos);
  EXPECT_TRUE(large.close);

  ResponseWriter byHandler;
  byHandler.header().set("Connection", "close");
  byHandler.writeHeader(417);
  FramedReply handlerClose = frameReply(byHandler, http11());
  EXPECT_EQ(handlerClose.bytes,
            "HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\n"
            "Date: Mon, 01 Jan 2007 12:00:00 GMT\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(handlerClose.close);
}

TEST(ReplyFraming, HandlerSetDateAndLengthAreKept) {
  ResponseWriter w;
  w.header().set("Date", "yesterday");
  w.header().set("Content-Length", "3");
  w.header().set("Content-Type", "text/plain");
  w.write("abcdef");
  FramedReply r = frameReply(w, http11());
  EXPECT_EQ(r.bytes, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Type: text/plain\r\n"
                     "Date: yesterday\r\n\r\nabc");
}

// Fields that framing replaces or takes out never reach the wire, and what is left is
// written as the handler set it, line ends and outer blanks aside.
TEST(ReplyFraming, FramingTakesOutTheFieldsItReplaces) {
  struct Case {
    const char* what;
    int status;
    std::vector<std::pair<const char*, const char*>> fields;
    const char* body;
    bool bodyTooLarge;
    const char* want;
  };
  const Case cases[] = {
      {"unreadable length", 200, {{"Content-Length", "abc"}, {"Content-Type", "text/plain"}}, "hi",
       false,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\n"
       "Content-Length: 2\r\n\r\nhi"},
      {"no body allowed", 204,
       {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}, {"Content-Type", "a/b"}}, "",
       false, "HTTP/1.1 204 No Content\r\nContent-Type: a/b\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\n\r\n"},
      {"not modified", 304, {{"Content-Type", "a/b"}, {"ETag", "\"x\""}}, "", false,
       "HTTP/1.1 304 Not Modified\r\nEtag: \"x\"\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\n\r\n"},
      {"identity coding", 200,
       {{"Transfer-Encoding", "Identity"}, {"Content-Length", "2"}, {"Content-Type", "a/b"}}, "hi",
       false,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: a/b\r\n"
       "Date: Mon, 01 Jan 2007 12:00:00 GMT\r\n\r\nhi"},
      {"other coding", 200,
       {{"Transfer-Encoding", "gzip"}, {"Content-Length", "2"}, {"Content-Type", "a/b"}}, "hi",
       false,
       "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\n"
       "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n"},
      {"body too large", 200, {{"Connection", "keep-alive"}, {"Content-Type", "a/b"}}, "hi", true,
       "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\n"
       "Content-Length: 2\r\nConnection: close\r\n\r\nhi"},
      {"line ends and blanks", 200, {{"X-Note", " \tone\r\ntwo \r\n"}, {"X-Empty", " \t "}}, "", false,
       "HTTP/1.1 200 OK\r\nX-Empty: \r\nX-Note: one  two\r\n"
       "Date: Mon, 01 Jan 2007 12:00:00 GMT\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ResponseWriter w;
    for (const auto& [name, value] : c.fields) w.header().set(name, value);
    w.writeHeader(c.status);
    w.write(c.body);
    FrameContext ctx = http11();
    ctx.bodyTooLarge = c.bodyTooLarge;
    EXPECT_EQ(frameReply(w, ctx).bytes, c.want) << c.what;
  }
}

TEST(ReplyHeader, NamesAreCanonicalAndLookupsIgnoreCase) {
  const std::pair<const char*, const char*> names[] = {
      {"content-type", "Content-Type"},   {"CONTENT-LENGTH", "Content-Length"},
      {"Content-Type", "Content-Type"},   {"x-b", "X-B"},
      {"WWW-Authenticate", "Www-Authenticate"}, {"-x", "-X"},
      {"weird-NAME!", "Weird-Name!"},     {"foo_bar", "Foo_bar"},
      // A byte outside the token set anywhere keeps the whole name as given.
      {"cOnTeNt-tYpE bad", "cOnTeNt-tYpE bad"}, {"a b", "a b"}, {"\xc3\xa9x", "\xc3\xa9x"},
  };
  for (const auto& [in, want] : names) EXPECT_EQ(canonicalHeaderKey(in), want) << in;

  ReplyHeader h;
  h.set("content-type", "a/b");
  h.add("X-MULTI", "1");
  h.add("x-multi", "2");
  EXPECT_TRUE(h.has("CONTENT-TYPE"));
  EXPECT_EQ(h.get("Content-type"), "a/b");
  EXPECT_EQ(h.fields().at("X-Multi"), (std::vector<std::string>{"1", "2"}));
  h.set("X-Multi", "3");
  EXPECT_EQ(h.fields().at("X-Multi"), (std::vector<std::string>{"3"}));
  h.del("x-MULTI");
  EXPECT_FALSE(h.has("X-Multi"));
  EXPECT_EQ(h.get("Missing"), "");
  h.set("a b", "kept");
  EXPECT_EQ(h.get("a b"), "kept");
  EXPECT_FALSE(h.has("A b"));
}

TEST(ReplyWriter, RejectsImpossibleStatusCodes) {
  ResponseWriter w;
  EXPECT_THROW(w.writeHeader(99), std::invalid_argument);
  EXPECT_THROW(w.writeHeader(1000), std::invalid_argument);
  w.writeHeader(999);
  EXPECT_EQ(frameReply(w, http11()).bytes.substr(0, 30), "HTTP/1.1 999 status code 999\r\n");
}

TEST(ReplyHelpers, DateSnifferAndTextError) {
  EXPECT_EQ(httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(httpDate(kNoon), "Mon, 01 Jan 2007 12:00:00 GMT");
  EXPECT_EQ(detectContentType("\n<html>\n"), "text/html; charset=utf-8");
  EXPECT_EQ(detectContentType(" \t<HtMl>"), "text/html; charset=utf-8");
  EXPECT_EQ(detectContentType("<htmlx>"), "text/plain; charset=utf-8");
  EXPECT_EQ(detectContentType("{\"a\": 1}"), "text/plain; charset=utf-8");
  EXPECT_EQ(detectContentType(std::string("\x00\x01", 2)), "application/octet-stream");

  ResponseWriter w;
  writeTextError(w, "boom", 500);
  FramedReply r = frameReply(w, http11());
  EXPECT_EQ(r.bytes,
            "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "X-Content-Type-Options: nosniff\r\nDate: Mon, 01 Jan 2007 12:00:00 GMT\r\n"
            "Content-Length: 5\r\n\r\nboom\n");
}

}  // namespace
}  // namespace quorvane
