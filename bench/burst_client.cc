// A burst after a quiet spell, for how the service copes when light traffic turns heavy at once:
//   burst_client CONNECTIONS INTERVAL_MS SECONDS BURST [THREADS=4]
// Opens CONNECTIONS keep-alive connections; each sends one "/parse" every INTERVAL_MS on a fixed
// schedule (the connections' schedules staggered) for SECONDS, waiting for each reply before the
// next. Once every reply of that spell is in, every connection sends BURST pipelined requests at
// the same moment. Prints one line:
//   paced-replies paced-p50-us paced-p99-us burst-ms burst-median-ms failures
// where burst-ms is the time from the burst's start until the last of its replies, and
// burst-median-ms when half the connections had all of theirs. The connections are shared out
// among THREADS threads, each with an epoll set of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kRequest =
    "GET /parse?phone=2015550123&country=US HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr long kBurstLimitNs = 30'000'000'000L;

long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

struct Conn {
  int fd = -1;
  std::string in;
  std::string out;       // requests not yet written
  int awaited = 0;       // replies still to come
  long sentAt = 0;       // of the paced request in flight
  long due = 0;          // of the next paced request
  long doneAt = 0;       // when the burst's last reply came
  bool failed = false;
};

// Takes every whole reply off c.in; counts a failure for any that is not a 200.
int takeReplies(Conn& c) {
  int n = 0;
  for (;;) {
    std::size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) return n;
    std::size_t at = c.in.find("Content-Length: ");
    std::size_t length = at < end ? std::strtoul(c.in.c_str() + at + 16, nullptr, 10) : 0;
    if (c.in.size() < end + 4 + length) return n;
    if (c.in.compare(0, 12, "HTTP/1.1 200") != 0) c.failed = true;
    c.in.erase(0, end + 4 + length);
    ++n;
  }
}

// Writes what c.out holds as far as the socket takes it.
void flush(Conn& c) {
  while (!c.out.empty()) {
    ssize_t n = ::write(c.fd, c.out.data(), c.out.size());
    if (n < 0) {
      if (errno != EAGAIN) c.failed = true;
      return;
    }
    c.out.erase(0, static_cast<std::size_t>(n));
  }
}

// Reads what the socket holds; the replies it completed.
int readReplies(Conn& c) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n > 0) {
      c.in.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || errno != EAGAIN) c.failed = true;
    break;
  }
  return takeReplies(c);
}

struct Worker {
  std::vector<Conn> conns;
  int epfd = -1;
  std::vector<long> latencies;
  long burstEnd = 0;
  int failures = 0;

  void watch(Conn& c, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &c;
    epoll_ctl(epfd, EPOLL_CTL_MOD, c.fd, &ev);
  }

  void send(Conn& c, int requests) {
    for (int i = 0; i < requests; ++i) c.out.append(kRequest);
    c.awaited += requests;
    flush(c);
    if (!c.out.empty()) watch(c, EPOLLIN | EPOLLOUT);
  }

