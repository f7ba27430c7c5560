// End-to-end checks of the quorvane binary: each test starts the real program, unchanged
// and without arguments, on port 8080 of a network namespace that this test process makes
// for itself, and speaks raw HTTP to it over sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kSocketTimeoutSeconds = 10;

// A namespace of our own, so that port 8080 is free and nothing else on the machine sees us.
// Called on the main thread before any socket exists; children inherit it.
void enterPrivateNetwork() {
  static bool done = false;
  if (done) return;
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare(CLONE_NEWNET): " << std::strerror(errno)
                                      << " (these tests need root)";
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &ifr), 0);
  ifr.ifr_flags |= IFF_UP;
  ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &ifr), 0);
  close(fd);
  done = true;
}

std::string readAllFrom(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return out;
  }
}

// The program under test, with its standard output and standard error captured.
class Process {
 public:
  // `maxFiles`, when set, limits the program's open files.
  void start(rlim_t maxFiles = 0) {
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      if (maxFiles != 0) {
        rlimit lim{maxFiles, maxFiles};
        setrlimit(RLIMIT_NOFILE, &lim);
      }
      char* argv[] = {const_cast<char*>(QUORVANE_BINARY), nullptr};
      execve(QUORVANE_BINARY, argv, environ);
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  // Waits for the program to end by itself; false if it has not ended after `limit`.
  bool waitExit(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  bool running() {
    if (pid_ < 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      pid_ = -1;
      return false;
    }
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
  }

  // Only after the process has ended.
  std::string takeStdout() { return take(&out_); }
  std::string takeStderr() { return take(&err_); }
  int status() const { return status_; }

  ~Process() {
    stop();
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

 private:
  static std::string take(int* fd) {
    if (*fd < 0) return "";
    std::string s = readAllFrom(*fd);
    close(*fd);
    *fd = -1;
    return s;
  }

  pid_t pid_ = -1;
  int status_ = 0;
  int out_ = -1;
  int err_ = -1;
};

int connectTo(int family) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{kSocketTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8080);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(8080);
    a.sin6_addr = in6addr_loopback;
    rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Reply {
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  int status() const { return statusLine.size() >= 12 ? std::stoi(statusLine.substr(9, 3)) : 0; }
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return std::nullopt;
  }
};

class Client {
 public:
  explicit Client(int family = AF_INET) : fd_(connectTo(family)) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  void send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Everything until the server closes (or resets) the connection, or the socket time-out.
  std::string readToEnd() {
    std::string out = std::move(buffered_);
    buffered_.clear();
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) timedOut_ = true;
      return out;
    }
  }

  // True when the server closes the connection with nothing more to read.
  bool closedByServer() {
    std::string rest = readToEnd();
    return rest.empty() && !timedOut_;
  }

  // Exactly `n` bytes, or fewer if the connection ends first.
  std::string readBytes(size_t n) {
    while (buffered_.size() < n && fill()) {
    }
    std::string out = buffered_.substr(0, n);
    buffered_.erase(0, out.size());
    return out;
  }

