#include "telvora/insertablebuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "telvora/utf8.h"

namespace i18n::telvora {

namespace {

// Growth beyond this is refused like an allocator refusal, long before any real allocator
// would be asked for an absurd block.
constexpr int64_t kMaxStorage = std::numeric_limits<int64_t>::max() / 4;

constexpr int64_t kMinRead = 512;

}  // namespace

ByteStorage makeSlice(int64_t n) {
  // Whatever failure leaves the storage request leaves as the too-large failure.
  try {
    if (n < 0 || n > kMaxStorage) throw std::length_error("makeSlice: len out of range");
    ByteStorage storage;
    storage.reserve(static_cast<size_t>(n));
    storage.resize(static_cast<size_t>(n));
    return storage;
  } catch (...) {
    throw BufferTooLargeError();
  }
}

Builder::Builder(ByteStorage storage) : heap_(std::move(storage)) {
  len_ = static_cast<int64_t>(heap_.size());
  // The spare capacity behind the content is usable for later writes.
  heap_.resize(heap_.capacity());
  cap_ = static_cast<int64_t>(heap_.size());
  buf_ = cap_ > 0 ? heap_.data() : nullptr;
  if (buf_ == nullptr) len_ = 0;
}

Builder NewBuilderString(std::string_view s) {
  ByteStorage storage(s.begin(), s.end());
  return Builder(std::move(storage));
}

std::string String(const Builder* b) {
  if (b == nullptr) return "<nil>";
  return b->String();
}

void Builder::Truncate(int64_t n) {
  lastRead_ = opInvalid;
  if (n < 0 || n > Len()) return;
  if (n == 0) off_ = 0;
  len_ = off_ + n;
}

int64_t Builder::grow(int64_t n) {
  int64_t m = Len();
  if (m == 0 && off_ != 0) Truncate(0);
  if (len_ + n > cap_) {
    if (buf_ == nullptr && n <= static_cast<int64_t>(sizeof(bootstrap_))) {
      buf_ = bootstrap_;
      cap_ = sizeof(bootstrap_);
    } else if (m + n <= cap_ / 2) {
      std::memmove(buf_, buf_ + off_, static_cast<size_t>(m));
    } else {
      // Allocate before anything changes, so a refusal leaves the content as it was.
      ByteStorage fresh = makeSlice(2 * cap_ + n);
      if (m > 0) std::memcpy(fresh.data(), buf_ + off_, static_cast<size_t>(m));
      retired_ = std::move(heap_);
      heap_ = std::move(fresh);
      buf_ = heap_.data();
      cap_ = static_cast<int64_t>(heap_.size());
    }
    off_ = 0;
  }
  len_ = off_ + m + n;
  return off_ + m;
}

int64_t Builder::Write(std::string_view p) {
  lastRead_ = opInvalid;
  int64_t k = static_cast<int64_t>(p.size());
  if (k == 0 && buf_ == nullptr) return 0;
  int64_t i = grow(k);
  // p may lie in the storage that growth just replaced; that storage is kept until here.
  if (k > 0) std::memmove(buf_ + i, p.data(), static_cast<size_t>(k));
  retired_ = ByteStorage();
  return k;
}

int64_t Builder::WriteString(std::string_view s) { return Write(s); }

void Builder::WriteByte(uint8_t c) {
  lastRead_ = opInvalid;
  int64_t i = grow(1);
  buf_[i] = static_cast<char>(c);
  retired_ = ByteStorage();
}

int64_t Builder::WriteRune(int32_t r) {
  if (r < 128) {  // signed: a negative value writes its low byte
    WriteByte(static_cast<uint8_t>(r & 0xFF));
    return 1;
  }
  return Write(std::string_view(runeBytes_, encodeRune(r, runeBytes_)));
}

int64_t Builder::ResetWith(std::string_view p) {
  Truncate(0);
  return Write(p);
}

int64_t Builder::ResetWithString(std::string_view s) {
  Truncate(0);
  return WriteString(s);
}

// ---- Read side ----

const Error* Builder::ErrEndOfData() {
  static const Error* const err = new Error("EOF");
  return err;
}

const Error* Builder::ErrShortWrite() {
  static const Error* const err = new Error("short write");
  return err;
}

std::pair<int64_t, const Error*> Builder::Read(std::span<char> p) {
  lastRead_ = opInvalid;
  if (off_ >= len_) {
    Truncate(0);
    if (p.empty()) return {0, nullptr};
    return {0, ErrEndOfData()};
  }
  int64_t n = std::min<int64_t>(static_cast<int64_t>(p.size()), Len());
  if (n > 0) std::memcpy(p.data(), buf_ + off_, static_cast<size_t>(n));
  off_ += n;
  if (n > 0) lastRead_ = opRead;
  return {n, nullptr};
}

std::pair<uint8_t, const Error*> Builder::ReadByte() {
  lastRead_ = opInvalid;
  if (off_ >= len_) {
    Truncate(0);
    return {0, ErrEndOfData()};
  }
  uint8_t c = static_cast<uint8_t>(buf_[off_]);
  off_++;
  lastRead_ = opRead;
  return {c, nullptr};
}

Builder::RuneResult Builder::ReadRune() {
  lastRead_ = opInvalid;
  if (off_ >= len_) {
    Truncate(0);
    return {0, 0, ErrEndOfData()};
  }
  lastRead_ = opReadRune;
  uint8_t c = static_cast<uint8_t>(buf_[off_]);
  if (c < 0x80) {
    off_++;
    return {c, 1, nullptr};
  }
  std::string_view rest = Bytes();
  int32_t r = 0xFFFD;
  int64_t size = 1;
  auto cont = [&](int64_t i) {
    return i < static_cast<int64_t>(rest.size()) && (static_cast<uint8_t>(rest[i]) & 0xC0) == 0x80;
  };
  auto at = [&](int64_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(rest[i]) & 0x3F); };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    r = static_cast<int32_t>(((c & 0x1F) << 6) | at(1));
    size = 2;
  } else if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    uint32_t v = ((c & 0x0F) << 12) | (at(1) << 6) | at(2);
    if (v >= 0x800 && !(v >= 0xD800 && v <= 0xDFFF)) {
      r = static_cast<int32_t>(v);
      size = 3;
    }
  } else if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    uint32_t v = ((c & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (v >= 0x10000 && v <= 0x10FFFF) {
      r = static_cast<int32_t>(v);
      size = 4;
    }
  }
  off_ += size;
  return {r, size, nullptr};
}

