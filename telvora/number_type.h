// The class of a national significant number within one numbering plan, the two whole-text
// tests of a number against one class description, and the null-safe reads of a plan's
// descriptions that validation and parsing share. Called by validate and parse.
//
// Patterns come through the compiled-pattern cache (anchored as "^(?:p)$"), which does its own
// locking; the metadata is read-only start-up data. Callable from any number of threads.
// A metadata pattern that does not compile raises PatternCompileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace i18n::telvora {

class PhoneMetadata;
class PhoneNumberDesc;

enum PhoneNumberType : int32_t {
  FIXED_LINE = 0,
  MOBILE = 1,
  FIXED_LINE_OR_MOBILE = 2,
  TOLL_FREE = 3,
  PREMIUM_RATE = 4,
  SHARED_COST = 5,
  VOIP = 6,
  PERSONAL_NUMBER = 7,
  PAGER = 8,
  UAN = 9,
  VOICEMAIL = 10,
  UNKNOWN = 11,
};

// UNKNOWN without a general national-number pattern or when the general description rejects
// the number; else the first special class that accepts it (premium rate, toll free, shared
// cost, VoIP, personal number, pager, UAN, voicemail), then fixed line / mobile.
PhoneNumberType getNumberTypeHelper(std::string_view nationalNumber, const PhoneMetadata* metadata);

// Both the possible-number and the national-number pattern match the whole text. After a
// call both anchored patterns are in the cache, whatever the answer.
bool isNumberMatchingDesc(std::string_view nationalNumber, const PhoneNumberDesc* numberDesc);
// The possible-number pattern matches the whole text.
bool isNumberPossibleForDesc(std::string_view nationalNumber, const PhoneNumberDesc* numberDesc);

// The bounds of a pattern text that counts ASCII digits and says nothing else, "\d{m}" or
// "\d{m,n}", as every possible-number pattern of the embedded plan does; false for any other
// text. Such a pattern's answer is a length test, which spares the engine a match.
bool digitCountBounds(std::string_view patternText, std::size_t* min, std::size_t* max);
// How many ASCII digits `text` starts with.
std::size_t leadingDigits(std::string_view text);

// Null-safe reads of a plan: an absent general description is nullptr, and an absent
// description has empty pattern texts. The texts are references into the record: they are
// read on every request.
const PhoneNumberDesc* generalDescOf(const PhoneMetadata* metadata);
const std::string& possiblePatternOf(const PhoneNumberDesc* desc);
const std::string& nationalPatternOf(const PhoneNumberDesc* desc);

}  // namespace i18n::telvora
