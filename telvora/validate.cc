#include "telvora/validate.h"

#include <re2/re2.h>

#include "telvora/constants.h"
#include "telvora/countrycode_to_region.h"
#include "telvora/lookup.h"
#include "telvora/number_type.h"
#include "telvora/regex_cache.h"

namespace i18n::telvora {

ValidationResult testNumberLengthAgainstPattern(const re2::RE2& numberPattern,
                                                std::string_view number) {
  // RE2 reports a match by its data pointer, so the text must have one even when empty.
  if (number.data() == nullptr) number = std::string_view("", 0);
  re2::StringPiece match;
  if (!numberPattern.Match(number, 0, number.size(), re2::RE2::UNANCHORED, &match, 1) ||
      match.data() != number.data()) {
    return TOO_SHORT;
  }
  return match.size() == number.size() ? IS_POSSIBLE : TOO_LONG;
}

bool isShorterThanPossibleNormalNumber(const PhoneMetadata* regionMetadata,
                                       std::string_view number) {
  auto pattern = cachedPattern(possiblePatternOf(generalDescOf(regionMetadata)));
  return testNumberLengthAgainstPattern(*pattern, number) == TOO_SHORT;
}

ValidationResult IsPossibleNumberWithReason(const PhoneNumber& number) {
  const std::string nationalNumber = GetNationalSignificantNumber(number);
  const int64_t countryCode = number.country_code();
  if (!hasValidCountryCallingCode(countryCode)) return INVALID_COUNTRY_CODE;

  const std::string regionCode(GetRegionCodeForCountryCode(countryCode));
  const PhoneMetadata* metadata = getMetadataForRegionOrCallingCode(countryCode, regionCode);
  const PhoneNumberDesc* generalNumDesc = generalDescOf(metadata);

  if (nationalPatternOf(generalNumDesc).empty()) {
    if (nationalNumber.size() < MIN_LENGTH_FOR_NSN) return TOO_SHORT;
    if (nationalNumber.size() > MAX_LENGTH_FOR_NSN) return TOO_LONG;
    return IS_POSSIBLE;
  }
  auto pattern = cachedPattern(possiblePatternOf(generalNumDesc));
  return testNumberLengthAgainstPattern(*pattern, nationalNumber);
}

bool IsPossibleNumber(const PhoneNumber& number) {
  return IsPossibleNumberWithReason(number) == IS_POSSIBLE;
}

std::string GetRegionCodeForNumber(const PhoneNumber& number) {
  const int64_t countryCode = number.country_code();
  auto it = CountryCodeToRegion->find(countryCode);
  if (it == CountryCodeToRegion->end() || it->second.empty()) return std::string();
  if (it->second.size() == 1) return it->second.front();
  return getRegionCodeForNumberFromRegionList(number, it->second);
}

std::string getRegionCodeForNumberFromRegionList(const PhoneNumber& number,
                                                 const std::vector<std::string>& regionCodes) {
  const std::string nationalNumber = GetNationalSignificantNumber(number);
  for (const std::string& regionCode : regionCodes) {
    const PhoneMetadata* metadata = getMetadataForRegion(regionCode);
    if (metadata != nullptr && !metadata->leading_digits().empty()) {
      // A region with leading digits is decided by them alone, without a class test.
      auto pattern = cachedPrefixPattern(metadata->leading_digits());
      if (re2::RE2::PartialMatch(nationalNumber, *pattern)) return regionCode;
      continue;
    }
    if (getNumberTypeHelper(nationalNumber, metadata) != UNKNOWN) return regionCode;
  }
  return std::string();
}

bool IsValidNumber(const PhoneNumber& number) {
  return IsValidNumberForRegion(number, GetRegionCodeForNumber(number));
}

bool IsValidNumberForRegion(const PhoneNumber& number, std::string_view regionCode) {
  const int64_t countryCode = number.country_code();
  const PhoneMetadata* metadata = getMetadataForRegionOrCallingCode(countryCode, regionCode);
  if (metadata == nullptr) return false;
  if (regionCode != REGION_CODE_FOR_NON_GEO_ENTITY &&
      getCountryCodeForValidRegion(regionCode) != countryCode) {
    return false;
  }
  const PhoneNumberDesc* generalNumDesc = generalDescOf(metadata);
  const std::string nationalSignificantNumber = GetNationalSignificantNumber(number);
  if (nationalPatternOf(generalNumDesc).empty()) {
    const size_t length = nationalSignificantNumber.size();
    return length > MIN_LENGTH_FOR_NSN && length <= MAX_LENGTH_FOR_NSN;
  }
  return getNumberTypeHelper(nationalSignificantNumber, metadata) != UNKNOWN;
}

}  // namespace i18n::telvora
