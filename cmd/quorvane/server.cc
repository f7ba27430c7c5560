#include "cmd/quorvane/server.h"

#include <arpa/inet.h>
#include <execinfo.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cmd/quorvane/cpu_limit.h"
#include "cmd/quorvane/event_loop.h"
#include "cmd/quorvane/http_body.h"
#include "cmd/quorvane/http_head.h"
#include "cmd/quorvane/http_reply.h"
#include "cmd/quorvane/log.h"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Unread request body that is dropped before a reply; more than this closes the connection.
constexpr std::size_t kMaxDrainBytes = 262144;
// Request body of "OPTIONS *" that is read and dropped.
constexpr std::size_t kMaxOptionsBody = 4096;
constexpr std::size_t kMaxTraceBytes = 65536;
constexpr auto kLinger = 500ms;
// An input buffer grown past this is cut down to what it holds between requests.
constexpr std::size_t kKeptInputBytes = 65536;
constexpr int kKeepAliveSeconds = 180;

std::string endpointText(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
  if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
    inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin6_port));
  }
  inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
  return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
}

std::string callTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  std::unique_ptr<char*, decltype(&std::free)> names(backtrace_symbols(frames, n), &std::free);
  std::string trace;
  for (int i = 0; i < n; ++i) {
    trace += names ? names.get()[i] : "?";
    trace += '\n';
  }
  if (trace.size() > kMaxTraceBytes) trace.resize(kMaxTraceBytes);
  return trace;
}

class Connection;

// The body of the current request, read from the connection's buffer and socket.
class ConnectionBody final : public RequestBody {
 public:
  ConnectionBody(Connection& c, const RequestHead& head)
      : conn_(c), framing_(head.framing), remaining_(head.contentLength),
        ended_(head.framing == BodyFraming::kNone) {}

  asio::awaitable<std::size_t> read(char* dst, std::size_t n) override;
  bool ended() const override { return ended_; }
  bool failed() const override { return failed_; }

  bool expectContinue = false;  // send "100 Continue" at the first read
  bool continueSent = false;

 private:
  Connection& conn_;
  BodyFraming framing_;
  uint64_t remaining_;
  ChunkedDecoder chunks_;
  bool ended_;
  bool failed_ = false;
};

class Connection {
 public:
  Connection(tcp::socket socket, std::string remote, const Router& router)
      : socket_(std::move(socket)), remote_(std::move(remote)), router_(router) {}

  asio::awaitable<void> run();

  // Appends at least one byte to in_; false at the end of input or on a read failure.
  asio::awaitable<bool> fill();
  asio::awaitable<bool> send(std::string_view bytes);

  std::string in_;  // bytes read and not yet used

 private:
  void readAvailable();
  void noteReadFailure(const boost::system::error_code& ec);
  asio::awaitable<void> dispatch(ResponseWriter& w, Request& r, bool* bodyTooLarge);
  asio::awaitable<void> drainForever();
  // Stops sending and closes once the client has closed, or after the linger time, so that
  // unread input does not turn into a reset that destroys the reply in flight.
  asio::awaitable<void> lingerAndClose();

  tcp::socket socket_;
  std::string remote_;
  const Router& router_;
  bool eof_ = false;
  bool readFailed_ = false;
  // What a waiting read lands in. A read that waits for data with a buffer of its own goes
  // straight back to the reactor's queue once the socket was drained, where a bare wait for
  // readability re-arms the descriptor with a system call on every request; it is small, so
  // that an idle connection still holds little.
  char waitBuffer_[512];
};

asio::awaitable<std::size_t> ConnectionBody::read(char* dst, std::size_t n) {
  if (ended_ || failed_ || n == 0) co_return 0;
  if (expectContinue && !continueSent) {
    continueSent = true;
    if (!co_await conn_.send("HTTP/1.1 100 Continue\r\n\r\n")) {
      failed_ = true;
      co_return 0;
    }
  }
  for (;;) {
    std::string& in = conn_.in_;
    if (framing_ == BodyFraming::kLength) {
      if (!in.empty()) {
        std::size_t take = static_cast<std::size_t>(
            std::min<uint64_t>({static_cast<uint64_t>(n), remaining_, in.size()}));
        std::memcpy(dst, in.data(), take);
        in.erase(0, take);
        remaining_ -= take;
        if (remaining_ == 0) ended_ = true;
        co_return take;
      }
    } else if (!in.empty()) {
      std::string out;
      std::size_t used = chunks_.feed(in, &out, n);
      in.erase(0, used);
      if (chunks_.failed()) {
        failed_ = true;
        co_return 0;
      }
      if (chunks_.done()) ended_ = true;
      if (!out.empty()) {
        std::memcpy(dst, out.data(), out.size());
        co_return out.size();
      }
      if (ended_) co_return 0;
      if (!in.empty()) continue;
    }
    if (!co_await conn_.fill()) {
      failed_ = true;  // the body ended before its framing said
      co_return 0;
    }
  }
}

