#include "telvora/validate.h"

#include <re2/re2.h>

#include <algorithm>

#include "telvora/constants.h"
#include "telvora/countrycode_to_region.h"
#include "telvora/lookup.h"
#include "telvora/number_type.h"
#include "telvora/regex_cache.h"

namespace i18n::telvora {

ValidationResult testNumberLengthAgainstPattern(const re2::RE2& numberPattern,
                                                std::string_view number) {
  // A digit count: the leftmost match takes the leading digits, as many as the bound allows.
  std::size_t min = 0, max = 0;
  if (digitCountBounds(numberPattern.pattern(), &min, &max)) {
    const std::size_t digits = leadingDigits(number);
    if (digits < min) return TOO_SHORT;
    return std::min(digits, max) == number.size() ? IS_POSSIBLE : TOO_LONG;
  }
  // RE2 reports a match by its data pointer, so the text must have one even when empty.
  if (number.data() == nullptr) number = std::string_view("", 0);
  // The leftmost-first match begins at offset 0 exactly when some match does, and is then
  // the one an anchored search finds: that search is the cheaper one.
  re2::StringPiece match;
  if (!numberPattern.Match(number, 0, number.size(), re2::RE2::ANCHOR_START, &match, 1)) {
    return TOO_SHORT;
  }
  return match.size() == number.size() ? IS_POSSIBLE : TOO_LONG;
}

bool isShorterThanPossibleNormalNumber(const PhoneMetadata* regionMetadata,
                                       std::string_view number) {
  const re2::RE2* pattern = cachedPattern(possiblePatternOf(generalDescOf(regionMetadata)));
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
  const re2::RE2* pattern = cachedPattern(possiblePatternOf(generalNumDesc));
  return testNumberLengthAgainstPattern(*pattern, nationalNumber);
}

bool IsPossibleNumber(const PhoneNumber& number) {
  return IsPossibleNumberWithReason(number) == IS_POSSIBLE;
}

namespace {

// The first region of the list that the number fits, as getRegionCodeForNumberFromRegionList
// gives it; *typeFound is the number's class there when a class test decided, else UNKNOWN.
std::string_view regionCodeFromList(std::string_view nationalNumber,
                                    const std::vector<std::string>& regionCodes,
                                    PhoneNumberType* typeFound) {
  *typeFound = UNKNOWN;
  for (const std::string& regionCode : regionCodes) {
    const PhoneMetadata* metadata = getMetadataForRegion(regionCode);
    if (metadata != nullptr && !metadata->leading_digits().empty()) {
      // A region with leading digits is decided by them alone, without a class test.
      const re2::RE2* pattern = cachedPrefixPattern(metadata->leading_digits());
      if (pattern->Match(nationalNumber, 0, nationalNumber.size(), re2::RE2::UNANCHORED, nullptr,
                         0)) {
        return regionCode;
      }
      continue;
    }
    const PhoneNumberType type = getNumberTypeHelper(nationalNumber, metadata);
    if (type != UNKNOWN) {
      *typeFound = type;
      return regionCode;
    }
  }
  return std::string_view();
}

// IsValidNumberForRegion on the number's national significant number; knownType is the
// number's class in that region when the caller has just found it, else UNKNOWN.
bool isValidNumberForRegion(const PhoneNumber& number, std::string_view regionCode,
                            std::string_view nationalSignificantNumber,
                            PhoneNumberType knownType) {
  const int64_t countryCode = number.country_code();
  const PhoneMetadata* metadata = getMetadataForRegionOrCallingCode(countryCode, regionCode);
  if (metadata == nullptr) return false;
  // Outside "001" the record is the region's own, so its calling code is the region's.
  if (regionCode != REGION_CODE_FOR_NON_GEO_ENTITY &&
      static_cast<int64_t>(metadata->country_code()) != countryCode) {
    return false;
  }
  const PhoneNumberDesc* generalNumDesc = generalDescOf(metadata);
  if (nationalPatternOf(generalNumDesc).empty()) {
    const size_t length = nationalSignificantNumber.size();
    return length > MIN_LENGTH_FOR_NSN && length <= MAX_LENGTH_FOR_NSN;
  }
  if (knownType != UNKNOWN) return true;
  return getNumberTypeHelper(nationalSignificantNumber, metadata) != UNKNOWN;
}

}  // namespace

std::string GetRegionCodeForNumber(const PhoneNumber& number) {
  const int64_t countryCode = number.country_code();
  auto it = CountryCodeToRegion->find(countryCode);
  if (it == CountryCodeToRegion->end() || it->second.empty()) return std::string();
  if (it->second.size() == 1) return it->second.front();
  return getRegionCodeForNumberFromRegionList(number, it->second);
}

std::string getRegionCodeForNumberFromRegionList(const PhoneNumber& number,
                                                 const std::vector<std::string>& regionCodes) {
  PhoneNumberType typeFound;
  return std::string(
      regionCodeFromList(GetNationalSignificantNumber(number), regionCodes, &typeFound));
}

bool IsValidNumber(const PhoneNumber& number) {
  // One national significant number, and one class test where the region's choice made it.
  const std::string nationalSignificantNumber = GetNationalSignificantNumber(number);
  PhoneNumberType typeFound = UNKNOWN;
  std::string_view regionCode;
  auto it = CountryCodeToRegion->find(static_cast<int64_t>(number.country_code()));
  if (it != CountryCodeToRegion->end() && !it->second.empty()) {
    regionCode = it->second.size() == 1
                     ? std::string_view(it->second.front())
                     : regionCodeFromList(nationalSignificantNumber, it->second, &typeFound);
  }
  return isValidNumberForRegion(number, regionCode, nationalSignificantNumber, typeFound);
}

bool IsValidNumberForRegion(const PhoneNumber& number, std::string_view regionCode) {
  return isValidNumberForRegion(number, regionCode, GetNationalSignificantNumber(number), UNKNOWN);
}

}  // namespace i18n::telvora
