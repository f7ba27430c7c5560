// Builder: the engine's growable byte buffer. The engine assembles normalised digits,
// national numbers and formatted output in Builders: it appends at the end, empties a Builder,
// replaces its whole content (also by a run of the Builder's own bytes) and reads the content
// back as a view, a copy or a length. The read side (Read, ReadByte, ...) consumes from the
// front; the engine itself never reads that way.
//
// A Builder belongs to the call that made it and is used by one thread at a time; it has no
// lock. It is neither copied nor moved: its first storage may be the array inside it.
//
// The only failure of the write side is raised, not returned: BufferTooLargeError
// (telvora/request_abort.h) when growth needs storage that cannot be provided. Nothing in the
// library catches it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "telvora/errors.h"
#include "telvora/request_abort.h"

namespace i18n::telvora {

// Byte storage handed to NewBuilder: its size is the content, its capacity the room behind it.
using ByteStorage = std::vector<char>;

class Builder {
 public:
  // What the last operation was, so that UnreadByte can step back over a read.
  enum ReadOp : int64_t { opInvalid = 0, opReadRune = 1, opRead = 2 };

  // The empty Builder without storage.
  Builder() = default;
  // Takes the storage over, without copying: the content is all of its bytes.
  explicit Builder(ByteStorage storage);

  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  Builder(Builder&&) = delete;
  Builder& operator=(Builder&&) = delete;

  // The unread bytes, sharing the storage; valid until the Builder next changes.
  std::string_view Bytes() const { return std::string_view(buf_ + off_, len_ - off_); }
  // A copy of the unread bytes.
  std::string String() const { return std::string(Bytes()); }
  int64_t Len() const { return len_ - off_; }
  // The room usable without growing (0 without storage).
  int64_t Cap() const { return cap_; }
  // Whether the Builder has storage at all, and whether it is the inline first storage.
  bool HasStorage() const { return buf_ != nullptr; }
  bool UsesInlineStorage() const { return buf_ == bootstrap_; }

  // Keeps the first n unread bytes; an n below 0 or above Len changes nothing.
  void Truncate(int64_t n);
  // Empties the Builder; the storage stays for later writes.
  void Reset() { Truncate(0); }

  // Appends; the result is the number of bytes written (always all of them).
  int64_t Write(std::string_view p);
  int64_t WriteString(std::string_view s);
  void WriteByte(uint8_t c);
  // Appends the UTF-8 form of r; a surrogate or a value above U+10FFFF is written as U+FFFD,
  // a value below 128 (negative ones included) as its low byte.
  int64_t WriteRune(int32_t r);

  // Replaces the whole content by p, which may be a view of (a head or a tail of) the
  // Builder's own unread bytes: that case never allocates.
  int64_t ResetWith(std::string_view p);
  int64_t ResetWithString(std::string_view s);

  // ---- Read side ----

  // A byte source: stores up to p.size() bytes at p's start and gives the count and an error
  // (ErrEndOfData marks its end, possibly together with its last bytes).
  class Reader {
   public:
    virtual ~Reader() = default;
    virtual std::pair<int64_t, const Error*> Read(std::span<char> p) = 0;
  };
  // A byte sink: takes up to p.size() bytes and gives the count accepted and an error.
  class Writer {
   public:
    virtual ~Writer() = default;
    virtual std::pair<int64_t, const Error*> Write(std::string_view p) = 0;
  };

  // Copies unread bytes into p; ErrEndOfData when nothing is left and p is not empty.
  std::pair<int64_t, const Error*> Read(std::span<char> p);
  std::pair<uint8_t, const Error*> ReadByte();
  struct RuneResult {
    int32_t rune;
    int64_t size;
    const Error* err;
  };
  RuneResult ReadRune();
  // Steps back one byte after a successful read. On failure the result is a fresh error
  // that the caller owns.
  std::unique_ptr<Error> UnreadByte();
  // Appends everything that r delivers, until its end or an error of its own.
  std::pair<int64_t, const Error*> ReadFrom(Reader& r);
  // Drains the unread bytes into w. A sink that reports more than it was given raises
  // InvalidWriteCountError.
  std::pair<int64_t, const Error*> WriteTo(Writer& w);

  // The shared errors of byte sources and sinks.
  static const Error* ErrEndOfData();
  static const Error* ErrShortWrite();

 private:
  // Makes room for n more bytes at the end and gives the index where they go.
  int64_t grow(int64_t n);

  char* buf_ = nullptr;  // nullptr: no storage
  int64_t len_ = 0;
  int64_t cap_ = 0;
  int64_t off_ = 0;
  char runeBytes_[4] = {};
  char bootstrap_[64] = {};
  ReadOp lastRead_ = opInvalid;
  ByteStorage heap_;     // owns buf_ when the storage is not bootstrap_
  ByteStorage retired_;  // the storage that growth replaced, until the write has copied
};

// New storage of exactly n bytes (length and capacity n). A size that cannot be provided
// (negative, or beyond what the allocator grants) raises BufferTooLargeError in place of the
// allocator's own failure.
ByteStorage makeSlice(int64_t n);

// The Builder constructors under their engine names. Builders are returned by guaranteed
// elision: `Builder b = NewBuilder();`.
inline Builder NewBuilder() { return Builder(); }
inline Builder NewBuilder(ByteStorage storage) { return Builder(std::move(storage)); }
Builder NewBuilderString(std::string_view s);

// The content of b as a copy; "<nil>" without a Builder.
std::string String(const Builder* b);

}  // namespace i18n::telvora