  // One reply; a HEAD reply carries no body whatever its headers say.
  std::optional<Reply> readReply(bool head = false) {
    size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    std::string headText = buffered_.substr(0, end + 2);
    buffered_.erase(0, end + 4);
    Reply r;
    size_t lineEnd = headText.find("\r\n");
    r.statusLine = headText.substr(0, lineEnd);
    size_t pos = lineEnd + 2;
    while (pos < headText.size()) {
      size_t e = headText.find("\r\n", pos);
      std::string line = headText.substr(pos, e - pos);
      pos = e + 2;
      size_t colon = line.find(':');
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    int code = r.status();
    if (head || (code >= 100 && code < 200) || code == 204 || code == 304) return r;
    if (r.header("Transfer-Encoding") == "chunked") {
      for (;;) {
        size_t e;
        while ((e = buffered_.find("\r\n")) == std::string::npos)
          if (!fill()) return std::nullopt;
        size_t size = std::stoul(buffered_.substr(0, e), nullptr, 16);
        buffered_.erase(0, e + 2);
        std::string data = readBytes(size + 2);
        if (data.size() != size + 2) return std::nullopt;
        if (size == 0) break;
        r.body += data.substr(0, size);
      }
      return r;
    }
    if (auto cl = r.header("Content-Length")) {
      size_t n = std::stoul(*cl);
      r.body = readBytes(n);
      if (r.body.size() != n) return std::nullopt;
      return r;
    }
    r.body = readToEnd();
    return r;
  }

 private:
  bool fill() {
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        buffered_.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  int fd_;
  std::string buffered_;
  bool timedOut_ = false;
};

std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: test\r\n" + extra + "\r\n";
}

std::string postForm(const std::string& target, const std::string& body,
                     const std::string& type = "application/x-www-form-urlencoded",
                     const std::string& method = "POST") {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
  if (!type.empty()) req += "Content-Type: " + type + "\r\n";
  return req + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kMissingPhone =
    "{\n    \"Message\": \"missing body\",\n    \"Error\": \"missing 'phone' parameter\"\n}";

std::string parseError(const std::string& text) {
  return "{\n    \"Message\": \"error parsing phone\",\n    \"Error\": \"" + text + "\"\n}";
}

const std::string kUsNumber =
    "{\n"
    "    \"national_number\": 2015550123,\n"
    "    \"country_code\": 1,\n"
    "    \"is_possible\": true,\n"
    "    \"is_valid\": true,\n"
    "    \"international_formatted\": \"+1 201-555-0123\",\n"
    "    \"national_formatted\": \"(201) 555-0123\"\n"
    "}";

const std::string kIndexPage =
    "\n<html>\n  <title>Quorvane</title>\n  <body>\n\t<form>\n"
    "\t  <input type=\"text\" name=\"phone\" value=\"2015550123\" />\n"
    "\t  <input type=\"text\" name=\"country\" value=\"US\" />\n"
    "\t  <input type=\"submit\" value=\"Submit\" />\n"
    "\t</form>\n  </body>\n</html>\n";

bool isHttpDate(const std::string& text) {
  static const re2::RE2 date(
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT",
      re2::RE2::Quiet);
  return re2::RE2::FullMatch(text, date);
}

std::string htmlAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    enterPrivateNetwork();
    if (HasFatalFailure()) return;
    server_.start();
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && server_.running()) {
      int fd = connectTo(AF_INET);
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the service did not start listening; stderr: " << (server_.stop(), server_.takeStderr());
  }

  void TearDown() override {
    bool alive = server_.running();
    server_.stop();
    EXPECT_TRUE(alive) << "the service ended during the test";
    EXPECT_EQ(server_.takeStderr(), "") << "unexpected log output";
    EXPECT_EQ(server_.takeStdout(), "");
  }

  // One request on a connection of its own, with "Connection: close".
  Reply ask(const std::string& target, bool head = false) {
    Client c;
    EXPECT_TRUE(c.connected());
    c.send(std::string(head ? "HEAD " : "GET ") + target +
           " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n");
    auto r = c.readReply(head);
    EXPECT_TRUE(r.has_value()) << target;
    return r.value_or(Reply{});
  }

  Reply exchange(const std::string& request, bool head = false) {
    Client c;
    EXPECT_TRUE(c.connected());
    c.send(request);
    auto r = c.readReply(head);
    EXPECT_TRUE(r.has_value()) << request.substr(0, 200);
    return r.value_or(Reply{});
  }

  Process server_;
};

// ---- "/parse" replies --------------------------------------------------------------

TEST_F(Service, ParseAnswersTheRecordOfANumber) {
  Reply r = ask("/parse?phone=2015550123&country=US");
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(kUsNumber.size()));
  EXPECT_TRUE(isHttpDate(r.header("Date").value_or("")));
  EXPECT_EQ(r.header("Transfer-Encoding"), std::nullopt);
  EXPECT_EQ(r.body, kUsNumber);
}

