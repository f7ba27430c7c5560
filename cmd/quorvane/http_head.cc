#include "cmd/quorvane/http_head.h"

#include <algorithm>
#include <array>

namespace quorvane {
namespace {

std::string_view trimWhite(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Stricter than validFieldValue, which lets a tab pass. Bytes from 0x80 up are accepted by both;
// the unsigned conversion keeps them from comparing as negative numbers.
bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

// Characters that a host name, an address literal or a port may hold.
bool isHostByte(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!$%&'()*+,-.:;=[]_~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

bool validHostHeader(std::string_view h) {
  return std::all_of(h.begin(), h.end(),
                     [](char c) { return isHostByte(static_cast<unsigned char>(c)); });
}

bool validFieldValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

// "HTTP/1.1", "HTTP/1.0" or "HTTP/" digit "." digit.
bool parseVersion(std::string_view v, int* major, int* minor) {
  // The exact length comes first because the fixed indexes below rely on it. It also refuses
  // "HTTP/1.10" and extra blanks after the target, which end up at the front of `v`.
  if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || v[6] != '.') return false;
  if (v[5] < '0' || v[5] > '9' || v[7] < '0' || v[7] > '9') return false;
  *major = v[5] - '0';
  *minor = v[7] - '0';
  return true;
}

// An authority: optional user information, then a host and an optional numeric port.
bool validAuthority(std::string_view a) {
  // The last "@" ends the user information, so in "a@b@host" the host is "host" and "a@b" is the
  // user part. parseTarget cuts at the last "@" too, and the two must agree on which part is the
  // host.
  size_t at = a.rfind('@');
  std::string_view host = at == std::string_view::npos ? a : a.substr(at + 1);
  if (at != std::string_view::npos) {
    std::string_view user = a.substr(0, at);
    if (!std::all_of(user.begin(), user.end(), [](char c) {
          return c == '@' || isHostByte(static_cast<unsigned char>(c));
        }))
      return false;
  }
  if (!validHostHeader(host)) return false;
  std::string_view port;
  // An address literal such as "[::1]:80" is full of colons, so its port is looked for only after
  // the "]". For other hosts the last colon starts the port.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
  }
  // An empty port passes, so both "host" and "host:" are accepted.
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits the target into path, query and host. An authority target is only accepted for
// CONNECT; "*" stands for the server itself.
bool parseTarget(const std::string& method, RequestHead* r) {
  std::string_view t = r->target;
  if (t.empty() || hasControlByte(t)) return false;
  if (t == "*") {
    r->path.assign(1, '*');
    return true;
  }
  // Declared outside the block because `t` goes on viewing it until the end of the function.
  std::string prefixed;
  // Without the prefix, "example.com:443" would be read as a scheme "example.com" followed by an
  // opaque "443", and no host would be found.
  if (method == "CONNECT" && t.front() != '/') {
    prefixed = std::string("http://").append(t);
    t = prefixed;
  }
  std::string_view rest = t;
  bool haveScheme = false;
  if ((rest.front() >= 'a' && rest.front() <= 'z') || (rest.front() >= 'A' && rest.front() <= 'Z')) {
    for (size_t i = 1; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == ':') {
        haveScheme = true;
        rest.remove_prefix(i + 1);
        break;
      }
      bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      // A "/" or "?" ahead of any colon ends the search with haveScheme still false, and `rest` is
      // left whole.
      if (!schemeChar) break;
    }
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    r->hasQuery = true;
    r->rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.empty() && rest.front() == '/') {
    // Only a target with a scheme has an authority here; a plain "//a/b" stays a path with two
    // leading slashes.
    if (haveScheme && rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      std::string_view authority = rest.substr(0, slash);
      if (!validAuthority(authority)) return false;
      size_t at = authority.rfind('@');
      r->host = std::string(at == std::string_view::npos ? authority : authority.substr(at + 1));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
  } else if (haveScheme) {
    rest = std::string_view();  // opaque: no path
  } else {
    return false;
  }
  // Decoding comes after all splitting, so an encoded "%3F" or "%2F" becomes part of the path and
  // cannot act as a separator above.
  return unescapePath(rest, &r->path);
}

bool parseContentLength(std::string_view v, uint64_t* out) {
  // Nineteen digits stay below 10^19, which fits in 64 unsigned bits, so the loop cannot overflow.
  // Such a value can still exceed INT64_MAX; decideFraming checks that. Leading zeros count
  // towards the limit, and signs are refused as non-digits.
  if (v.empty() || v.size() > 19) return false;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = n;
  return true;
}

// Decides the body framing. Any framing that two parties could read differently is refused,
// so that no second request can hide inside a body.
bool decideFraming(RequestHead* r) {
  std::size_t teCount = 0, clCount = 0;
  std::string_view te, cl;
  bool clAgrees = true;
  r->headers.forEach("Transfer-Encoding", [&](std::string_view v) {
    if (teCount++ == 0) te = v;
  });
  r->headers.forEach("Content-Length", [&](std::string_view v) {
    if (clCount++ == 0) cl = trimWhite(v);
    else if (trimWhite(v) != cl) clAgrees = false;
  });
  if (teCount != 0) {
    // A transfer coding must stand alone: a second such field, a Content-Length beside it or an
    // HTTP/1.0 request is refused.
    if (teCount != 1 || clCount != 0 || !r->protoAtLeast(1, 1)) return false;
    // The whole value must be this one coding, so "gzip, chunked" is refused as well.
    if (!equalsIgnoreCase(trimWhite(te), "chunked")) return false;
    r->framing = BodyFraming::kChunked;
    return true;
  }
  if (clCount == 0) return true;
  // Repeated lengths are accepted when their trimmed texts are identical: "5" and "5" agree, but
  // "5" and "05" do not, though the numbers are equal.
  if (!clAgrees) return false;
  if (!parseContentLength(cl, &r->contentLength)) return false;
  if (r->contentLength > static_cast<uint64_t>(INT64_MAX)) return false;
  // A declared length of zero is the same as having no body, so kLength implies at least one byte
  // to read.
  r->framing = r->contentLength == 0 ? BodyFraming::kNone : BodyFraming::kLength;
  return true;
}

// Takes the next line off `rest`, without its line end ("\n" or "\r\n").
std::string_view takeLine(std::string_view* rest) {
  size_t nl = rest->find('\n');
  std::string_view line = rest->substr(0, nl);
  rest->remove_prefix(nl == std::string_view::npos ? rest->size() : nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool onlyEmptyLines(std::string_view rest) {
  while (!rest.empty()) {
    if (!takeLine(&rest).empty()) return false;
  }
  return true;
}

}  // namespace

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// The table is built at compile time, so a test is one array read. The parameter is unsigned
// because a plain char from 0x80 up could become a negative index.
bool isTokenChar(unsigned char c) {
  static constexpr auto kToken = [] {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  return kToken[c];
}

// Compares whole list items with the blanks around them removed: "keep-alive, Close" holds
// "close", while "closed" does not.
bool hasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    if (equalsIgnoreCase(trimWhite(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

void HeaderList::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

std::string_view HeaderList::get(std::string_view name) const {
  for (const auto& f : fields_)
    if (equalsIgnoreCase(f.name, name)) return f.value;
  return {};
}

bool HeaderList::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const HeaderField& f) { return equalsIgnoreCase(f.name, name); });
}

// HTTP/1.0 closes unless "keep-alive" is asked for, later versions keep the connection unless
// "close" is. When both tokens are present, "close" wins. All Connection fields are looked at, not
// just the first.
bool RequestHead::wantsClose() const {
  bool close = false, keepAlive = false;
  headers.forEach("Connection", [&](std::string_view v) {
    close = close || hasToken(v, "close");
    keepAlive = keepAlive || hasToken(v, "keep-alive");
  });
  if (major == 1 && minor == 0) return close || !keepAlive;
  return close;
}

bool RequestHead::wants10KeepAlive() const {
  if (major != 1 || minor != 0) return false;
  bool keepAlive = false;
  headers.forEach("Connection",
                  [&](std::string_view v) { keepAlive = keepAlive || hasToken(v, "keep-alive"); });
  return keepAlive;
}

// Matches the head "PRI * HTTP/2.0" without fields, with which an HTTP/2 client opens a
// connection. parseRequestHead lets it past the version and Host checks, so its caller has to test
// for it.
bool RequestHead::isHttp2Preface() const {
  return method == "PRI" && target == "*" && major == 2 && minor == 0 &&
         headers.fields().empty();
}

// For "GET / HTTP/1.1" CRLF CRLF, the first LF is at index 15 and lineStart becomes 16; the LF at
// index 17 closes an empty line, so *headEnd is 18. The state holds offsets into `buf`, so the
// buffer must still begin with the same bytes on the next call.
HeadScan scanHead(std::string_view buf, size_t* headEnd, HeadScanState* state) {
  HeadScanState local;
  HeadScanState& st = state ? *state : local;
  size_t limit = std::min(buf.size(), kMaxHeadBytes);
  for (size_t i = st.scanned; i < limit; ++i) {
    if (buf[i] != '\n') continue;
    std::string_view line = buf.substr(st.lineStart, i - st.lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line at the very start does not end the head, as no line has come before it.
    if (line.empty() && st.lineStart > 0) {
      *headEnd = i + 1;
      // The reset lets the caller use the same state for the next head, whose offsets start from
      // zero again.
      st = HeadScanState();
      return HeadScan::kComplete;
    }
    st.lineStart = i + 1;
  }
  st.scanned = limit;
  // A head whose blank line lies within the first kMaxHeadBytes has already returned above, even
  // if the buffer holds more bytes after it.
  return buf.size() >= kMaxHeadBytes ? HeadScan::kTooLarge : HeadScan::kNeedMore;
}

bool hasFirstLine(std::string_view buf) {
  return buf.substr(0, kMaxHeadBytes).find('\n') != std::string_view::npos;
}

bool unescapePath(std::string_view in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Both digits must lie inside the input: "%4" fails since 0 + 2 >= 2, while "%41" passes and
    // yields 4 * 16 + 1 = 65, the letter "A". On failure *out holds the part decoded so far.
    if (i + 2 >= in.size()) return false;
    int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

bool parseRequestHead(std::string_view head, RequestHead* out, std::string* reason) {
  reason->clear();
  *out = RequestHead();
  // Line by line, keeping nothing but the fields: a head of a million short lines costs no
  // more memory than its fields do, and none once it is refused.
  std::string_view rest = head;
  // Request line: method, one blank, target, one blank, version.
  std::string_view first = takeLine(&rest);
  size_t sp1 = first.find(' ');
  if (sp1 == std::string_view::npos) return false;
  size_t sp2 = first.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  std::string_view method = first.substr(0, sp1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
      }))
    return false;
  out->method = std::string(method);
  out->target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  if (!parseVersion(first.substr(sp2 + 1), &out->major, &out->minor)) return false;
  if (!parseTarget(out->method, out)) return false;

  while (!rest.empty()) {
    std::string_view line = takeLine(&rest);
    // Empty lines may only end the head.
    if (line.empty()) {
      if (onlyEmptyLines(rest)) break;
      return false;
    }
    // Folded continuation lines are refused: they read differently to different parsers.
    if (line.front() == ' ' || line.front() == '\t') return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    out->headers.add(std::string(line.substr(0, colon)),
                     std::string(trimWhite(line.substr(colon + 1))));
  }

  if (!decideFraming(out)) return false;

  bool supported = out->major == 1 || out->isHttp2Preface();
  if (!supported) {
    *reason = "unsupported protocol version";
    return false;
  }
  std::size_t hostCount = 0;
  std::string_view host;
  out->headers.forEach("Host", [&](std::string_view v) {
    if (hostCount++ == 0) host = v;
  });
  if (out->protoAtLeast(1, 1) && hostCount == 0 && !out->isHttp2Preface() &&
      out->method != "CONNECT") {
    *reason = "missing required Host header";
    return false;
  }
  if (hostCount > 1) {
    *reason = "too many Host headers";
    return false;
  }
  if (hostCount == 1 && !validHostHeader(host)) {
    *reason = "malformed Host header";
    return false;
  }
  for (const HeaderField& f : out->headers.fields()) {
    if (f.name.empty() || !std::all_of(f.name.begin(), f.name.end(), [](char c) {
          return isTokenChar(static_cast<unsigned char>(c));
        })) {
      *reason = "invalid header name";
      return false;
    }
  }
  for (const HeaderField& f : out->headers.fields()) {
    if (!validFieldValue(f.value)) {
      *reason = "invalid header value";
      return false;
    }
  }
  if (out->host.empty() && hostCount == 1) out->host = std::string(host);
  return true;
}

// The reply has no Content-Length, so its end is marked by closing the connection, as it
// announces. The caller has to close after writing it.
std::string badRequestReply(std::string_view reason) {
  std::string text = "400 Bad Request";
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return "HTTP/1.1 " + text +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
}

std::string_view headTooLargeReply() {
  return "HTTP/1.1 431 Request Header Fields Too Large\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
         "431 Request Header Fields Too Large";
}

}  // namespace quorvane
