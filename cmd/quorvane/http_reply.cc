#include "cmd/quorvane/http_reply.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "cmd/quorvane/http_head.h"

namespace quorvane {
namespace {

// The client takes these replies to end with the header, so any body bytes sent would be read as
// the start of the next reply.
bool bodyAllowedForStatus(int code) {
  return !(code >= 100 && code <= 199) && code != 204 && code != 304;
}

// A value as written on its line: line ends become blanks, and blanks at either end go.
void appendSanitizedValue(std::string* out, std::string_view v) {
  // A line end left inside a value would start a header line of its own. A value of blanks only is
  // written as nothing.
  size_t b = v.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return;
  size_t e = v.find_last_not_of(" \t\r\n");
  for (char c : v.substr(b, e - b + 1)) out->push_back(c == '\r' || c == '\n' ? ' ' : c);
}

// Whether `name` is already in canonical form, as the names a program writes out usually are.
bool isCanonical(std::string_view name) {
  // `upper` says whether the next letter should be a capital: true at the start and after each
  // "-". "Content-Type" passes; "ETag" does not, because of its "T", and lookupKey stores it as
  // "Etag".
  bool upper = true, cased = true;
  for (char c : name) {
    if (!isTokenChar(static_cast<unsigned char>(c))) return true;  // such a name is kept as given
    if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) cased = false;
    upper = c == '-';
  }
  return cased;
}

// The canonical form of a name looked up: the name itself when it is canonical already, as
// the service's own names are, else a copy in `key`, the caller's.
std::string_view lookupKey(std::string_view name, std::string& key) {
  if (isCanonical(name)) return name;
  key.assign(name);
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    upper = c == '-';
  }
  return key;
}

bool parseLength(std::string_view v, int64_t* out) {
  if (v.empty()) return false;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
  return ec == std::errc() && p == v.data() + v.size() && *out >= 0;
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
  std::string key;
  return std::string(lookupKey(name, key));
}

void ReplyHeader::set(std::string_view name, std::string value) {
  std::string scratch;
  const std::string_view key = lookupKey(name, scratch);
  auto it = fields_.find(key);
  if (it == fields_.end()) {
    fields_.emplace(std::string(key), std::vector<std::string>{std::move(value)});
    return;
  }
  it->second.resize(1);
  it->second.front() = std::move(value);
}

void ReplyHeader::add(std::string_view name, std::string value) {
  std::string scratch;
  const std::string_view key = lookupKey(name, scratch);
  auto it = fields_.find(key);
  if (it == fields_.end()) it = fields_.emplace(std::string(key), std::vector<std::string>()).first;
  it->second.push_back(std::move(value));
}

void ReplyHeader::del(std::string_view name) {
  std::string scratch;
  auto it = fields_.find(lookupKey(name, scratch));
  if (it != fields_.end()) fields_.erase(it);
}

bool ReplyHeader::has(std::string_view name) const {
  std::string scratch;
  return fields_.find(lookupKey(name, scratch)) != fields_.end();
}

std::string_view ReplyHeader::get(std::string_view name) const {
  std::string scratch;
  auto it = fields_.find(lookupKey(name, scratch));
  if (it == fields_.end() || it->second.empty()) return {};
  return it->second.front();
}

void ResponseWriter::writeHeader(int status) {
  // The first status stands. Later calls are ignored before the range check, so even an invalid
  // code does not throw then.
  if (status_ != 0) return;
  if (status < 100 || status > 999) throw std::invalid_argument("invalid status code");
  status_ = status;
}

void ResponseWriter::write(std::string_view data) {
  // Writing settles the status as 200, so a handler that wants another one must call writeHeader
  // before its first write.
  if (status_ == 0) writeHeader(200);
  body_.append(data);
}

std::string_view statusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Request Entity Too Large";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return {};
  }
}

std::string_view httpDate(std::time_t t) {
  // Every reply of the same second carries the same date: format it once per second.
  thread_local std::time_t lastTime = 0;
  thread_local std::string lastDate;
  // The view returned is valid until this thread asks for another second. The test for an empty
  // text covers a first call with t = 0, which equals the initial lastTime.
  if (t == lastTime && !lastDate.empty()) return lastDate;
  // Fixed English names keep the date independent of the process's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  lastTime = t;
  lastDate = buf;
  return lastDate;
}