TEST_F(Service, ParseAnswersEveryMethodAndAnyQuery) {
  for (std::string method : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
    Reply r = exchange(method + " /parse?phone=2015550123&country=US&x=y HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(r.body, kUsNumber) << method;
  }
}

TEST_F(Service, MissingPhoneHasItsFixedBody) {
  for (std::string target : {"/parse", "/parse?phone=", "/parse?PHONE=2015550123",
                             "/parse?phone=20155%zz50123", "/parse?country=US", "/parse?"}) {
    Reply r = ask(target);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request") << target;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << target;
    EXPECT_EQ(r.header("Content-Length"), "75") << target;
    EXPECT_EQ(r.body, kMissingPhone) << target;
  }
}

TEST_F(Service, ParseFailuresCarryTheEngineText) {
  std::string tooLong(251, '2');
  struct Case {
    std::string query, text;
  } cases[] = {
      {"phone=abc&country=US", "The phone number supplied is not a number."},
      {"phone=" + tooLong + "&country=US", "The string supplied is too long to be a phone number."},
      {"phone=%2B999%20123456", "invalid country code"},
      {"phone=2015550123&country=us", "invalid country code"},
      // Blanks around the region reach the engine: " US" names no region.
      {"phone=2015550123&country=%20US", "invalid country code"},
      // A literal plus sign arrives as a blank.
      {"phone=+12015550123", "invalid country code"},
      {"phone=%2B49%201", "The string supplied is too short to be a phone number."},
      {"phone=011%2012&country=US",
       "Phone number had an IDD, but after this was not long enough to be a viable phone number."},
  };
  for (const Case& c : cases) {
    Reply r = ask("/parse?" + c.query);
    EXPECT_EQ(r.status(), 400) << c.query;
    EXPECT_EQ(r.body, parseError(c.text)) << c.query;
  }
}

TEST_F(Service, EscapedPlusArrivesAndInvalidNumbersAreStillOk) {
  EXPECT_EQ(ask("/parse?phone=%2B12015550123").body, kUsNumber);
  EXPECT_EQ(ask("/parse?phone=2015550123&phone=99&country=US").body, kUsNumber);
  EXPECT_EQ(ask("/parse?phone=+2015550123%20&country=US").body, kUsNumber);
  // A literal semicolon ends the value; written as %3B it stays in it.
  EXPECT_EQ(ask("/parse?phone=2015550123;ext=5&country=US").body, kUsNumber);
  std::string withExtension = ask("/parse?phone=tel:%2B1-201-555-0123%3Bext%3D5").body;
  EXPECT_NE(withExtension.find("\"international_formatted\": \"+1 201-555-0123 ext. 5\",\n"),
            std::string::npos)
      << withExtension;
  Reply r = ask("/parse?phone=2005550123&country=US");
  EXPECT_EQ(r.status(), 200);
  EXPECT_NE(r.body.find("\"is_valid\": false"), std::string::npos) << r.body;
}

TEST_F(Service, PostedFormShadowsTheQuery) {
  // The body's empty value comes first.
  Reply empty = exchange(postForm("/parse?phone=2015550123&country=US", "phone="));
  EXPECT_EQ(empty.body, kMissingPhone);
  // The body's number is the one parsed.
  Reply both = exchange(postForm("/parse?phone=2015550123&country=US", "phone=2025550123"));
  EXPECT_EQ(both.status(), 200);
  EXPECT_NE(both.body.find("\"national_number\": 2025550123,"), std::string::npos) << both.body;
  Reply put = exchange(postForm("/parse", "phone=2015550123&country=US",
                                "Application/X-WWW-Form-URLEncoded; charset=utf-8", "PUT"));
  EXPECT_EQ(put.body, kUsNumber);
}

TEST_F(Service, BodiesThatAreNoUrlEncodedFormAreNotRead) {
  const std::string body = "phone=2015550123&country=US";
  for (auto [type, method] : std::vector<std::pair<std::string, std::string>>{
           {"multipart/form-data; boundary=x", "POST"},
           {"application/json", "POST"},
           {"", "POST"},
           {"application/x-www-form-urlencoded; a=1; a=2", "POST"},
           {"application/x-www-form-urlencoded", "GET"},
           {"application/x-www-form-urlencoded", "DELETE"}}) {
    Reply r = exchange(postForm("/parse", body, type, method));
    EXPECT_EQ(r.body, kMissingPhone) << method << " " << type;
  }
}

TEST_F(Service, FormBodyLimitIsTenMebibytes) {
  const std::string form = "phone=2015550123&country=US&pad=";
  std::string atLimit = form + std::string((10 << 20) - form.size(), 'a');
  EXPECT_EQ(exchange(postForm("/parse", atLimit)).body, kUsNumber);
  Reply over = exchange(postForm("/parse?country=US", atLimit + "a"));
  EXPECT_EQ(over.body, kMissingPhone);
}

TEST_F(Service, ChunkedFormBodyIsDecoded) {
  Reply r = exchange(
      "POST /parse HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
      "6\r\nphone=\r\n15;ext=1\r\n2015550123&country=US\r\n0\r\nTrailer: x\r\n\r\n");
  EXPECT_EQ(r.body, kUsNumber);
}

TEST_F(Service, HeadGetsTheHeadersOfGetWithoutBody) {
  for (std::string target : {"/parse?phone=2015550123&country=US", "/parse", "/"}) {
    Client c;
    c.send("HEAD " + target + " HTTP/1.1\r\nHost: t\r\n\r\n" + get("/parse?country=US"));
    auto head = c.readReply(true);
    ASSERT_TRUE(head);
    Reply asGet = ask(target);
    EXPECT_EQ(head->statusLine, asGet.statusLine) << target;
    EXPECT_EQ(head->header("Content-Length"), std::to_string(asGet.body.size())) << target;
    EXPECT_EQ(head->header("Content-Type"), asGet.header("Content-Type")) << target;
    // No body bytes: the next reply on the connection follows the head directly.
    auto next = c.readReply();
    ASSERT_TRUE(next) << target;
    EXPECT_EQ(next->body, kMissingPhone) << target;
  }
}

// ---- Index page and routing --------------------------------------------------------

TEST_F(Service, IndexPageIsServedForEveryOtherPathAndMethod) {
  for (std::string request :
       {get("/"), get("/?phone=1&country=DE"), get("/parse/"), get("/PARSE"), get("/a/b"),
        postForm("/x", "phone=2015550123"),
        std::string("DELETE / HTTP/1.1\r\nHost: t\r\n\r\n"),
        std::string("OPTIONS /index.html HTTP/1.1\r\nHost: t\r\n\r\n")}) {
    Reply r = exchange(request);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << request;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << request;
    EXPECT_EQ(r.header("Content-Length"), std::to_string(kIndexPage.size())) << request;
    EXPECT_EQ(r.body, kIndexPage) << request;
  }
}

TEST_F(Service, EscapedLettersReachParseWithoutRedirect) {
  Reply r = ask("/p%61rs%65");
  EXPECT_EQ(r.status(), 400);
  EXPECT_EQ(r.body, kMissingPhone);
}

TEST_F(Service, UncleanPathsAreRedirected) {
  struct Case {
    std::string target, location;
  } cases[] = {
      {"//parse", "/parse"},
      {"//parse?phone=2015550123&country=US", "/parse?phone=2015550123&country=US"},
      {"/a/../parse", "/parse"},
      {"/./parse", "/parse"},
      {"/%2e%2e/parse", "/parse"},
      {"/x//", "/x/"},
      {"/a%20b/../c%20d", "/c%20d"},
      {"/x/./\x27q\x27!", "/x/%27q%27%21"},
      {"/../..", "/"},
  };
  for (const Case& c : cases) {
    Reply r = ask(c.target);
    EXPECT_EQ(r.statusLine, "HTTP/1.1 301 Moved Permanently") << c.target;
    EXPECT_EQ(r.header("Location"), c.location) << c.target;
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << c.target;
    EXPECT_EQ(r.body, "<a href=\"" + htmlAmpersands(c.location) + "\">Moved Permanently</a>.\n\n")
        << c.target;
  }
  Reply post = exchange(postForm("//parse?x=1", "phone=2015550123"));
  EXPECT_EQ(post.status(), 301);
  EXPECT_EQ(post.header("Location"), "/parse?x=1");
  EXPECT_EQ(post.header("Content-Type"), std::nullopt);
  EXPECT_EQ(post.body, "");
}

TEST_F(Service, StarAndConnect) {
  Reply options = exchange("OPTIONS * HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(options.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(options.header("Content-Length"), "0");
  EXPECT_EQ(options.body, "");
  Client bigOptions;
  bigOptions.send("OPTIONS * HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n" +
                  std::string(5000, 'x'));
  auto dropped = bigOptions.readReply();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status(), 200);
  EXPECT_EQ(dropped->header("Connection"), "close");
  EXPECT_TRUE(bigOptions.closedByServer());

  Client c;
  c.send("GET * HTTP/1.1\r\nHost: t\r\n\r\n");
  auto star = c.readReply();
  ASSERT_TRUE(star);
  EXPECT_EQ(star->statusLine, "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(star->header("Connection"), "close");
  EXPECT_EQ(star->body, "");
  EXPECT_TRUE(c.closedByServer());

  Client h2;
  h2.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
  auto preface = h2.readReply();
  ASSERT_TRUE(preface);
  EXPECT_EQ(preface->status(), 400);
  EXPECT_TRUE(h2.closedByServer());

  Reply connect = exchange("CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n");
  EXPECT_EQ(connect.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(connect.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(connect.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(connect.body, "404 page not found\n");
}

// ---- The server's own replies ----------------------------------------------------------

std::string canned400(const std::string& reason) {
  std::string text = reason.empty() ? "400 Bad Request" : "400 Bad Request: " + reason;
  return "HTTP/1.1 " + text +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
}

TEST_F(Service, MalformedHeadsGetTheCannedReplyAndTheConnectionCloses) {
  struct Case {
    std::string request, reason;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "missing required Host header"},
      {"GET / HTTP/2.0\r\nHost: t\r\n\r\n", "unsupported protocol version"},
      {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", "too many Host headers"},
      {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", "malformed Host header"},
      {"GET / HTTP/1.1\r\nHost: t\r\nBad Name: x\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nHost: t\r\nContent-Length : 0\r\n\r\n", "invalid header name"},
      {"GET / HTTP/1.1\r\nHost: t\r\nX: a\x01" "b\r\n\r\n", "invalid header value"},
      {"GET /\r\nHost: t\r\n\r\n", ""},
      {"GET / HTTP/1.1 extra\r\nHost: t\r\n\r\n", ""},
      {"G@T / HTTP/1.1\r\nHost: t\r\n\r\n", ""},
      {"GET parse HTTP/1.1\r\nHost: t\r\n\r\n", ""},
      {"GET /%zz HTTP/1.1\r\nHost: t\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: t\r\nNoColon\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: t\r\nX: a\r\n folded\r\n\r\n", ""},
      // Framing that two readers could take differently is refused.
      {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       ""},
      {"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", ""},
      {"POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked"
       "\r\n\r\n0\r\n\r\n",
       ""},
      {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", ""},
      {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1, 1\r\n\r\na", ""},
      {"POST / HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n", ""},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    Client client;
    client.send(c.request);
    EXPECT_EQ(client.readToEnd(), canned400(c.reason)) << c.request;
  }
}

TEST_F(Service, HeadCutOffAfterItsFirstLineIsMalformed) {
  int fd = connectTo(AF_INET);
  ASSERT_GE(fd, 0);
  std::string req = "GET / HTTP/1.1\r\nHost: t\r\n";
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  shutdown(fd, SHUT_WR);
  std::string got = readAllFrom(fd);
  close(fd);
  EXPECT_EQ(got, canned400(""));

  // Closing before a whole first line gets no reply at all.
  fd = connectTo(AF_INET);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, "GET / HT", 8, MSG_NOSIGNAL), 8);
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(readAllFrom(fd), "");
  close(fd);
}

TEST_F(Service, OversizedHeadGetsTheCanned431) {
  Client c;
  std::string head = "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(1052672, 'a');
  c.send(head);
  EXPECT_EQ(c.readToEnd(),
            "HTTP/1.1 431 Request Header Fields Too Large\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
            "431 Request Header Fields Too Large");
  // A head just inside the limit is served.
  std::string fits = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nX-Big: ";
  fits += std::string(1052672 - fits.size() - 4, 'a') + "\r\n\r\n";
  EXPECT_EQ(exchange(fits).body, kIndexPage);
}

TEST_F(Service, ExpectationsOtherThanContinueFail) {
  Client c;
  c.send("POST /parse HTTP/1.1\r\nHost: t\r\nExpect: tea\r\nContent-Length: 16\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n\r\nphone=2015550123");
  auto r = c.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statusLine, "HTTP/1.1 417 Expectation Failed");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_EQ(r->body, "");
  EXPECT_TRUE(c.closedByServer());

  // A client that waits for an answer before it sends its body gets one.
  Client waiting;
  waiting.send("POST /parse HTTP/1.1\r\nHost: t\r\nExpect: tea\r\nContent-Length: 16\r\n\r\n");
  auto failed = waiting.readReply();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->statusLine, "HTTP/1.1 417 Expectation Failed");
  EXPECT_TRUE(waiting.closedByServer());
}

TEST_F(Service, ExpectContinueOnParseSendsTheInterimLineAndKeepsTheConnection) {
  const std::string body = "phone=2015550123&country=US";
  Client c;
  c.send("POST /parse HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(c.readBytes(25), "HTTP/1.1 100 Continue\r\n\r\n");
  c.send(body);
  auto r = c.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, kUsNumber);
  EXPECT_EQ(r->header("Connection"), std::nullopt);
  c.send(get("/parse?phone=2015550123&country=US"));
  auto again = c.readReply();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, kUsNumber);
}

TEST_F(Service, ExpectContinueElsewhereClosesWithoutTheInterimLine) {
  Client c;
  c.send("POST / HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 16\r\n\r\n");
  auto r = c.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_EQ(r->body, kIndexPage);
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(Service, ExpectContinueWithABodyLeftPartlyUnreadCloses) {
  // The form reader stops one byte past its limit; the rest is not drained.
  std::string body = "phone=2015550123&pad=" + std::string((10 << 20) + 1000, 'a');
  Client c;
  c.send("POST /parse?country=US HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(c.readBytes(25), "HTTP/1.1 100 Continue\r\n\r\n");
  c.send(body);
  auto r = c.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, kMissingPhone);
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(c.closedByServer());
}

// ---- Connections -------------------------------------------------------------------

TEST_F(Service, PipelinedRequestsAreAnsweredInOrder) {
  Client c;
  c.send(get("/parse?phone=2015550123&country=US") + get("/") + get("/parse") +
         postForm("/parse", "phone=2015550123&country=US") + get("//parse"));
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) {
    auto r = c.readReply();
    ASSERT_TRUE(r) << i;
    bodies.push_back(r->body);
  }
  EXPECT_EQ(bodies[0], kUsNumber);
  EXPECT_EQ(bodies[1], kIndexPage);
  EXPECT_EQ(bodies[2], kMissingPhone);
  EXPECT_EQ(bodies[3], kUsNumber);
  EXPECT_EQ(bodies[4], "<a href=\"/parse\">Moved Permanently</a>.\n\n");
}

TEST_F(Service, Http10ClosesUnlessAskedToKeepAlive) {
  Client plain;
  plain.send("GET /parse?phone=2015550123&country=US HTTP/1.0\r\n\r\n");
  auto r = plain.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(r->header("Connection"), std::nullopt);
  EXPECT_EQ(r->body, kUsNumber);
  EXPECT_TRUE(plain.closedByServer());

  Client kept;
  kept.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  auto first = kept.readReply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->statusLine, "HTTP/1.0 200 OK");
  EXPECT_EQ(first->header("Connection"), "keep-alive");
  EXPECT_EQ(first->body, kIndexPage);
  kept.send("GET /parse?phone=2015550123&country=US HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  auto second = kept.readReply();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, kUsNumber);
}

TEST_F(Service, ConnectionCloseIsHonouredAndEchoed) {
  Client c;
  c.send(get("/", "Connection: close\r\n"));
  auto r = c.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("Connection"), "close");
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(Service, UnreadBodiesAreDrainedUpToALimit) {
  // A small unread body is dropped and the connection stays usable.
  Client small;
  small.send(postForm("/", std::string(100000, 'x'), "text/plain"));
  auto r = small.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header("Connection"), std::nullopt);
  small.send(get("/parse?phone=2015550123&country=US"));
  auto next = small.readReply();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, kUsNumber);

  // A long one closes the connection after the reply.
  Client big;
  big.send(postForm("/", std::string(300000, 'x'), "text/plain"));
  auto last = big.readReply();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, kIndexPage);
  EXPECT_EQ(last->header("Connection"), "close");
  EXPECT_TRUE(big.closedByServer());
}