void Connection::noteReadFailure(const boost::system::error_code& ec) {
  if (ec == asio::error::eof) eof_ = true;
  else readFailed_ = true;
}

// Adds what the socket holds now, without waiting for more.
void Connection::readAvailable() {
  char buf[16384];
  boost::system::error_code ec;
  std::size_t n = socket_.read_some(asio::buffer(buf), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) return;
  if (ec) {
    noteReadFailure(ec);
    return;
  }
  in_.append(buf, n);
}

asio::awaitable<bool> Connection::fill() {
  if (eof_ || readFailed_) co_return false;
  auto [ec, n] = co_await socket_.async_read_some(asio::buffer(waitBuffer_), kTuple);
  if (ec) {
    noteReadFailure(ec);
    co_return false;
  }
  in_.append(waitBuffer_, n);
  // A full small buffer leaves the rest of a larger head or body in the socket: take what
  // is there in one more read rather than one more trip through the reactor.
  if (n == sizeof waitBuffer_) readAvailable();
  co_return true;
}

asio::awaitable<bool> Connection::send(std::string_view bytes) {
  auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()), kTuple);
  co_return !ec;
}

asio::awaitable<void> Connection::drainForever() {
  for (;;) {
    bool more = co_await fill();
    if (!more) break;
    in_.clear();
  }
  co_return;
}

asio::awaitable<void> Connection::lingerAndClose() {
  boost::system::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  in_.clear();
  if (!eof_ && !readFailed_) {
    asio::steady_timer timer(co_await asio::this_coro::executor, kLinger);
    co_await (timer.async_wait(kTuple) || drainForever());
  }
  socket_.close(ec);
}

asio::awaitable<void> Connection::dispatch(ResponseWriter& w, Request& r, bool* bodyTooLarge) {
  Router::Decision d = router_.route(r.head);
  switch (d.kind) {
    case Router::Decision::kStar:
      if (r.head.method == "OPTIONS") {
        w.header().set("Content-Length", "0");
        std::string buf(1024, '\0');
        std::size_t got = 0;
        while (got <= kMaxOptionsBody) {
          std::size_t n = co_await r.body->read(buf.data(), buf.size());
          if (n == 0) break;
          got += n;
        }
        if (got > kMaxOptionsBody) {
          w.header().set("Connection", "close");
          *bodyTooLarge = true;
        }
      } else {
        if (r.head.protoAtLeast(1, 1)) w.header().set("Connection", "close");
        w.writeHeader(400);
      }
      break;
    case Router::Decision::kRedirect:
      writeRedirect(w, r.head.method, d.location);
      break;
    case Router::Decision::kNotFound:
      writeNotFound(w);
      break;
    case Router::Decision::kHandler:
      co_await (*d.handler)(w, r);
      break;
  }
}

