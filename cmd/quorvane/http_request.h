// A request as the handlers see it: the parsed head and a reader of its body. The
// connection task owns both for the life of one request; handlers run on that task only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cmd/quorvane/http_head.h"
#include "cmd/quorvane/http_reply.h"

namespace quorvane {

// The request body, already stripped of its framing.
class RequestBody {
 public:
  virtual ~RequestBody() = default;
  // Reads up to `n` bytes into `dst`; 0 means the body ended or could not be read.
  virtual boost::asio::awaitable<std::size_t> read(char* dst, std::size_t n) = 0;
  // The body was read to its end.
  virtual bool ended() const = 0;
  // Reading the body failed (a broken chunk, a connection gone).
  virtual bool failed() const = 0;
};

struct Request {
  RequestHead head;
  RequestBody* body = nullptr;  // never null while a handler runs
  std::string remoteAddr;       // "host:port" of the client
};

using Handler = std::function<boost::asio::awaitable<void>(ResponseWriter&, Request&)>;

}  // namespace quorvane
