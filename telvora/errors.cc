#include "telvora/errors.h"

namespace i18n::telvora {

const Error* ErrEmptyMetadata = nullptr;
const Error* ErrTooShortAfterIDD = nullptr;
const Error* ErrInvalidCountryCode = nullptr;
const Error* ErrNotANumber = nullptr;
const Error* ErrTooShortNSN = nullptr;
const Error* ErrNumTooLong = nullptr;

void buildErrEmptyMetadata() { ErrEmptyMetadata = new Error("empty metadata"); }

void buildParseErrors() {
  ErrTooShortAfterIDD = new Error(
      "Phone number had an IDD, but after this was not long enough to be a viable phone "
      "number.");
  ErrInvalidCountryCode = new Error("invalid country code");
  ErrNotANumber = new Error("The phone number supplied is not a number.");
  ErrTooShortNSN = new Error("The string supplied is too short to be a phone number.");
  ErrNumTooLong = new Error("The string supplied is too long to be a phone number.");
}

}  // namespace i18n::telvora
