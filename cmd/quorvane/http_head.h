// The HTTP/1.x request head: finding its end in the bytes read from a connection, parsing the
// request line, the target and the header fields, deciding how the body is framed, and the
// canned replies that the connection writes when a head cannot be served.
//
// Everything here is a pure function of its input; any number of connection tasks may call it
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// At most this many bytes are read from a connection for one head.
inline constexpr std::size_t kMaxHeadBytes = 1048576 + 4096;

struct HeaderField {
  std::string name;
  std::string value;
};

// Header fields in arrival order. Lookups ignore the letter case of names.
class HeaderList {
 public:
  void add(std::string name, std::string value);
  // The first value of `name`, or the empty text.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Calls f(value) for each value of `name`, in arrival order, without collecting them.
  template <typename F>
  void forEach(std::string_view name, F f) const {
    for (const auto& field : fields_)
      if (equalsIgnoreCase(field.name, name)) f(std::string_view(field.value));
  }
  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

enum class BodyFraming { kNone, kLength, kChunked };

struct RequestHead {
  std::string method;
  std::string target;  // the request target as sent
  int major = 1;
  int minor = 1;
  HeaderList headers;
  std::string path;  // percent-decoded; empty for an authority or opaque target
  std::string rawQuery;
  bool hasQuery = false;  // the target held a "?"
  std::string host;       // from an absolute target, else the "Host" header

  BodyFraming framing = BodyFraming::kNone;
  uint64_t contentLength = 0;  // for kLength

  bool protoAtLeast(int maj, int min) const {
    return major > maj || (major == maj && minor >= min);
  }
  // The client asked to close after this request.
  bool wantsClose() const;
  // An HTTP/1.0 client asked to keep the connection.
  bool wants10KeepAlive() const;
  bool isHttp2Preface() const;
};

enum class HeadScan { kComplete, kNeedMore, kTooLarge };

// Where an unfinished scan of a head stopped, so that a head arriving in many small reads
// is still scanned only once.
struct HeadScanState {
  std::size_t lineStart = 0;
  std::size_t scanned = 0;
};

// Looks for the blank line that ends a head at the start of `buf`. On kComplete, *headEnd is
// the count of bytes that the head takes, blank line included. Lines may end in CRLF or LF.
// With `state`, a later call on the same, longer buffer goes on where this one stopped.
HeadScan scanHead(std::string_view buf, std::size_t* headEnd, HeadScanState* state = nullptr);

// Whether `buf` holds at least one line end, i.e. the client sent a whole first line.
bool hasFirstLine(std::string_view buf);

// Parses a complete head (as delimited by scanHead). On failure returns false and sets
// *reason to the text that follows "400 Bad Request: ", or to the empty text when the
// canned reply carries no reason.
bool parseRequestHead(std::string_view head, RequestHead* out, std::string* reason);

// Percent-decodes a path: "%" must be followed by two hexadecimal digits; "+" stays.
bool unescapePath(std::string_view in, std::string* out);

// True when the comma-separated list in `value` holds `token`, ignoring letter case.
bool hasToken(std::string_view value, std::string_view token);

// ASCII-only text helpers, shared by the head, body and form readers and the reply framing.
bool isTokenChar(unsigned char c);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
char asciiLower(char c);
int hexValue(char c);  // -1 for a byte that is no hexadecimal digit

// The canned replies, written straight to the connection.
std::string badRequestReply(std::string_view reason);
std::string_view headTooLargeReply();

}  // namespace quorvane
