#include "telvora/constants.h"

#include <iterator>
#include <memory>
#include <vector>

#include "telvora/startup.h"
#include "telvora/utf8.h"

namespace i18n::telvora {

const std::string_view NON_MATCH = "NonMatch";

const std::unordered_map<int32_t, int32_t>* ALPHA_PHONE_MAPPINGS = nullptr;
const std::unordered_map<int32_t, int32_t>* arabicIndicNumberals = nullptr;
const std::unordered_map<int32_t, std::string>* PhoneNumber_CountryCodeSource_name = nullptr;
const std::unordered_map<std::string, int32_t>* PhoneNumber_CountryCodeSource_value = nullptr;

const std::string* VALID_PHONE_NUMBER = nullptr;
const std::string* EXTN_PATTERNS_FOR_PARSING = nullptr;

const re2::RE2* PLUS_CHARS_PATTERN = nullptr;
const re2::RE2* SEPARATOR_PATTERN = nullptr;
const re2::RE2* NOT_SEPARATOR_PATTERN = nullptr;
const re2::RE2* CAPTURING_DIGIT_PATTERN = nullptr;
const re2::RE2* VALID_START_CHAR_PATTERN = nullptr;
const re2::RE2* SECOND_NUMBER_START_PATTERN = nullptr;
const re2::RE2* UNWANTED_END_CHAR_PATTERN = nullptr;
const re2::RE2* VALID_ALPHA_PHONE_PATTERN = nullptr;
const re2::RE2* EXTN_PATTERN = nullptr;
const re2::RE2* VALID_PHONE_NUMBER_PATTERN = nullptr;
const re2::RE2* FIRST_GROUP_PATTERN = nullptr;
const re2::RE2* CC_PATTERN = nullptr;

PatternTextHook patternTextHookForTesting = nullptr;

namespace {

// Go-like quoting for the failure report: backquotes when the text allows them, so that the
// report shows the pattern exactly; otherwise a double-quoted text with escapes.
std::string quoteForReport(std::string_view text) {
  bool plain = text.find('`') == std::string_view::npos;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) plain = false;
  }
  if (plain && replaceIllFormedUtf8(text) == text) {
    return std::string("`").append(text).append("`");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Compile or stop: a constant pattern that does not compile ends start-up.
const re2::RE2* compileOrStop(std::string_view name, std::string text) {
  if (patternTextHookForTesting != nullptr) text = patternTextHookForTesting(name, text);
  auto* re = new re2::RE2(text, re2::RE2::Quiet);
  if (!re->ok()) {
    startupPanic("re2: Compile(" + quoteForReport(text) + "): " + re->error());
  }
  return re;
}

std::string join(std::initializer_list<std::string_view> texts) {
  std::string out;
  for (std::string_view text : texts) out.append(text);
  return out;
}

template <size_t N>
const std::unordered_map<int32_t, int32_t>* buildCharMap(const int32_t (&keys)[N],
                                                         const int32_t (&values)[N]) {
  auto* map = new std::unordered_map<int32_t, int32_t>();
  map->reserve(N);
  for (size_t i = 0; i < N; ++i) map->emplace(keys[i], values[i]);
  return map;
}

}  // namespace

void buildCountryCodeSourceNames() {
  static constexpr std::pair<int32_t, std::string_view> kNames[] = {
      {1, "FROM_NUMBER_WITH_PLUS_SIGN"},
      {5, "FROM_NUMBER_WITH_IDD"},
      {10, "FROM_NUMBER_WITHOUT_PLUS_SIGN"},
      {20, "FROM_DEFAULT_COUNTRY"},
  };
  auto* names = new std::unordered_map<int32_t, std::string>();
  for (const auto& [value, name] : kNames) names->emplace(value, name);
  PhoneNumber_CountryCodeSource_name = names;

  auto* values = new std::unordered_map<std::string, int32_t>();
  for (const auto& [value, name] : kNames) values->emplace(name, value);
  PhoneNumber_CountryCodeSource_value = values;
}

void buildAlphaPhoneMappings() {
  static constexpr int32_t kKeys[] = {
      '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '+', '*', 'A', 'B', 'C', 'D', 'E', 'F', 'G',
      'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
  };
  static constexpr int32_t kValues[] = {
      '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '+', '*', '2', '2', '2', '3', '3', '3', '4',
      '4', '4', '5', '5', '5', '6', '6', '6', '7', '7', '7', '7', '8', '8', '8', '9', '9', '9', '9',
  };
  ALPHA_PHONE_MAPPINGS = buildCharMap(kKeys, kValues);
}

void buildConstantPatterns() {
  PLUS_CHARS_PATTERN = compileOrStop("PLUS_CHARS_PATTERN", "[+\uFF0B]+");
  SEPARATOR_PATTERN = compileOrStop("SEPARATOR_PATTERN", join({"[", SEPARATOR_CHARS, "]+"}));
  NOT_SEPARATOR_PATTERN =
      compileOrStop("NOT_SEPARATOR_PATTERN", join({"[^", SEPARATOR_CHARS, "]+"}));
  CAPTURING_DIGIT_PATTERN = compileOrStop("CAPTURING_DIGIT_PATTERN", "(\\p{Nd})");
  VALID_START_CHAR_PATTERN =
      compileOrStop("VALID_START_CHAR_PATTERN", std::string(VALID_START_CHAR));
  SECOND_NUMBER_START_PATTERN =
      compileOrStop("SECOND_NUMBER_START_PATTERN", std::string(SECOND_NUMBER_START));
  UNWANTED_END_CHAR_PATTERN =
      compileOrStop("UNWANTED_END_CHAR_PATTERN", std::string(UNWANTED_END_CHARS));
  VALID_ALPHA_PHONE_PATTERN = compileOrStop("VALID_ALPHA_PHONE_PATTERN", "^(?:.*?[A-Za-z]){3}.*$");
}

void buildViableNumberAndExtensionPatterns() {
  const std::string minLength = std::to_string(MIN_LENGTH_FOR_NSN);
  VALID_PHONE_NUMBER = new std::string(join({
      "\\p{Nd}{",
      minLength,
      "}|[+\uFF0B]*(?:[",
      SEPARATOR_CHARS,
      "*]*\\p{Nd}){3,}[",
      SEPARATOR_CHARS,
      "*abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\\p{Nd}]*",
  }));
  EXTN_PATTERNS_FOR_PARSING = new std::string(join({
      ";ext=",
      CAPTURING_EXTN_DIGITS,
      "|[ \u00A0\\t,]*(?:e?xt(?:ensi(?:o\u0301?|\u00F3))?n?|\uFF45?\uFF58\uFF54\uFF4E?"
      "|[,x\uFF58#\uFF03~\uFF5E]|int|anexo|\uFF49\uFF4E\uFF54)[:\\.\uFF0E]?[ \u00A0\\t,-]*",
      CAPTURING_EXTN_DIGITS,
      "#?|[- ]+(\\p{Nd}{1,5})#",
  }));
  EXTN_PATTERN = compileOrStop("EXTN_PATTERN", join({"(?:", *EXTN_PATTERNS_FOR_PARSING, ")$"}));
  VALID_PHONE_NUMBER_PATTERN =
      compileOrStop("VALID_PHONE_NUMBER_PATTERN",
                    join({"^(", *VALID_PHONE_NUMBER, "(?:", *EXTN_PATTERNS_FOR_PARSING, ")?)$"}));
}

void buildFormatPatterns() {
  FIRST_GROUP_PATTERN = compileOrStop("FIRST_GROUP_PATTERN", "(\\$\\d)");
  CC_PATTERN = compileOrStop("CC_PATTERN", "\\$CC");
}

void buildArabicIndicNumberals() {
  static constexpr int32_t kKeys[] = {
      0x0660, 0x06F0, 0x0661, 0x06F1, 0x0662, 0x06F2, 0x0663, 0x06F3, 0x0664, 0x06F4,
      0x0665, 0x06F5, 0x0666, 0x06F6, 0x0667, 0x06F7, 0x0668, 0x06F8, 0x0669, 0x06F9,
      0xFF10, 0xFF11, 0xFF12, 0xFF13, 0xFF14, 0xFF15, 0xFF16, 0xFF17, 0xFF18, 0xFF19,
  };
  static constexpr int32_t kValues[] = {
      '0', '0', '1', '1', '2', '2', '3', '3', '4', '4', '5', '5', '6', '6', '7',
      '7', '8', '8', '9', '9', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
  };
  arabicIndicNumberals = buildCharMap(kKeys, kValues);
}

const re2::RE2& forThisThread(const re2::RE2* pattern) {
  // Program sizes of the small patterns are below 100 instructions, of the large ones near
  // 2000; the automaton's memory grows with the program.
  constexpr int kLargestCopied = 500;
  if (pattern->ProgramSize() > kLargestCopied) return *pattern;
  struct Copy {
    const re2::RE2* shared;
    std::unique_ptr<const re2::RE2> own;
  };
  // A dozen constant patterns at most, so a scan beats any map.
  thread_local std::vector<Copy> copies;
  for (const Copy& copy : copies) {
    if (copy.shared == pattern) return *copy.own;
  }
  copies.push_back(
      {pattern, std::make_unique<const re2::RE2>(pattern->pattern(), pattern->options())});
  return *copies.back().own;
}

std::string replaceIllFormedUtf8(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < text.size();) {
    auto [c, width] = decodeRune(text, i);
    // A decoded U+FFFD is three bytes wide; one byte wide it marks a byte that starts nothing.
    if (c == 0xFFFD && width == 1) out[i] = ILL_FORMED_BYTE_STAND_IN;
    i += width;
  }
  return out;
}

}  // namespace i18n::telvora
