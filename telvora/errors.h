// The library's fixed failures. Each is one immutable error object made once by
// buildTablesAndPatterns; every failing operation hands out that same object, so callers
// recognise a failure by comparing pointers, never texts. nullptr means success.
//
// Read-only after start-up; any number of threads may read and compare the values.
#pragma once

#include <string>
#include <string_view>

namespace i18n::telvora {

// An error object carrying one message text. Not copyable: a copy would be a different
// failure under identity comparison.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  std::string_view text() const { return text_; }

 private:
  const std::string text_;
};

extern const Error* ErrEmptyMetadata;
extern const Error* ErrTooShortAfterIDD;
extern const Error* ErrInvalidCountryCode;
extern const Error* ErrNotANumber;
extern const Error* ErrTooShortNSN;
extern const Error* ErrNumTooLong;

// Start-up steps, called only by buildTablesAndPatterns.
void buildErrEmptyMetadata();
// Makes the five parse failures, in their fixed order.
void buildParseErrors();

}  // namespace i18n::telvora