asio::awaitable<void> Connection::run() {
  bool afterPost = false;
  for (;;) {
    // Some clients send a stray line end after a POST body.
    for (int skipped = 0; afterPost && skipped < 4; ++skipped) {
      if (in_.empty() && !co_await fill()) break;
      if (in_.empty() || (in_[0] != '\r' && in_[0] != '\n')) break;
      in_.erase(0, 1);
    }

    std::size_t headEnd = 0;
    HeadScanState scanState;
    for (;;) {
      HeadScan scan = scanHead(in_, &headEnd, &scanState);
      if (scan == HeadScan::kComplete) break;
      if (scan == HeadScan::kTooLarge) {
        co_await send(headTooLargeReply());
        co_await lingerAndClose();
        co_return;
      }
      if (!co_await fill()) {
        if (!readFailed_ && hasFirstLine(in_)) co_await send(badRequestReply(""));
        co_await lingerAndClose();
        co_return;
      }
    }
    RequestHead head;
    std::string reason;
    bool parsed = parseRequestHead(std::string_view(in_).substr(0, headEnd), &head, &reason);
    in_.erase(0, headEnd);
    if (!parsed) {
      co_await send(badRequestReply(reason));
      co_await lingerAndClose();
      co_return;
    }
    afterPost = head.method == "POST";

    ConnectionBody body(*this, head);
    Request request{std::move(head), &body, remote_};
    const RequestHead& h = request.head;
    ResponseWriter w;
    bool bodyTooLarge = false;

    std::string_view expect = h.headers.get("Expect");
    bool runHandler = true;
    if (hasToken(expect, "100-continue")) {
      if (h.protoAtLeast(1, 1) && h.framing != BodyFraming::kNone) body.expectContinue = true;
    } else if (!expect.empty()) {
      w.header().set("Connection", "close");
      w.writeHeader(417);
      runHandler = false;
    }

    if (runHandler) {
      bool failed = false;
      std::string failure;
      try {
        co_await dispatch(w, request, &bodyTooLarge);
      } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
      } catch (...) {
        failed = true;
        failure = "unknown failure";
      }
      if (failed) {
        logLine("http: panic serving " + remote_ + ": " + failure + "\n" + callTrace());
        co_await lingerAndClose();
        co_return;
      }
    }

    FrameContext ctx;
    if (!body.ended() && !body.failed() && !bodyTooLarge) {
      if (body.expectContinue || !runHandler) {
        // The handler stopped short of the end, or the expectation failed: the client may
        // still be deciding whether to send the rest, so waiting for it could stall the
        // reply, and what follows on the wire is not known to be a request.
        ctx.closeAfter = true;
      } else {
        std::unique_ptr<char[]> scratch(new char[16384]);
        std::size_t dropped = 0;
        while (dropped <= kMaxDrainBytes) {
          std::size_t want = std::min<std::size_t>(16384, kMaxDrainBytes + 1 - dropped);
          std::size_t n = co_await body.read(scratch.get(), want);
          if (n == 0) break;
          dropped += n;
        }
        if (dropped > kMaxDrainBytes) bodyTooLarge = true;
      }
    }
    if (body.failed()) ctx.closeAfter = true;
    ctx.http11 = h.protoAtLeast(1, 1);
    ctx.head = h.method == "HEAD";
    ctx.wants10KeepAlive = h.wants10KeepAlive();
    ctx.wantsClose = h.wantsClose() || h.isHttp2Preface();
    ctx.bodyTooLarge = bodyTooLarge;
    ctx.now = std::time(nullptr);
    FramedReply reply = frameReply(w, ctx);
    if (!co_await send(reply.bytes)) {
      boost::system::error_code ec;
      socket_.close(ec);
      co_return;
    }
    if (reply.close) {
      co_await lingerAndClose();
      co_return;
    }
    // What a large head or body grew the buffer to goes back, also when pipelined requests
    // keep it from emptying.
    if (in_.empty()) std::string().swap(in_);
    else if (in_.capacity() > kKeptInputBytes) in_.shrink_to_fit();
  }
}

struct ListenFailure {
  const char* call = nullptr;
  int err = 0;
};

int openListener(int family, ListenFailure* failure) {
  auto fail = [&](const char* call, int fd) {
    failure->call = call;
    failure->err = errno;
    if (fd >= 0) ::close(fd);
    return -1;
  };
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket", -1);
  int on = 1, off = 0;
  if (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
    return fail("setsockopt", fd);
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return fail("setsockopt", fd);
  sockaddr_storage ss{};
  socklen_t len;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_any;
    a->sin6_port = htons(8080);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_ANY);
    a->sin_port = htons(8080);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) return fail("bind", fd);
  if (::listen(fd, SOMAXCONN) != 0) return fail("listen", fd);
  return fd;
}

// Whether an IPv6 listener failed because this system cannot carry IPv4 on it.
bool noDualStack(const ListenFailure& f) {
  std::string_view call = f.call;
  return call == "socket" || call == "setsockopt" ||
         (call == "bind" && (f.err == EADDRNOTAVAIL || f.err == EAFNOSUPPORT));
}

// An event loop and the one thread that runs it. Everything its connections need from the
// system (the reactor's descriptors, the socket and timer services) is made here, before the
// listener accepts, so that once serving only accept itself can fail for want of descriptors.
struct EventLoop {
  explicit EventLoop(bool look) {
    // A timer and a socket start the services they use, and with them the reactor.
    asio::steady_timer timer(io);
    tcp::socket socket(io);
    std::thread([this, look] { runLoop(io, look); }).detach();
  }

  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
};

}  // namespace

unsigned loopCount(unsigned cpus, std::optional<double> cpuLimit, rlim_t files) {
  unsigned n = std::max(1u, cpus);
  // A loop beyond the limit has no CPU time to run on, only a share of the quota to wait for.
  if (cpuLimit) n = std::min(n, static_cast<unsigned>(std::max(1.0, std::ceil(*cpuLimit))));
  if (files != RLIM_INFINITY) n = static_cast<unsigned>(std::min<rlim_t>(n, std::max<rlim_t>(1, files / 64)));
  return n;
}

