#include "cmd/quorvane/router.h"

#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "/"},          {"/", "/"},           {"a/b", "/a/b"},       {"//parse", "/parse"},
      {"/a//b///c", "/a/b/c"}, {"/./parse", "/parse"}, {"/a/../parse", "/parse"},
      {"/..", "/"},        {"/../../x", "/x"},   {"/a/b/..", "/a"},     {"/a/b/../", "/a/"},
      {"/parse/", "/parse/"}, {"/x//", "/x/"},   {"/a/./", "/a/"},      {"/.", "/"},
      {"/..a/b.", "/..a/b."}, {"/a/...", "/a/..."},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

TEST(EscapePath, KeepsOnlyPathCharacters) {
  EXPECT_EQ(escapePath("/a-_.~$&+,/:;=@z"), "/a-_.~$&+,/:;=@z");
  EXPECT_EQ(escapePath("/a b?#%\"'<>!*()"), "/a%20b%3F%23%25%22%27%3C%3E%21%2A%28%29");
  EXPECT_EQ(escapePath("/\xc3\xa9\x01"), "/%C3%A9%01");
}

TEST(HtmlEscape, FiveCharacters) {
  EXPECT_EQ(htmlEscape("&<>\"'x"), "&amp;&lt;&gt;&#34;&#39;x");
}

TEST(Redirect, BodyOnlyForGetAndTypeForGetAndHead) {
  ResponseWriter get;
  writeRedirect(get, "GET", "/a?x=\"1\"&y");
  EXPECT_EQ(get.status(), 301);
  EXPECT_EQ(get.sentHeader().get("Location"), "/a?x=\"1\"&y");
  EXPECT_EQ(get.sentHeader().get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(get.body(), "<a href=\"/a?x=&#34;1&#34;&amp;y\">Moved Permanently</a>.\n\n");

  ResponseWriter head;
  writeRedirect(head, "HEAD", "/a");
  EXPECT_EQ(head.sentHeader().get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.body(), "");

  ResponseWriter post;
  writeRedirect(post, "POST", "/a");
  EXPECT_FALSE(post.sentHeader().has("Content-Type"));
  EXPECT_EQ(post.body(), "");
}

Handler tagged(int* hit, int tag) {
  return [hit, tag](ResponseWriter&, Request&) -> boost::asio::awaitable<void> {
    *hit = tag;
    co_return;
  };
}

RequestHead headFor(const std::string& method, const std::string& target) {
  RequestHead h;
  std::string reason;
  EXPECT_TRUE(parseRequestHead(method + " " + target + " HTTP/1.1\r\nHost: h\r\n\r\n", &h, &reason));
  return h;
}

// Runs the handler that the router picks and returns its tag, or 0 when none is picked.
int pick(const Router& r, int* hit, const std::string& target) {
  Router::Decision d = r.route(headFor("GET", target));
  if (d.kind != Router::Decision::kHandler) return 0;
  *hit = 0;
  boost::asio::io_context io;
  ResponseWriter w;
  Request req;
  boost::asio::co_spawn(io, (*d.handler)(w, req), boost::asio::detached);
  io.run();
  return *hit;
}

TEST(Router, ExactBeatsPrefixAndLongestPrefixWins) {
  int hit = 0;
  Router r;
  r.handle("/", tagged(&hit, 2));
  r.handle("/static/", tagged(&hit, 3));
  r.handle("/parse", tagged(&hit, 1));
  struct Case {
    const char* target;
    int tag;
  } cases[] = {{"/parse", 1},   {"/parse/", 2},     {"/PARSE", 2},  {"/parsex", 2},
               {"/p%61rse", 1}, {"/static/a/b", 3}, {"/static", 2}, {"/", 2},
               {"/parse?phone=1", 1}};
  for (const Case& c : cases) EXPECT_EQ(pick(r, &hit, c.target), c.tag) << c.target;
}

TEST(Router, RedirectsStarAndConnect) {
  int hit = 0;
  Router r;
  r.handle("/parse", tagged(&hit, 1));
  r.handle("/", tagged(&hit, 2));

  Router::Decision d = r.route(headFor("GET", "//parse?a=1&b"));
  EXPECT_EQ(d.kind, Router::Decision::kRedirect);
  EXPECT_EQ(d.location, "/parse?a=1&b");
  EXPECT_EQ(r.route(headFor("POST", "/a/%2e%2e/parse")).location, "/parse");
  EXPECT_EQ(r.route(headFor("GET", "/a%20b/./")).location, "/a%20b/");
  EXPECT_EQ(r.route(headFor("GET", "/x?")).kind, Router::Decision::kHandler);
  EXPECT_EQ(r.route(headFor("GET", "/x/.?")).location, "/x?");

  EXPECT_EQ(r.route(headFor("OPTIONS", "*")).kind, Router::Decision::kStar);
  EXPECT_EQ(r.route(headFor("GET", "*")).kind, Router::Decision::kStar);

  // CONNECT is matched as sent: an authority has no path, and no path is cleaned.
  EXPECT_EQ(r.route(headFor("CONNECT", "example.com:443")).kind, Router::Decision::kNotFound);
  EXPECT_EQ(r.route(headFor("CONNECT", "//parse")).kind, Router::Decision::kHandler);

  // With nothing registered for "/", unknown paths are not found.
  Router only;
  only.handle("/parse", tagged(&hit, 1));
  EXPECT_EQ(only.route(headFor("GET", "/other")).kind, Router::Decision::kNotFound);
}

TEST(Router, NotFoundReply) {
  ResponseWriter w;
  writeNotFound(w);
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.sentHeader().get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sentHeader().get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.body(), "404 page not found\n");
}

}  // namespace
}  // namespace quorvane
