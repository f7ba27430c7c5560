// The failures that end the running request instead of being returned: the byte buffer that
// cannot grow, a byte sink that claims to have taken more than it was given, and a metadata
// pattern that does not compile. Nothing in the library catches them; only the service's
// connection task does, for the one connection whose request raised them.
//
// Each type carries one fixed message; the objects are immutable and may be thrown on any
// thread.
#pragma once

#include <stdexcept>
#include <string>

namespace i18n::telvora {

// The common base, so that the connection task can catch every request-ending failure at once.
class RequestAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a Builder needs storage that cannot be provided.
class BufferTooLargeError final : public RequestAbort {
 public:
  BufferTooLargeError() : RequestAbort("telvora.Builder: too large") {}
};

// Raised by Builder::WriteTo when the sink reports more bytes written than it was given.
class InvalidWriteCountError final : public RequestAbort {
 public:
  InvalidWriteCountError() : RequestAbort("telvora.Builder: WriteTo: invalid Write count") {}
};

// Raised when a metadata pattern text does not compile; the message quotes the text and the
// engine's reason.
class PatternCompileError final : public RequestAbort {
 public:
  explicit PatternCompileError(const std::string& message) : RequestAbort(message) {}
};

}  // namespace i18n::telvora
