#include "telvora/normalize.h"
#include "telvora/utf8.h"

#include <string>

#include <gtest/gtest.h>

#include "telvora/constants.h"
#include "telvora/startup.h"

namespace i18n::telvora {
namespace {

class NormalizeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildTablesAndPatterns(); }
};

struct Case {
  std::string input;
  std::string expected;
};

TEST_F(NormalizeTest, KeypadOrDigitsOnly) {
  const Case cases[] = {
      {"", ""},
      {"800 GHI jkl", "800444555"},
      {"PQRS tuv WXYZ", "77778889999"},
      {"+1 (800) ABC*#", "+1800222*"},
      {"abc+*#1", "222+*1"},
      // Three letters make a keypad text, and 'x' is one of them.
      {"1x2x3x4", "1929394"},
      {"1x2x3", "123"},
      {"80 AB 12", "8012"},
      {"+12 34-56", "123456"},
      // On the keypad way digits of other scripts are dropped, not converted.
      {"ABC\u0661\u0662\u0663", "222"},
      {"ABC\uFF11\uFF12\uFF13", "222"},
      // Only dotless i and long s upper-case to an ASCII letter.
      {"ABC\u0131", "2224"},
      {"abc\u017F", "2227"},
      {"ABC\u212A", "222"},
      {"ABC\u00DF", "222"},
      // Full-width letters are no ASCII letters.
      {"\uFF21\uFF22\uFF23" "12", "12"},
      {"ABC\n1", "1"},
      {"ABC\r1", "2221"},
      // An undecodable byte is no letter, and it does not stop the letter count.
      {"ABC\xFF" "1", "2221"},
      {"AB\xFF" "C1", "2221"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << c.input;
}

TEST_F(NormalizeTest, DigitsOnly) {
  const Case cases[] = {
      {"\uFF11\uFF12-\uFF13\uFF14", "1234"},
      {"\u0660\u0661\u0662", "012"},
      {"\u06F0\u06F1\u06F2", "012"},
      // Digits the table lacks stay as they are, in their own bytes.
      {"\u0966\u0967\u0968", "\u0966\u0967\u0968"},
      {"\U0001D7CF\U0001D7D0", "\U0001D7CF\U0001D7D0"},
      {"\uFF10", "0"},
      {"\u0660", "0"},
      {"\u00B2", ""},
      {"+*#", ""},
      {"1\xFF" "2", "12"},
      {"12\xE2\x82", "12"},
      // A broken sequence does not swallow the digit behind it.
      {"\xE2\x82" "5", "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeDigitsOnly(c.input), c.expected) << c.input;
  EXPECT_EQ(NormalizeDigitsOnly("\u0966\u0967\u0968").size(), 9u);
  EXPECT_EQ(NormalizeDigitsOnly("\U0001D7CF\U0001D7D0").size(), 8u);
}

TEST_F(NormalizeTest, DigitsKeepingOthersWritesWellFormedText) {
  const Case cases[] = {
      {"\uFF11-\uFF12", "1-2"},
      {"\u0966-1", "\u0966-1"},
      {"1\xFF" "2", "1\uFFFD" "2"},
      {"12\xE2\x82", "12\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeDigits(c.input, true), c.expected) << c.input;
}

TEST_F(NormalizeTest, HelperKeepsUnmatchedInOwnForm) {
  EXPECT_EQ(normalizeHelper("ab-1\u00E9", *ALPHA_PHONE_MAPPINGS, false), "22-1\u00E9");
  EXPECT_EQ(normalizeHelper("ab-1\u00E9", *ALPHA_PHONE_MAPPINGS, true), "221");
  EXPECT_EQ(normalizeHelper("a\xFF" "b", *ALPHA_PHONE_MAPPINGS, false), "2\uFFFD" "2");
  // The lookup goes by the simple upper-case mapping of any script.
  const std::unordered_map<int32_t, int32_t> greek = {{0x0391, '1'}};
  EXPECT_EQ(normalizeHelper("\u03B1\u0391", greek, true), "11");
}

TEST_F(NormalizeTest, DecodeRuneRejectsOverlongSurrogateAndOutOfRange) {
  struct DecodeCase {
    std::string bytes;
    int32_t rune;
    size_t width;
  };
  const DecodeCase cases[] = {
      {"\xC0\x80", 0xFFFD, 1},          // over-long NUL
      {"\xE0\x80\x80", 0xFFFD, 1},      // over-long
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC3\xA9", 0xE9, 2},
  };
  for (const DecodeCase& c : cases) {
    auto [rune, width] = decodeRune(c.bytes, 0);
    EXPECT_EQ(rune, c.rune);
    EXPECT_EQ(width, c.width);
  }
}

TEST_F(NormalizeTest, ExtractPossibleNumber) {
  const Case cases[] = {
      {"", ""},
      {"call me", ""},
      {"Tel: +1 202 555 0147", "+1 202 555 0147"},
      {"(202) 555-0147", "202) 555-0147"},
      {"\uFF0B" "44 20 7946 0958", "\uFF0B" "44 20 7946 0958"},
      {"Tel \u0660\u0661\u0662\u0663", "\u0660\u0661\u0662\u0663"},
      // The second-number cut keeps the blank before the slash.
      {"202 555 0147 / x 12", "202 555 0147 "},
      {"202 555 0147 \\ x 12", "202 555 0147 "},
      {"1/x", "1"},
      {"202 555 0147 x 12", "202 555 0147 x 12"},
      {"202 555 0147 /X 12", "202 555 0147 /X 12"},
      {"202 555 0147 /ext 12", "202 555 0147 /ext 12"},
      {"202 555 0147.", "202 555 0147."},
      {"202 555 0147)", "202 555 0147)"},
      // The unwanted end: one character, "&&", one character other than '#', then ']' to the end.
      {"202 555 0147 a&&b]", "202 555 0147 "},
      {"202 555 0147 a&&]]", "202 555 0147 "},
      {"202 555 0147 a&&#]", "202 555 0147 a&&#]"},
      {"202 555 0147 a&&b] ", "202 555 0147 a&&b] "},
      {"202&&&]", "20"},
      {"1&&2]", ""},
      {"x&&1]", "1]"},
      {"12/x&&a]", "12/"},
      // A broken byte before the ampersands is one character of the tail.
      {"202 555 0147\xFF&&b]", "202 555 0147"},
      {"abc\xFF" "12", "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(extractPossibleNumber(c.input), c.expected) << c.input;
}

TEST_F(NormalizeTest, Viability) {
  const std::string viable[] = {
      "12", "123", "1 2 3", "1-2-3", "*123", "x123", "(202) 555-0147", "+1 202 555 0147",
      "\uFF0B" "44 20 7946 0958", "123a", "\u0661\u0662", "\uFF11\uFF12",
      "202 555 0147 ext. 1234", "202 555 0147;ext=1234", "202 555 0147 #1234",
      "202 555 0147, 1234", "202 555 0147 - 12#", "202 555 0147 ext. 12345678",
  };
  const std::string notViable[] = {
      "", "1", "+", "++", "1a", "+12", "12 ", "1 2", "1a23", "\u0662",
      "202 555 0147;ext=", "202 555 0147;ext=12345678", "202 555 0147 #12345678",
      "202 555 0147\t12", "12\n", "12\xFF" "3",
  };
  for (const auto& s : viable) EXPECT_TRUE(isViablePhoneNumber(s)) << s;
  for (const auto& s : notViable) EXPECT_FALSE(isViablePhoneNumber(s)) << s;
}

}  // namespace
}  // namespace i18n::telvora
