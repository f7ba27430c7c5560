#include "telvora/normalize.h"

#include <algorithm>

#include <locale.h>
#include <wctype.h>

#include <re2/re2.h>

#include "telvora/constants.h"
#include "telvora/insertablebuffer.h"

namespace i18n::telvora {

std::pair<int32_t, size_t> decodeRune(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const auto cont = [&](size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  uint8_t c = byte(i);
  if (c < 0x80) return {c, 1};
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
    return {static_cast<int32_t>(((c & 0x1F) << 6) | (byte(i + 1) & 0x3F)), 2};
  }
  if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
    uint32_t v = ((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) return {static_cast<int32_t>(v), 3};
  } else if (c >= 0xF0 && c <= 0xF7 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    uint32_t v = ((c & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                 ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
    if (v >= 0x10000 && v <= 0x10FFFF) return {static_cast<int32_t>(v), 4};
  }
  return {0xFFFD, 1};
}

namespace {

// General category Nd, from the same Unicode tables as the patterns' "\p{Nd}", so that what
// starts a number and what normalisation keeps as a digit agree.
bool isDecimalDigit(int32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  static const re2::RE2* const nd = new re2::RE2("\\p{Nd}", re2::RE2::Quiet);
  char utf8[4];
  int n;
  uint32_t u = static_cast<uint32_t>(c);
  if (u <= 0x7FF) {
    utf8[0] = static_cast<char>(0xC0 | (u >> 6));
    utf8[1] = static_cast<char>(0x80 | (u & 0x3F));
    n = 2;
  } else if (u <= 0xFFFF) {
    utf8[0] = static_cast<char>(0xE0 | (u >> 12));
    utf8[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | (u & 0x3F));
    n = 3;
  } else {
    utf8[0] = static_cast<char>(0xF0 | (u >> 18));
    utf8[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    utf8[3] = static_cast<char>(0x80 | (u & 0x3F));
    n = 4;
  }
  return re2::RE2::FullMatch(std::string_view(utf8, n), *nd);
}

// The simple one-to-one upper-case mapping.
int32_t toUpper(int32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return toUpperForKeypad(c);
  return static_cast<int32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

// Offset of the first match of re in text, or npos. Bytes that start no well-formed sequence
// are matched as one character each, like the library reads them.
size_t findFirst(const re2::RE2& re, std::string_view text) {
  // Only a non-ASCII byte can start an ill-formed sequence: ASCII text is matched in place.
  std::string safe;
  std::string_view subject = text;
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    safe = replaceIllFormedUtf8(text);
    subject = safe;
  }
  re2::StringPiece match;
  if (!re.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, &match, 1)) {
    return std::string_view::npos;
  }
  return static_cast<size_t>(match.data() - subject.data());
}

}  // namespace

std::string normalizeDigits(std::string_view number, bool keepNonDigits) {
  Builder normalized = NewBuilder();
  for (size_t i = 0; i < number.size();) {
    const char byte = number[i];
    if (static_cast<unsigned char>(byte) < 0x80) {
      // The digit table maps only non-ASCII digits, so ASCII needs no lookup.
      if ((byte >= '0' && byte <= '9') || keepNonDigits) normalized.WriteByte(static_cast<uint8_t>(byte));
      ++i;
      continue;
    }
    auto [c, width] = decodeRune(number, i);
    i += width;
    auto mapped = arabicIndicNumberals->find(c);
    if (mapped != arabicIndicNumberals->end()) {
      normalized.WriteRune(mapped->second);
    } else if (isDecimalDigit(c) || keepNonDigits) {
      normalized.WriteRune(c);
    }
  }
  return normalized.String();
}

std::string NormalizeDigitsOnly(std::string_view number) { return normalizeDigits(number, false); }

std::string normalizeHelper(std::string_view number,
                            const std::unordered_map<int32_t, int32_t>& normalizationReplacements,
                            bool removeNonMatches) {
  Builder normalized = NewBuilder();
  for (size_t i = 0; i < number.size();) {
    auto [c, width] = decodeRune(number, i);
    i += width;
    auto mapped = normalizationReplacements.find(toUpper(c));
    if (mapped != normalizationReplacements.end()) {
      normalized.WriteRune(mapped->second);
    } else if (!removeNonMatches) {
      normalized.WriteRune(c);
    }
  }
  return normalized.String();
}

std::string normalize(std::string_view number) {
  if (findFirst(*VALID_ALPHA_PHONE_PATTERN, number) != std::string_view::npos) {
    return normalizeHelper(number, *ALPHA_PHONE_MAPPINGS, true);
  }
  return NormalizeDigitsOnly(number);
}

std::string extractPossibleNumber(std::string_view number) {
  size_t start = findFirst(*VALID_START_CHAR_PATTERN, number);
  if (start == std::string_view::npos) return "";
  std::string_view candidate = number.substr(start);
  size_t tail = findFirst(*UNWANTED_END_CHAR_PATTERN, candidate);
  if (tail != std::string_view::npos) candidate = candidate.substr(0, tail);
  size_t second = findFirst(*SECOND_NUMBER_START_PATTERN, candidate);
  if (second != std::string_view::npos) candidate = candidate.substr(0, second);
  return std::string(candidate);
}

bool isViablePhoneNumber(std::string_view number) {
  if (number.size() < MIN_LENGTH_FOR_NSN) return false;
  return findFirst(*VALID_PHONE_NUMBER_PATTERN, number) != std::string_view::npos;
}

}  // namespace i18n::telvora