std::string_view detectContentType(std::string_view body) {
  std::string_view data = body.substr(0, 512);
  size_t i = 0;
  while (i < data.size() && std::string_view("\t\n\x0c\r ").find(data[i]) != std::string_view::npos)
    ++i;
  std::string_view rest = data.substr(i);
  static constexpr std::string_view kHtmlTags[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT",
      "<TABLE", "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view tag : kHtmlTags) {
    // One byte beyond the tag is needed for `after`, so a body that is just "<B" does not count as
    // HTML.
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (size_t k = 0; k < tag.size() && same; ++k)
      same = asciiLower(rest[k]) == asciiLower(tag[k]);
    char after = rest[tag.size()];
    // The byte after the tag tells "<B" from "<BODY": for "<BODY>" the entry "<B" is followed by
    // "O" and fails, and the search goes on to the longer entry.
    if (same && (after == ' ' || after == '>')) return "text/html; charset=utf-8";
  }
  // Control bytes other than tab, LF, form feed, CR and 0x1b mark the content as binary. Only the
  // first 512 bytes are looked at, and an empty body comes out as plain text.
  for (char c : data) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x08 || b == 0x0b || (b >= 0x0e && b <= 0x1a) || (b >= 0x1c && b <= 0x1f))
      return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

// The fields are set before the status, and the status before the text, because the first write
// would otherwise settle it as 200.
void writeTextError(ResponseWriter& w, std::string_view text, int status) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  w.write(text);
  w.write("\n");
}

namespace {

// The handler's header as framing sees it: fields that framing takes out are only marked, so
// that the handler's header is read in place rather than copied for every reply.
class FramedHeader {
 public:
  // The order must match kNames, which is indexed by these values; kFieldCount stays last because
  // it sizes both arrays.
  enum Field { kContentLength, kTransferEncoding, kConnection, kContentType, kFieldCount };

  explicit FramedHeader(const ReplyHeader& h) : h_(h) {}

  bool has(Field f) const { return !dropped_[f] && h_.has(kNames[f]); }
  std::string_view get(Field f) const {
    return dropped_[f] ? std::string_view() : h_.get(kNames[f]);
  }
  void del(Field f) { dropped_[f] = true; }
  const ReplyHeader& fields() const { return h_; }
  // An exact comparison is enough, as ReplyHeader stores names in canonical form and kNames is
  // written that way.
  bool droppedName(std::string_view name) const {
    for (int f = 0; f < kFieldCount; ++f)
      if (dropped_[f] && name == kNames[f]) return true;
    return false;
  }

 private:
  static constexpr std::string_view kNames[kFieldCount] = {"Content-Length", "Transfer-Encoding",
                                                          "Connection", "Content-Type"};
  const ReplyHeader& h_;
  bool dropped_[kFieldCount] = {};
};

}  // namespace

