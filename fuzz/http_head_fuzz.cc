// Fuzzes the request-head parser with the bytes a client might send on a connection. The head
// is found as the connection finds it, then parsed; what a successful parse hands to the
// handlers is checked for the things that the rest of the server takes for granted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/quorvane/http_head.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "http_head_fuzz: %s\n--- input (%zu bytes) ---\n%.*s\n---\n", what,
               input.size(), static_cast<int>(input.size()), input.data());
  std::abort();
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!quorvane::isTokenChar(static_cast<unsigned char>(c))) return false;
  return true;
}

bool sameHead(const quorvane::RequestHead& a, const quorvane::RequestHead& b) {
  if (a.method != b.method || a.target != b.target || a.major != b.major || a.minor != b.minor ||
      a.path != b.path || a.rawQuery != b.rawQuery || a.hasQuery != b.hasQuery ||
      a.host != b.host || a.framing != b.framing || a.contentLength != b.contentLength)
    return false;
  const auto& fa = a.headers.fields();
  const auto& fb = b.headers.fields();
  if (fa.size() != fb.size()) return false;
  for (size_t i = 0; i < fa.size(); ++i)
    if (fa[i].name != fb[i].name || fa[i].value != fb[i].value) return false;
  return true;
}

bool knownReason(std::string_view r) {
  return r.empty() || r == "unsupported protocol version" || r == "missing required Host header" ||
         r == "too many Host headers" || r == "malformed Host header" ||
         r == "invalid header name" || r == "invalid header value";
}

void checkParsed(const quorvane::RequestHead& h, std::string_view input) {
  if (!isToken(h.method)) fail("method is not a token", input);
  if (h.target.empty()) fail("empty target accepted", input);
  if (h.major < 0 || h.major > 9 || h.minor < 0 || h.minor > 9) fail("odd version", input);
  if (h.major != 1 && !h.isHttp2Preface()) fail("version other than 1.x accepted", input);
  for (const auto& f : h.headers.fields()) {
    if (!isToken(f.name)) fail("header name is not a token", input);
    for (char c : f.value) {
      auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && b != '\t') || b == 0x7f) fail("control byte in a header value", input);
    }
    if (!f.value.empty() && (f.value.front() == ' ' || f.value.front() == '\t' ||
                             f.value.back() == ' ' || f.value.back() == '\t'))
      fail("header value not trimmed", input);
  }
  for (char c : h.target) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) fail("control byte in the target", input);
  }
  // The body framing must be one that no other reader could take differently.
  bool te = h.headers.has("Transfer-Encoding"), cl = h.headers.has("Content-Length");
  switch (h.framing) {
    case quorvane::BodyFraming::kChunked:
      if (!te || cl || !h.protoAtLeast(1, 1)) fail("chunked framing accepted oddly", input);
      break;
    case quorvane::BodyFraming::kLength:
      if (te || !cl || h.contentLength == 0 || h.contentLength > uint64_t{INT64_MAX})
        fail("length framing accepted oddly", input);
      break;
    case quorvane::BodyFraming::kNone:
      if (te || h.contentLength != 0) fail("no framing with a body header", input);
      break;
  }
  int hosts = 0;
  h.headers.forEach("Host", [&](std::string_view) { ++hosts; });
  if (hosts > 1) fail("two Host headers accepted", input);
  if (h.protoAtLeast(1, 1) && h.method != "CONNECT" && !h.isHttp2Preface() &&
      !h.headers.has("Host"))
    fail("HTTP/1.1 without Host accepted", input);
  if (h.hasQuery != (h.target.find('?') != std::string::npos) && h.method != "CONNECT" &&
      h.target != "*")
    fail("hasQuery disagrees with the target", input);
  (void)h.wantsClose();
  (void)h.wants10KeepAlive();
}

void parseOne(std::string_view head, std::string_view input) {
  quorvane::RequestHead parsed;
  std::string reason = "left over";
  bool ok = quorvane::parseRequestHead(head, &parsed, &reason);
  if (!knownReason(reason)) fail("unknown reason", input);
  std::string reply = quorvane::badRequestReply(reason);
  if (reply.compare(0, 9, "HTTP/1.1 ") != 0 || reply.find("\r\n\r\n") == std::string::npos)
    fail("bad canned reply", input);
  if (ok) {
    if (!reason.empty()) fail("reason set on success", input);
    checkParsed(parsed, input);
  }
  // A head object reused from an earlier request must come out as a fresh one.
  quorvane::RequestHead fresh;
  std::string reason2;
  bool ok2 = quorvane::parseRequestHead(head, &fresh, &reason2);
  if (ok2 != ok || reason2 != reason || (ok && !sameHead(parsed, fresh)))
    fail("parse depends on what the head object held before", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  size_t end = 0;
  quorvane::HeadScan scan = quorvane::scanHead(input, &end);
  if (scan == quorvane::HeadScan::kComplete) {
    if (end == 0 || end > input.size() || input[end - 1] != '\n')
      fail("head end not after a line feed", input);
    // Bytes arriving later must not move the end, and one byte less must not be a head yet.
    size_t again = 0;
    if (quorvane::scanHead(input.substr(0, end), &again) != quorvane::HeadScan::kComplete ||
        again != end)
      fail("head end moves with the bytes after it", input);
    if (quorvane::scanHead(input.substr(0, end - 1), &again) == quorvane::HeadScan::kComplete)
      fail("head complete before its last line feed", input);
    if (!quorvane::hasFirstLine(input)) fail("a complete head without a first line", input);
    parseOne(input.substr(0, end), input);
  } else if (scan == quorvane::HeadScan::kTooLarge) {
    if (input.size() < quorvane::kMaxHeadBytes) fail("too large below the limit", input);
  }

  // The same bytes arriving in slices, scanned on from where each scan stopped, as a
  // connection does: the head must end at the same byte, and be seen as soon as it is there.
  quorvane::HeadScanState state;
  size_t have = 0, sliceEnd = 0;
  quorvane::HeadScan sliceScan = quorvane::HeadScan::kNeedMore;
  while (have < input.size()) {
    have = std::min(input.size(), have + 1 + static_cast<unsigned char>(input[have]) % 13);
    sliceScan = quorvane::scanHead(input.substr(0, have), &sliceEnd, &state);
    if (sliceScan != quorvane::HeadScan::kNeedMore) break;
  }
  if (sliceScan != scan) fail("scanning in slices decides differently", input);
  if (scan == quorvane::HeadScan::kComplete && (sliceEnd != end || have - end >= 13))
    fail("scanning in slices ends the head elsewhere", input);
  // Whatever the connection hands it, the parser must answer.
  parseOne(input, input);

  std::string path;
  if (quorvane::unescapePath(input, &path)) {
    size_t percents = 0;
    for (char c : input) percents += c == '%';
    if (path.size() != input.size() - 2 * percents) fail("unescapePath lost bytes", input);
  }
  (void)quorvane::hasToken(input, "close");
  return 0;
}
