// A client at a fixed rate, for what the service spends when it is not saturated:
//   paced_client CONNECTIONS RATE SECONDS [PORT=8080]
// Each connection has a thread of its own and sends one "/parse" request every 1/RATE
// seconds on a fixed schedule (the connections' schedules staggered), waiting for each reply
// before the next; a reply that is late delays only that connection's requests after it, which
// then go at once. Each request is timed from when it was due, not from when it went, so the wait
// of a request that a slow reply held back counts too. Prints the requests answered, the p50,
// p99, p99.9 and maximum of that time to the whole reply in microseconds, and the connections
// that failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000L + t.tv_nsec;
}

// Reads one whole reply (head and a Content-Length body). False on a closed or failed socket.
bool readReply(int fd, std::string& buf) {
  buf.clear();
  char chunk[4096];
  for (;;) {
    std::size_t end = buf.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t at = buf.find("Content-Length: ");
      std::size_t length = at < end ? std::strtoul(buf.c_str() + at + 16, nullptr, 10) : 0;
      if (buf.size() >= end + 4 + length) return true;
    }
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: paced_client CONNECTIONS RATE SECONDS [PORT]\n");
    return 2;
  }
  int connections = std::atoi(argv[1]);
  double rate = std::atof(argv[2]);
  double seconds = std::atof(argv[3]);
  int port = argc == 5 ? std::atoi(argv[4]) : 8080;
  if (connections < 1 || rate <= 0 || seconds <= 0 || port < 1 || port > 65535) return 2;
  long step = static_cast<long>(1e9 / rate);
  long count = static_cast<long>(rate * seconds);
  long start = nowNs() + 100000000L;

  std::vector<std::vector<long>> latencies(connections);
  std::vector<int> failed(connections, 0);
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        failed[c] = 1;
        return;
      }
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::string reply;
      latencies[c].reserve(static_cast<std::size_t>(count));
      long due = start + step * c / connections;
      for (long i = 0; i < count; ++i, due += step) {
        timespec at{due / 1000000000L, due % 1000000000L};
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        if (::write(fd, kRequest.data(), kRequest.size()) != static_cast<ssize_t>(kRequest.size()) ||
            !readReply(fd, reply) || reply.compare(0, 12, "HTTP/1.1 200") != 0) {
          failed[c] = 1;
          break;
        }
        latencies[c].push_back(nowNs() - due);
      }
      ::close(fd);
    });
  }
  for (auto& t : threads) t.join();

  std::vector<long> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  int failures = 0;
  for (int f : failed) failures += f;
  if (all.empty()) {
    std::fprintf(stderr, "paced_client: no reply\n");
    return 1;
  }
  std::sort(all.begin(), all.end());
  auto pick = [&](double q) { return all[static_cast<std::size_t>(q * (all.size() - 1))] / 1000.0; };
  std::printf("%zu %.1f %.1f %.1f %.1f %d\n", all.size(), pick(0.5), pick(0.99), pick(0.999),
              all.back() / 1000.0, failures);
  return failures == 0 ? 0 : 1;
}