  // Waits up to `timeoutMs` and handles what arrives; `onReplies` sees each connection that
  // completed replies.
  template <typename F>
  void poll(int timeoutMs, F onReplies) {
    epoll_event events[256];
    int n = epoll_wait(epfd, events, 256, timeoutMs);
    for (int i = 0; i < n; ++i) {
      Conn& c = *static_cast<Conn*>(events[i].data.ptr);
      if (events[i].events & EPOLLOUT) {
        flush(c);
        if (c.out.empty()) watch(c, EPOLLIN);
      }
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        int got = readReplies(c);
        if (got > 0) {
          c.awaited -= got;
          onReplies(c);
        }
      }
      if (c.failed) epoll_ctl(epfd, EPOLL_CTL_DEL, c.fd, nullptr);
    }
  }

  void paced(long interval, long until) {
    for (;;) {
      long now = nowNs();
      long next = until;
      for (Conn& c : conns) {
        if (c.failed) continue;
        if (c.awaited == 0 && c.due <= now && c.due < until) {
          c.sentAt = now;
          c.due += interval;
          send(c, 1);
        }
        if (c.due < until) next = std::min(next, c.due);
      }
      bool waiting = std::any_of(conns.begin(), conns.end(),
                                 [](const Conn& c) { return !c.failed && c.awaited > 0; });
      if (now >= until && !waiting) return;
      long wait = std::max(0L, next - now);
      poll(static_cast<int>(std::min(wait / 1000000 + 1, 100L)), [&](Conn& c) {
        latencies.push_back(nowNs() - c.sentAt);
      });
    }
  }

  void burst(int requests, long start) {
    for (Conn& c : conns)
      if (!c.failed) send(c, requests);
    for (;;) {
      bool waiting = std::any_of(conns.begin(), conns.end(),
                                 [](const Conn& c) { return !c.failed && c.awaited > 0; });
      if (!waiting || nowNs() - start > kBurstLimitNs) break;
      poll(100, [&](Conn& c) {
        if (c.awaited == 0) c.doneAt = nowNs();
      });
    }
    for (Conn& c : conns) {
      if (c.failed || c.awaited > 0) ++failures;
      else burstEnd = std::max(burstEnd, c.doneAt);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::fprintf(stderr, "usage: burst_client CONNECTIONS INTERVAL_MS SECONDS BURST [THREADS]\n");
    return 2;
  }
  int connections = std::atoi(argv[1]);
  long interval = static_cast<long>(std::atof(argv[2]) * 1e6);
  long spell = static_cast<long>(std::atof(argv[3]) * 1e9);
  int requests = std::atoi(argv[4]);
  int threads = argc == 6 ? std::atoi(argv[5]) : 4;
  if (connections < 1 || interval <= 0 || spell < 0 || requests < 1 || threads < 1) return 2;
  threads = std::min(threads, connections);

  std::vector<Worker> workers(threads);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(8080);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long start = nowNs() + 200000000L;
  for (int i = 0; i < connections; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::fprintf(stderr, "burst_client: connection %d: %s\n", i, std::strerror(errno));
      return 1;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    Conn c;
    c.fd = fd;
    c.due = start + interval * i / connections;
    workers[i % threads].conns.push_back(std::move(c));
  }
  for (Worker& w : workers) {
    w.epfd = epoll_create1(0);
    for (Conn& c : w.conns) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &c;
      epoll_ctl(w.epfd, EPOLL_CTL_ADD, c.fd, &ev);
    }
  }

  std::atomic<long> burstStart{0};
  std::barrier quiet(threads, [&]() noexcept { burstStart = nowNs(); });
  std::vector<std::thread> running;
  for (Worker& w : workers) {
    running.emplace_back([&, spell, interval, requests] {
      w.paced(interval, start + spell);
      quiet.arrive_and_wait();
      w.burst(requests, burstStart.load());
    });
  }
  for (auto& t : running) t.join();

  std::vector<long> latencies, done;
  int failures = 0;
  long last = 0;
  for (Worker& w : workers) {
    latencies.insert(latencies.end(), w.latencies.begin(), w.latencies.end());
    for (const Conn& c : w.conns)
      if (!c.failed && c.awaited == 0) done.push_back(c.doneAt);
    failures += w.failures;
    last = std::max(last, w.burstEnd);
    for (const Conn& c : w.conns) ::close(c.fd);
  }
  std::sort(latencies.begin(), latencies.end());
  std::sort(done.begin(), done.end());
  auto pick = [](const std::vector<long>& v, double q) {
    return v.empty() ? 0L : v[static_cast<std::size_t>(q * (v.size() - 1))];
  };
  std::printf("%zu %.1f %.1f %.1f %.1f %d\n", latencies.size(), pick(latencies, 0.5) / 1e3,
              pick(latencies, 0.99) / 1e3, (last - burstStart) / 1e6,
              (pick(done, 0.5) - burstStart) / 1e6, failures);
  return failures == 0 ? 0 : 1;
}