bool loopsMayLook(std::optional<double> cpuLimit, unsigned loops) {
  // Looking keeps a loop's CPU busy: with a CPU of quota for each loop that costs no request
  // its time, but with less the loops would spend the quota their requests need.
  return !cpuLimit || *cpuLimit >= loops;
}

namespace {

// The CPUs this process may run on: under a CPU set (taskset, a container) these are fewer than
// the machine's, and a loop per machine thread would crowd them.
unsigned allowedCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::thread::hardware_concurrency();
}

rlim_t fileLimit() {
  rlimit files{};
  return ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : RLIM_INFINITY;
}

}  // namespace

unsigned loopCount() { return loopCount(allowedCpus(), cgroupCpuLimit(), fileLimit()); }

namespace {

void setSocketOptions(int fd) {
  int on = 1, secs = kKeepAliveSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
  // Each reply is one write, whole: held back until the last is acknowledged, the reply to a
  // pipelined request would wait out the client's delayed acknowledgement (40 ms on Linux).
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket, std::string remote, const Router& router) {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  Connection connection(std::move(socket), std::move(remote), router);
  co_await connection.run();
}

std::string systemMessage(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}

AcceptFailure classifyAcceptError(int err) {
  switch (err) {
    case ECONNABORTED:
      return AcceptFailure::kSkip;
    case EINTR:
    case EMFILE:
    case ECONNRESET:
    case EAGAIN:
    case ETIMEDOUT:
    // Network errors of the new connection that accept reports on this system. A full
    // system file table (ENFILE) or a lack of memory is no such error: it ends serving.
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return AcceptFailure::kTemporary;
    default:
      return AcceptFailure::kFatal;
  }
}

std::chrono::milliseconds nextAcceptPause(std::chrono::milliseconds previous) {
  if (previous.count() == 0) return 5ms;
  return std::min<std::chrono::milliseconds>(previous * 2, 1000ms);
}

std::string formatPause(std::chrono::milliseconds pause) {
  if (pause.count() % 1000 == 0) return std::to_string(pause.count() / 1000) + "s";
  return std::to_string(pause.count()) + "ms";
}

std::string listenAndServe(const Router& router) {
  ListenFailure failure;
  int fd = openListener(AF_INET6, &failure);
  if (fd < 0 && noDualStack(failure)) fd = openListener(AF_INET, &failure);
  if (fd < 0) return std::string("listen tcp :8080: ") + failure.call + ": " + systemMessage(failure.err);

  sockaddr_storage own{};
  socklen_t ownLen = sizeof own;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLen);
  std::string ownAddr = endpointText(own);

  ::signal(SIGPIPE, SIG_IGN);
  // Never freed: their threads run until the process ends. A loop that cannot be made leaves
  // serving to those made before it.
  std::vector<EventLoop*> loops;
  const auto cpuLimit = cgroupCpuLimit();
  const unsigned count = loopCount(allowedCpus(), cpuLimit, fileLimit());
  const bool look = loopsMayLook(cpuLimit, count);
  for (unsigned i = count; i > 0; --i) {
    int err = 0;
    try {
      loops.push_back(new EventLoop(look));
      continue;
    } catch (const boost::system::system_error& e) {
      err = e.code().value();
    } catch (const std::system_error& e) {
      err = e.code().value();
    }
    if (loops.empty()) return "event loop: " + systemMessage(err);
    break;
  }
  std::size_t next = 0;

  std::chrono::milliseconds pause{0};
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    int conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
    if (conn < 0) {
      int err = errno;
      switch (classifyAcceptError(err)) {
        case AcceptFailure::kSkip:
          continue;
        case AcceptFailure::kTemporary:
          pause = nextAcceptPause(pause);
          logLine("http: Accept error: accept tcp " + ownAddr + ": accept: " + systemMessage(err) +
                  "; retrying in " + formatPause(pause));
          std::this_thread::sleep_for(pause);
          continue;
        case AcceptFailure::kFatal:
          return "accept tcp " + ownAddr + ": accept: " + systemMessage(err);
      }
    }
    pause = std::chrono::milliseconds{0};
    setSocketOptions(conn);
    // A loop has one thread, so a connection's handlers never run at once: no strand needed.
    asio::io_context& io = loops[next]->io;
    next = (next + 1) % loops.size();
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.assign(peer.ss_family == AF_INET ? tcp::v4() : tcp::v6(), conn, ec);
    if (ec) {
      ::close(conn);
      continue;
    }
    asio::co_spawn(io, serveConnection(std::move(socket), endpointText(peer), router),
                   asio::detached);
  }
}

}  // namespace quorvane
