// The connection task on one end of a socket pair, with a router of the test's own: what a
// failing handler does to its connection, the log and the task.
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "cmd/quorvane/server.h"

namespace quorvane {
namespace {

namespace asio = boost::asio;

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Serves `request` on a fresh connection; returns what the client received and what the
// server logged.
std::pair<std::string, std::string> serve(const Router& router, const std::string& request) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  timeval tv{10, 0};
  setsockopt(pair[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  int logPipe[2];
  EXPECT_EQ(pipe(logPipe), 0);
  int savedErr = dup(2);
  dup2(logPipe[1], 2);
  close(logPipe[1]);

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.assign(asio::ip::tcp::v4(), pair[0]);
  asio::co_spawn(io, serveConnection(std::move(socket), "192.0.2.1:4321", router), asio::detached);
  std::thread runner([&] { io.run(); });

  EXPECT_EQ(write(pair[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  shutdown(pair[1], SHUT_WR);
  std::string reply = readAll(pair[1]);
  runner.join();
  close(pair[1]);

  dup2(savedErr, 2);
  close(savedErr);
  std::string log = readAll(logPipe[0]);
  close(logPipe[0]);
  return {reply, log};
}

TEST(ConnectionTask, HandlerFailureClosesWithoutReplyAndIsLogged) {
  Router router;
  router.handle("/", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
    w.writeHeader(200);
    w.write("half a reply");
    throw std::runtime_error("telvora.Builder: too large");
    co_return;
  });
  auto [reply, log] = serve(router, "GET / HTTP/1.1\r\nHost: t\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(reply, "");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.find("http: panic serving 192.0.2.1:4321: telvora.Builder: too large\n") !=
              std::string::npos)
      << log;
  // One log line, written at once: the date and time come first, exactly once.
  EXPECT_EQ(log.find("http: panic"), 20u) << log;
  EXPECT_EQ(log.find("http: panic", 21), std::string::npos);
}

TEST(ConnectionTask, OtherConnectionsGoOnAfterAFailure) {
  Router router;
  router.handle("/fail", [](ResponseWriter&, Request&) -> asio::awaitable<void> {
    throw std::logic_error("pattern does not compile");
    co_return;
  });
  router.handle("/", [](ResponseWriter& w, Request&) -> asio::awaitable<void> {
    w.write("fine");
    co_return;
  });
  EXPECT_EQ(serve(router, "GET /fail HTTP/1.1\r\nHost: t\r\n\r\n").first, "");
  auto [reply, log] = serve(router, "GET /ok HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\nfine")) << reply;
  EXPECT_EQ(log, "");
}

// A head larger than the input buffer keeps between requests, with more requests behind it in
// the same read: the buffer is cut down while it still holds them, and each is answered in turn.
TEST(ConnectionTask, AnswersRequestsPipelinedBehindALargeHead) {
  Router router;
  router.handle("/", [](ResponseWriter& w, Request& r) -> asio::awaitable<void> {
    w.write(r.head.path + " " + std::to_string(r.head.headers.get("X-Large").size()));
    co_return;
  });
  const std::string large = "GET /a HTTP/1.1\r\nHost: t\r\nX-Large: " + std::string(300000, 'v') +
                            "\r\n\r\n";
  auto [reply, log] = serve(router, large + "GET /b HTTP/1.1\r\nHost: t\r\n\r\n" + large +
                                        "GET /c HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  const std::string bodies[] = {"/a 300000", "/b 0", "/a 300000", "/c 0"};
  std::size_t at = 0;
  for (const std::string& body : bodies) {
    std::size_t next = reply.find("HTTP/1.1 200 OK\r\n", at);
    ASSERT_NE(next, std::string::npos) << body;
    std::size_t end = reply.find("\r\n\r\n", next);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(reply.substr(end + 4, body.size()), body);
    at = end + 4;
  }
  EXPECT_EQ(reply.find("HTTP/1.1", at), std::string::npos);
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace quorvane