// Decides in a fixed order: length, connection, content type, transfer coding, then the final
// Connection line; each step reads what earlier ones left. For example, an HTTP/1.1 GET with a
// 5-byte body and no framing fields gets "Content-Length: 5", while a body above kReplyBufferBytes
// gets no length and goes out chunked.
FramedReply frameReply(const ResponseWriter& w, const FrameContext& ctx) {
  using F = FramedHeader;
  const int code = w.status();
  FramedHeader h(w.sentHeader());
  const std::string& body = w.body();
  const bool bodyAllowed = bodyAllowedForStatus(code);

  std::string te;
  const bool hasTE = h.has(F::kTransferEncoding);
  if (hasTE)
    for (char c : h.get(F::kTransferEncoding)) te.push_back(asciiLower(c));
  int64_t contentLength = -1;
  if (h.has(F::kContentLength) && !parseLength(h.get(F::kContentLength), &contentLength))
    h.del(F::kContentLength);

  std::string setLength, setType, setConnection, setEncoding;
  bool close = false;
  // A HEAD reply with an empty body gets no length, since "Content-Length: 0" would claim that a
  // GET has no content.
  if (!hasTE && bodyAllowed && !h.has(F::kContentLength) && (!ctx.head || !body.empty()) &&
      body.size() <= kReplyBufferBytes) {
    contentLength = static_cast<int64_t>(body.size());
    setLength = std::to_string(body.size());
  }
  bool hasCL = contentLength != -1;

  // An HTTP/1.0 connection can stay open only if the client can tell where the reply ends without
  // a close; otherwise the next branch closes it.
  if (ctx.wants10KeepAlive && (ctx.head || hasCL || !bodyAllowed)) {
    if (!h.has(F::kConnection)) setConnection = "keep-alive";
  } else if (!ctx.http11 || ctx.wantsClose) {
    close = true;
  }
  if (hasToken(h.get(F::kConnection), "close") || ctx.closeAfter) close = true;
  // Overrides a Connection field of the handler, and announces the close to HTTP/1.0 clients too.
  if (ctx.bodyTooLarge) {
    close = true;
    h.del(F::kConnection);
    setConnection = "close";
  }

  if (bodyAllowed) {
    // With a Content-Encoding the bytes are encoded, and guessing from them would describe the
    // encoding rather than the content.
    if (!h.has(F::kContentType) && !hasTE && !body.empty() &&
        h.fields().get("Content-Encoding").empty())
      setType = std::string(detectContentType(body));
  } else {
    if (code == 304) h.del(F::kContentType);
    h.del(F::kContentLength);
    h.del(F::kTransferEncoding);
    setLength.clear();
    hasCL = false;
  }

  // A transfer coding and a length must not go out together, so the length gives way. With
  // "identity" the length stays and the coding is dropped below.
  if (hasCL && hasTE && te != "identity") {
    h.del(F::kContentLength);
    setLength.clear();
    hasCL = false;
  }
  bool chunking = false;
  if (ctx.head || !bodyAllowed || hasCL) {
    h.del(F::kTransferEncoding);
  } else if (ctx.http11) {
    // Without a length or chunks, only the close marks the end of the body.
    if (te == "identity") {
      close = true;
    } else {
      chunking = true;
      setEncoding = "chunked";
    }
    h.del(F::kTransferEncoding);
  } else {
    // HTTP/1.0 clients do not know chunks, so here too the close ends the body.
    close = true;
    h.del(F::kTransferEncoding);
  }

  // Reasons to close may have come up after "keep-alive" was chosen, so that choice is withdrawn.
  // A "close" written by the handler is left in place rather than repeated.
  if (close) {
    if (setConnection == "keep-alive") setConnection.clear();
    if (!hasToken(h.get(F::kConnection), "close")) {
      h.del(F::kConnection);
      if (ctx.http11) setConnection = "close";
    }
  }

  // One allocation for the whole reply in the common case, not one per header line.
  std::string out;
  out.reserve(256 + (ctx.head ? 0 : body.size()));
  out += ctx.http11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  char number[24];
  auto appendNumber = [&out, &number](uint64_t n, int base) {
    // Cannot fail: 64 bits take at most 20 decimal digits, and the buffer has 24.
    auto [end, ec] = std::to_chars(number, number + sizeof number, n, base);
    out.append(number, end);
  };
  appendNumber(static_cast<uint64_t>(code), 10);
  out += ' ';
  std::string_view text = statusText(code);
  // A code without a known text still gets one: 299 becomes "299 status code 299".
  if (text.empty()) {
    out += "status code ";
    appendNumber(static_cast<uint64_t>(code), 10);
  } else {
    out += text;
  }
  out += "\r\n";
  auto line = [&out](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append("\r\n");
  };
  for (const auto& [name, values] : h.fields().fields()) {
    if (h.droppedName(name)) continue;
    for (const std::string& v : values) {
      out.append(name).append(": ");
      appendSanitizedValue(&out, v);
      out.append("\r\n");
    }
  }
  if (!h.fields().has("Date")) line("Date", httpDate(ctx.now));
  // These added lines cannot repeat one of the handler's, because each is set only where the
  // handler's field is missing or has been dropped.
  if (!setLength.empty()) line("Content-Length", setLength);
  if (!setType.empty()) line("Content-Type", setType);
  if (!setConnection.empty()) line("Connection", setConnection);
  if (!setEncoding.empty()) line("Transfer-Encoding", setEncoding);
  out += "\r\n";

  if (!ctx.head && bodyAllowed) {
    if (chunking) {
      // The body goes out as one chunk with its size in hexadecimal: 5000 bytes are announced as
      // "1388". An empty body must skip this, since a chunk of size zero already ends the coding.
      if (!body.empty()) {
        appendNumber(body.size(), 16);
        out += "\r\n";
        out += body;
        out += "\r\n";
      }
      out += "0\r\n\r\n";
    } else if (hasCL) {
      // A body longer than its declared length is cut, as the client would take the surplus for
      // the start of the next reply.
      out.append(body, 0, std::min<size_t>(body.size(), static_cast<size_t>(contentLength)));
      // A body shorter than its declared length leaves the client waiting for the rest.
      if (body.size() < static_cast<size_t>(contentLength)) close = true;
    } else {
      // Reached only when the close marks the end of the body; both paths that lead here have set
      // `close`.
      out += body;
    }
  }
  return {std::move(out), close};
}

}  // namespace quorvane
