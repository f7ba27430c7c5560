// Decoding of a request body sent with the "chunked" transfer coding. The decoder is fed the
// bytes as they arrive and hands back the data bytes; it reads exactly up to the end of the
// body, so that the bytes after it (a pipelined request) stay untouched.
//
// The framing is read strictly (every line ends in CRLF, sizes are hexadecimal without sign,
// lines are bounded), so that a proxy in front can never see a different end of the body.
// The connection's body reader holds one decoder per request; it is not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

class ChunkedDecoder {
 public:
  // Consumes bytes of `in` and appends at most `maxOut` decoded bytes to *out. Returns the
  // number of bytes of `in` consumed; it stops early once the body has ended, on a framing
  // error, or when `maxOut` data bytes were given.
  std::size_t feed(std::string_view in, std::string* out, std::size_t maxOut);

  bool done() const { return state_ == State::kDone; }
  bool failed() const { return state_ == State::kError; }

 private:
  enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone, kError };
  bool endSizeLine();

  State state_ = State::kSizeLine;
  std::string line_;
  uint64_t remaining_ = 0;
  std::size_t trailerBytes_ = 0;
};

}  // namespace quorvane