TEST_F(Service, ServesIpv6ClientsToo) {
  Client c(AF_INET6);
  ASSERT_TRUE(c.connected());
  c.send(get("/parse?phone=2015550123&country=US", "Connection: close\r\n"));
  auto r = c.readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, kUsNumber);
}

TEST_F(Service, ServesConcurrentConnections) {
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>());
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&bodies, i] {
      Client c;
      for (int k = 0; k < 20; ++k) c.send(get("/parse?phone=2015550123&country=US"));
      std::string last;
      for (int k = 0; k < 20; ++k) {
        auto r = c.readReply();
        if (!r || r->body != kUsNumber) return;
        last = r->body;
      }
      bodies[i] = last;
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& b : bodies) EXPECT_EQ(b, kUsNumber);
  // The idle ones are still served.
  idle.front()->send(get("/"));
  auto r = idle.front()->readReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, kIndexPage);
}

// ---- Start-up and listening --------------------------------------------------------

TEST(ServiceListen, PortTakenWritesTheFatalLineAndExitsWithOne) {
  enterPrivateNetwork();
  if (HasFatalFailure()) return;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(8080);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  ASSERT_EQ(listen(fd, 1), 0);

  Process p;
  p.start();
  ASSERT_TRUE(p.waitExit(20s)) << "the service kept running with its port taken";
  close(fd);
  ASSERT_TRUE(WIFEXITED(p.status()));
  EXPECT_EQ(WEXITSTATUS(p.status()), 1);
  std::string err = p.takeStderr();
  static const re2::RE2 fatal(
      "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
      "listen tcp :8080: bind: address already in use\n",
      re2::RE2::Quiet);
  EXPECT_TRUE(re2::RE2::FullMatch(err, fatal)) << err;
  EXPECT_EQ(p.takeStdout(), "");
}

