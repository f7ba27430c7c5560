/*
 * Decodes a chunked body as a state machine that can stop and resume at any input byte. Framing
 * lines are gathered byte by byte in line_, while chunk data is copied in bulk. A size line goes
 * through endSizeLine, which picks data or trailer as the next state; data is followed by a bare
 * CRLF and then another size line. Once done or failed, feed consumes nothing more.
 */
#include "cmd/quorvane/http_body.h"

#include <algorithm>

#include "cmd/quorvane/http_head.h"

namespace quorvane {
namespace {

constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kMaxTrailer = kMaxHeadBytes;

}  // namespace

// line_ holds the size line without its CRLF.
bool ChunkedDecoder::endSizeLine() {
  std::string_view line = line_;
  std::size_t i = 0;
  uint64_t size = 0;
  for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
    // Leading zeros count as digits too, so a 17-digit "00000000000000001" is refused although its
    // value is 1.
    if (i >= 16) return false;  // would overflow 64 bits
    size = size * 16 + static_cast<uint64_t>(hexValue(line[i]));
  }
  if (i == 0) return false;
  std::string_view rest = line.substr(i);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.empty()) {
    if (rest.front() != ';') return false;
    // An extension is ignored apart from this check: "1a;x=y" gives 1 * 16 + 10 = 26 bytes.
    for (char c : rest) {
      auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && b != '\t') || b == 0x7f) return false;
    }
  }
  remaining_ = size;
  line_.clear();
  state_ = size == 0 ? State::kTrailer : State::kData;
  return true;
}

std::size_t ChunkedDecoder::feed(std::string_view in, std::string* out, std::size_t maxOut) {
  std::size_t used = 0, given = 0;
  while (used < in.size()) {
    switch (state_) {
      case State::kDone:
      case State::kError:
        return used;
      case State::kSizeLine:
      case State::kTrailer:
      case State::kDataEnd: {
        char c = in[used++];
        line_.push_back(c);
        // The count runs over all trailer lines, since kMaxLine alone would allow endless short
        // ones.
        if (state_ == State::kTrailer && ++trailerBytes_ > kMaxTrailer) {
          state_ = State::kError;
          return used;
        }
        if (c != '\n') {
          if (line_.size() > kMaxLine) {
            state_ = State::kError;
            return used;
          }
          continue;
        }
        if (line_.size() < 2 || line_[line_.size() - 2] != '\r') {
          state_ = State::kError;
          return used;
        }
        line_.resize(line_.size() - 2);
        if (state_ == State::kSizeLine) {
          if (!endSizeLine()) state_ = State::kError;
        } else if (state_ == State::kDataEnd) {
          state_ = line_.empty() ? State::kSizeLine : State::kError;
          line_.clear();
        } else {
          if (line_.empty()) state_ = State::kDone;
          line_.clear();
        }
        break;
      }
      case State::kData: {
        // The limit is tested only when data comes next, so the framing after the last permitted
        // byte is still consumed by this call.
        if (given >= maxOut) return used;
        std::size_t n = std::min<uint64_t>({remaining_, in.size() - used, maxOut - given});
        out->append(in.substr(used, n));
        used += n;
        given += n;
        remaining_ -= n;
        if (remaining_ == 0) state_ = State::kDataEnd;
        break;
      }
    }
  }
  return used;
}

}  // namespace quorvane
