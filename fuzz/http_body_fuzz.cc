// Fuzzes the decoder of chunked request bodies, the framing that decides where a body ends and
// the next request on the connection begins. The input after its first byte is the stream as
// the client sent it; the first byte seeds the sizes of the slices in which it arrives and of
// the reads that take its data. Checked: slices and reads of any size decode alike, and the
// decoder agrees with a plain reading of the framing on where the body ends, what it holds and
// whether it is broken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd/quorvane/http_body.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "http_body_fuzz: %s\n--- input (%zu bytes) ---\n%.*s\n---\n", what,
               input.size(), static_cast<int>(input.size()), input.data());
  std::abort();
}

enum class Outcome { kDone, kBroken, kUnfinished };

struct Reading {
  Outcome outcome = Outcome::kUnfinished;
  size_t end = 0;  // for kDone: the bytes the body took
  std::string data;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The next line from *pos, without its CRLF; false (with *broken set when the line end is a
// bare LF) when there is no whole line.
bool nextLine(std::string_view s, size_t* pos, std::string_view* line, bool* broken) {
  size_t nl = s.find('\n', *pos);
  if (nl == std::string_view::npos) return false;
  if (nl == *pos || s[nl - 1] != '\r') {
    *broken = true;
    return false;
  }
  *line = s.substr(*pos, nl - 1 - *pos);
  *pos = nl + 1;
  return true;
}

// A size line: at most 16 hexadecimal digits, blanks, then nothing or an extension that holds
// no control byte but tabs.
bool sizeLine(std::string_view line, uint64_t* size) {
  size_t i = 0;
  *size = 0;
  while (i < line.size() && hexValue(line[i]) >= 0) *size = *size * 16 + hexValue(line[i++]);
  if (i == 0 || i > 16) return false;
  line.remove_prefix(i);
  while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
  if (line.empty()) return true;
  if (line[0] != ';') return false;
  return std::none_of(line.begin(), line.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

Reading plainReading(std::string_view s) {
  Reading r;
  size_t pos = 0;
  std::string_view line;
  bool broken = false;
  auto stop = [&] {
    r.outcome = broken ? Outcome::kBroken : Outcome::kUnfinished;
    return r;
  };
  for (;;) {
    if (!nextLine(s, &pos, &line, &broken)) return stop();
    uint64_t size;
    if (!sizeLine(line, &size)) {
      r.outcome = Outcome::kBroken;
      return r;
    }
    if (size == 0) break;
    if (size > s.size() - pos) return stop();
    r.data += s.substr(pos, size);
    pos += size;
    if (!nextLine(s, &pos, &line, &broken)) return stop();
    if (!line.empty()) {
      r.outcome = Outcome::kBroken;
      return r;
    }
  }
  // Trailer lines up to an empty one.
  for (;;) {
    if (!nextLine(s, &pos, &line, &broken)) return stop();
    if (line.empty()) break;
  }
  r.outcome = Outcome::kDone;
  r.end = pos;
  return r;
}

Outcome outcomeOf(const quorvane::ChunkedDecoder& d) {
  return d.done() ? Outcome::kDone : d.failed() ? Outcome::kBroken : Outcome::kUnfinished;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0] * 2654435761u + 1;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  // All at once, as much data as there is.
  quorvane::ChunkedDecoder whole;
  std::string wholeData;
  size_t wholeUsed = 0;
  while (wholeUsed < stream.size() && !whole.done() && !whole.failed()) {
    size_t n = whole.feed(stream.substr(wholeUsed), &wholeData, SIZE_MAX);
    if (n == 0) fail("the decoder took nothing from a whole stream", stream);
    wholeUsed += n;
  }
  if (wholeUsed > stream.size()) fail("the decoder took more than it was given", stream);

  // In slices, with reads of a few bytes.
  quorvane::ChunkedDecoder slices;
  std::string sliceData;
  size_t have = 0, used = 0;
  auto next = [&seed](uint32_t span) {
    seed = seed * 1103515245u + 12345u;
    return 1 + (seed >> 16) % span;
  };
  while (!slices.done() && !slices.failed() && used < stream.size()) {
    if (have == used) have = std::min(stream.size(), have + next(9));
    size_t want = next(5) - 1;  // a read of 0 bytes too
    size_t before = sliceData.size();
    size_t n = slices.feed(stream.substr(used, have - used), &sliceData, want);
    if (sliceData.size() - before > want) fail("a read got more than it asked for", stream);
    used += n;
    if (n == 0 && want > 0 && !slices.done() && !slices.failed())
      fail("the decoder took nothing though data was wanted", stream);
  }
  if (outcomeOf(slices) != outcomeOf(whole) || sliceData != wholeData)
    fail("slices decode differently from the whole stream", stream);
  if (whole.done() && used != wholeUsed) fail("slices end the body elsewhere", stream);

  // Lines cannot outgrow the decoder's bounds within inputs of this size.
  if (stream.size() <= 4000) {
    Reading want = plainReading(stream);
    if (want.outcome != outcomeOf(whole)) fail("the decoder misjudges the framing", stream);
    if (want.outcome == Outcome::kDone && (want.end != wholeUsed || want.data != wholeData))
      fail("the decoder ends the body elsewhere or loses data", stream);
    if (want.outcome == Outcome::kUnfinished && wholeUsed != stream.size())
      fail("an unfinished body left bytes unread", stream);
  }
  return 0;
}
