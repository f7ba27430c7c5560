// The tests of a parsed number: whether its length is possible for its calling code, which
// region among those of its calling code it belongs to, and whether it is valid there; with
// the length test that two parse steps share.
//
// Called by the service on every parsed number, and by the parser (the length test). All of
// it may run on many threads at once: it reads only what start-up built, and its only shared
// effect is on the compiled-pattern cache, under that cache's own lock. Nothing here fails;
// a metadata pattern that does not compile raises, as everywhere in the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "phonemetadata.pb.h"
#include "phonenumber.pb.h"

namespace re2 {
class RE2;
}

namespace i18n::telvora {

enum ValidationResult {
  IS_POSSIBLE = 0,
  INVALID_COUNTRY_CODE = 1,
  TOO_SHORT = 2,
  TOO_LONG = 3,
};

// The length test. numberPattern is a raw (unanchored) possible-number pattern; the verdict
// comes from the span of its leftmost-first match: none or not at offset 0 is TOO_SHORT,
// ending at the end of the text IS_POSSIBLE, ending earlier TOO_LONG. Never
// INVALID_COUNTRY_CODE.
ValidationResult testNumberLengthAgainstPattern(const re2::RE2& numberPattern,
                                                std::string_view number);

// Whether the length test with the general possible-number pattern of regionMetadata (the
// empty pattern when there is none) says TOO_SHORT. Judges by the entry it is given.
bool isShorterThanPossibleNormalNumber(const PhoneMetadata* regionMetadata,
                                       std::string_view number);

// The possible-number test: by the general possible-number pattern of the calling code's main
// region (or non-geographic entity); by the byte length alone (2 to 17) when that entry has
// no general national-number pattern.
ValidationResult IsPossibleNumberWithReason(const PhoneNumber& number);
bool IsPossibleNumber(const PhoneNumber& number);

// The region of a number among the regions of its calling code: the only region without any
// test, else the first in table order that fits (by its leading digits when it has them,
// else by the number's class there). "001" for a non-geographic calling code; the empty text
// when the calling code has no regions or none fits (never "ZZ").
std::string GetRegionCodeForNumber(const PhoneNumber& number);
std::string getRegionCodeForNumberFromRegionList(const PhoneNumber& number,
                                                 const std::vector<std::string>& regionCodes);

// Validity: the number's class in the region it belongs to is not UNKNOWN.
bool IsValidNumber(const PhoneNumber& number);
// Validity for a given region code ("001": the non-geographic entity of the calling code).
// False when there is no metadata or the region's calling code is another.
bool IsValidNumberForRegion(const PhoneNumber& number, std::string_view regionCode);

}  // namespace i18n::telvora