// Opens more connections than the program may hold files, so that accept fails until they
// close; then serving must go on.
void crowdOutAndServe(int maxFiles, int crowdSize) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checks that come with this build probe memory through a pipe,
  // which fails once the server has no descriptor left.
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors";
#endif
  enterPrivateNetwork();
  if (::testing::Test::HasFatalFailure()) return;
  Process p;
  p.start(maxFiles);
  bool listening = false;
  for (int i = 0; i < 2000 && !listening && p.running(); ++i) {
    int fd = connectTo(AF_INET);
    if (fd >= 0) {
      close(fd);
      listening = true;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_TRUE(listening);
  {
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < crowdSize; ++i) crowd.push_back(std::make_unique<Client>());
    std::this_thread::sleep_for(300ms);
  }
  Client c;
  c.send(get("/parse?phone=2015550123&country=US", "Connection: close\r\n"));
  auto r = c.readReply();
  EXPECT_TRUE(p.running());
  p.stop();
  ASSERT_TRUE(r) << p.takeStderr();
  EXPECT_EQ(r->body, kUsNumber);
  std::string err = p.takeStderr();
  static const re2::RE2 first(
      "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} http: Accept error: accept tcp "
      "\\[::\\]:8080: accept: too many open files; retrying in 5ms\n(?s:.*)",
      re2::RE2::Quiet);
  EXPECT_TRUE(re2::RE2::FullMatch(err, first)) << err;
  EXPECT_NE(err.find("; retrying in 10ms\n"), std::string::npos) << err;
}

TEST(ServiceListen, TemporaryAcceptFailuresAreLoggedAndServingGoesOn) { crowdOutAndServe(32, 64); }

// With room for several event loops, running out of descriptors still only fails accept.
TEST(ServiceListen, AcceptFailuresWithSeveralEventLoops) { crowdOutAndServe(256, 320); }

}  // namespace