std::unique_ptr<Error> Builder::UnreadByte() {
  if (lastRead_ != opRead && lastRead_ != opReadRune) {
    return std::make_unique<Error>(
        "telvora.Builder: UnreadByte: previous operation was not a read");
  }
  lastRead_ = opInvalid;
  if (off_ > 0) off_--;
  return nullptr;
}

std::pair<int64_t, const Error*> Builder::ReadFrom(Reader& r) {
  lastRead_ = opInvalid;
  if (off_ >= len_) Truncate(0);
  int64_t total = 0;
  for (;;) {
    int64_t free = cap_ - len_;
    if (free < kMinRead) {
      int64_t m = Len();
      if (off_ + free < kMinRead) {
        ByteStorage fresh = makeSlice(2 * cap_ + kMinRead);
        if (m > 0) std::memcpy(fresh.data(), buf_ + off_, static_cast<size_t>(m));
        heap_ = std::move(fresh);
        buf_ = heap_.data();
        cap_ = static_cast<int64_t>(heap_.size());
      } else if (m > 0) {
        std::memmove(buf_, buf_ + off_, static_cast<size_t>(m));
      }
      len_ = m;
      off_ = 0;
    }
    std::span<char> room(buf_ + len_, static_cast<size_t>(cap_ - len_));
    auto [n, err] = r.Read(room);
    // A source that breaks its contract never moves the length outside the storage.
    if (n < 0) n = 0;
    if (n > static_cast<int64_t>(room.size())) n = static_cast<int64_t>(room.size());
    len_ += n;
    total += n;
    if (err == ErrEndOfData()) return {total, nullptr};
    if (err != nullptr) return {total, err};
  }
}

std::pair<int64_t, const Error*> Builder::WriteTo(Writer& w) {
  lastRead_ = opInvalid;
  int64_t written = 0;
  if (off_ < len_) {
    int64_t k = Len();
    auto [m, err] = w.Write(Bytes());
    if (m > k) throw InvalidWriteCountError();
    if (m < 0) m = 0;
    off_ += m;
    written = m;
    if (err != nullptr) return {m, err};
    if (m != k) return {m, ErrShortWrite()};
  }
  Truncate(0);
  return {written, nullptr};
}

}  // namespace i18n::telvora
