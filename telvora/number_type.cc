#include "telvora/number_type.h"

#include <re2/re2.h>

#include "phonemetadata.pb.h"
#include "telvora/regex_cache.h"

namespace i18n::telvora {

namespace {

// An absent sub-record reads as no description.
const PhoneNumberDesc* descOrNull(bool present, const PhoneNumberDesc& desc) {
  return present ? &desc : nullptr;
}

}  // namespace

const PhoneNumberDesc* generalDescOf(const PhoneMetadata* metadata) {
  return metadata != nullptr ? descOrNull(metadata->has_general_desc(), metadata->general_desc())
                             : nullptr;
}

const std::string& possiblePatternOf(const PhoneNumberDesc* desc) {
  return (desc != nullptr ? *desc : PhoneNumberDesc::default_instance()).possible_number_pattern();
}

const std::string& nationalPatternOf(const PhoneNumberDesc* desc) {
  return (desc != nullptr ? *desc : PhoneNumberDesc::default_instance()).national_number_pattern();
}

namespace {

// The text of a class that a region does not use; as a whole-text pattern it matches only
// itself, never a number.
constexpr std::string_view kNotAvailable = "NA";

// The anchors of the key make this a whole-text match; Match itself spares the argument
// handling of PartialMatch.
bool matchesWhole(const re2::RE2& pattern, std::string_view text) {
  if (text.data() == nullptr) text = std::string_view("", 0);
  return pattern.Match(text, 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

}  // namespace

bool digitCountBounds(std::string_view patternText, std::size_t* min, std::size_t* max) {
  if (!patternText.starts_with("\\d{") || !patternText.ends_with('}')) return false;
  const std::string_view bounds = patternText.substr(3, patternText.size() - 4);
  auto read = [](std::string_view digits, std::size_t* out) {
    // RE2 takes a count with a leading zero ("{07}") as literal text, not as a count.
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return false;
    std::size_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    *out = n;
    return true;
  };
  const std::size_t comma = bounds.find(',');
  if (comma == std::string_view::npos) {
    if (!read(bounds, min)) return false;
    *max = *min;
    return true;
  }
  return read(bounds.substr(0, comma), min) && read(bounds.substr(comma + 1), max) && *min <= *max;
}

std::size_t leadingDigits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n;
}

bool isNumberPossibleForDesc(std::string_view nationalNumber, const PhoneNumberDesc* numberDesc) {
  const std::string& text = possiblePatternOf(numberDesc);
  // Compiled and cached at first use all the same, whichever way the answer is found.
  const re2::RE2* possible = cachedWholeTextPattern(text);
  std::size_t min = 0, max = 0;
  if (digitCountBounds(text, &min, &max)) {
    return leadingDigits(nationalNumber) == nationalNumber.size() && nationalNumber.size() >= min &&
           nationalNumber.size() <= max;
  }
  return matchesWhole(*possible, nationalNumber);
}

bool isNumberMatchingDesc(std::string_view nationalNumber, const PhoneNumberDesc* numberDesc) {
  const std::string& nationalText = nationalPatternOf(numberDesc);
  const bool oneText = possiblePatternOf(numberDesc) == nationalText;
  if (oneText && nationalText == kNotAvailable) {
    // Most classes of most regions. Their one key is filed at the first such call and never
    // leaves the cache, so later calls need not reach it.
    static const re2::RE2* const notAvailable = cachedWholeTextPattern(kNotAvailable);
    (void)notAvailable;
    return nationalNumber == kNotAvailable;
  }
  // The national-number pattern is compiled first, whatever the possible-number test gives.
  const re2::RE2* national = cachedWholeTextPattern(nationalText);
  // A class a region does not use has one text for both ("NA", or none): one lookup serves.
  if (oneText) return matchesWhole(*national, nationalNumber);
  if (!isNumberPossibleForDesc(nationalNumber, numberDesc)) return false;
  return matchesWhole(*national, nationalNumber);
}

PhoneNumberType getNumberTypeHelper(std::string_view nationalNumber,
                                    const PhoneMetadata* metadata) {
  if (metadata == nullptr) return UNKNOWN;
  const PhoneNumberDesc* general = generalDescOf(metadata);
  if (nationalPatternOf(general).empty()) return UNKNOWN;
  if (!isNumberMatchingDesc(nationalNumber, general)) return UNKNOWN;

  // Premium rate before toll free, and every special class before fixed line and mobile.
  const struct {
    bool present;
    const PhoneNumberDesc& desc;
    PhoneNumberType type;
  } special[] = {
      {metadata->has_premium_rate(), metadata->premium_rate(), PREMIUM_RATE},
      {metadata->has_toll_free(), metadata->toll_free(), TOLL_FREE},
      {metadata->has_shared_cost(), metadata->shared_cost(), SHARED_COST},
      {metadata->has_voip(), metadata->voip(), VOIP},
      {metadata->has_personal_number(), metadata->personal_number(), PERSONAL_NUMBER},
      {metadata->has_pager(), metadata->pager(), PAGER},
      {metadata->has_uan(), metadata->uan(), UAN},
      {metadata->has_voicemail(), metadata->voicemail(), VOICEMAIL},
  };
  for (const auto& s : special) {
    if (isNumberMatchingDesc(nationalNumber, descOrNull(s.present, s.desc))) return s.type;
  }

  bool fixedLine = isNumberMatchingDesc(nationalNumber,
                                        descOrNull(metadata->has_fixed_line(), metadata->fixed_line()));
  // With the flag set the fixed-line description stands for both, and mobile is not consulted.
  if (metadata->same_mobile_and_fixed_line_pattern()) {
    return fixedLine ? FIXED_LINE_OR_MOBILE : UNKNOWN;
  }
  bool mobile = isNumberMatchingDesc(nationalNumber,
                                     descOrNull(metadata->has_mobile(), metadata->mobile()));
  if (fixedLine) return mobile ? FIXED_LINE_OR_MOBILE : FIXED_LINE;
  return mobile ? MOBILE : UNKNOWN;
}

}  // namespace i18n::telvora
