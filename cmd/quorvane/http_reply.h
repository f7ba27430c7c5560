// The response writer that handlers write through, and the framing of what they wrote into
// the bytes of one HTTP/1.x reply: status line, "Date", "Content-Length" or chunking, a
// derived "Content-Type", connection handling and HEAD.
//
// A handler's whole reply is held in memory until the handler returns, so a handler that
// fails leaves nothing on the wire. One writer belongs to one request on one connection task.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Bodies up to this size go out with a "Content-Length"; longer ones are chunked (HTTP/1.1)
// or delimited by closing the connection (HTTP/1.0).
inline constexpr std::size_t kReplyBufferBytes = 2048;

// "content-type" -> "Content-Type".
std::string canonicalHeaderKey(std::string_view name);

// Reply header fields by canonical name; written out sorted by name.
class ReplyHeader {
 public:
  void set(std::string_view name, std::string value);  // replaces earlier values
  void add(std::string_view name, std::string value);
  void del(std::string_view name);
  bool has(std::string_view name) const;
  std::string_view get(std::string_view name) const;  // first value or empty
  const std::map<std::string, std::vector<std::string>, std::less<>>& fields() const {
    return fields_;
  }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> fields_;
};

class ResponseWriter {
 public:
  ResponseWriter() = default;
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

  // Changes after the status was sent have no effect on the reply.
  ReplyHeader& header() {
    // The header as sent is set aside only when it might change after the status went out.
    if (status_ != 0 && !sentKept_) {
      sent_ = header_;
      sentKept_ = true;
    }
    return header_;
  }
  // Sends the status; only the first call counts. Throws std::invalid_argument for a code
  // outside 100..999, which is a fault of the calling handler.
  void writeHeader(int status);
  // Appends to the body, sending status 200 first if no status was sent.
  void write(std::string_view data);

  // The status and header as sent (or as they stand now, if nothing was sent yet).
  int status() const { return status_ == 0 ? 200 : status_; }
  const ReplyHeader& sentHeader() const { return sentKept_ ? sent_ : header_; }
  const std::string& body() const { return body_; }

 private:
  ReplyHeader header_;
  ReplyHeader sent_;  // set once header() is asked for after the status was sent
  bool sentKept_ = false;
  int status_ = 0;
  std::string body_;
};

// What the connection knows about the request when the reply is framed.
struct FrameContext {
  bool http11 = true;             // request version at least 1.1
  bool head = false;              // HEAD: headers only
  bool wants10KeepAlive = false;  // HTTP/1.0 with "Connection: keep-alive"
  bool wantsClose = false;        // the request asked to close
  bool closeAfter = false;        // the request body's state forbids reuse
  bool bodyTooLarge = false;      // the unread rest of the body was too long to discard
  std::time_t now = 0;
};

struct FramedReply {
  std::string bytes;
  bool close = false;  // close the connection once the bytes are sent
};

FramedReply frameReply(const ResponseWriter& w, const FrameContext& ctx);

// The status line text of a code ("OK", "Moved Permanently", ...), or empty when unknown.
std::string_view statusText(int code);

// An HTTP date in UTC: "Mon, 02 Jan 2006 15:04:05 GMT". The text stays valid until the
// calling thread asks for another second's date.
std::string_view httpDate(std::time_t t);

// The content type of a body that was given none, from at most its first 512 bytes.
std::string_view detectContentType(std::string_view body);

// The server's plain-text error reply: the status, the text and a line feed.
void writeTextError(ResponseWriter& w, std::string_view text, int status);

}  // namespace quorvane
