// The upper-case mapping before the keypad lookup: the simple one-to-one mapping of the
// Unicode character database, from a table generated at build time, so that a text
// normalises the same on every machine whatever locales it has installed.
#include "telvora/upper_case.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "telvora/constants.h"
#include "telvora/normalize.h"
#include "telvora/startup.h"

namespace i18n::telvora {
namespace {

TEST(UpperCaseTest, SimpleMappingOfAnyScript) {
  struct Case {
    int32_t in;
    int32_t out;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'`', '`'}, {'{', '{'}, {'7', '7'},
      {0x0131, 'I'},     // dotless i
      {0x017F, 'S'},     // long s
      {0x00E9, 0x00C9},  // e acute
      {0x00FF, 0x0178},  // y diaeresis, whose capital lies outside Latin-1
      {0x00B5, 0x039C},  // micro sign to Greek capital mu
      {0x03B1, 0x0391},  // Greek alpha
      {0x03C2, 0x03A3},  // final sigma
      {0x0451, 0x0401},  // Cyrillic io
      {0x01C5, 0x01C4},  // title-case DZ with caron to its capital
      {0x1F80, 0x1F88},  // one-to-one although the full mapping has two characters
      {0xFF41, 0xFF21},  // full-width a
      {0x10428, 0x10400},  // Deseret, beyond the basic plane
      {0x00DF, 0x00DF},  // sharp s: only a one-to-many form, so itself
      {0x212A, 0x212A},  // Kelvin sign is already upper case
      {0x212B, 0x212B},  // Angstrom sign
      {0x0391, 0x0391},
      {0x0661, 0x0661},
      {0xFFFD, 0xFFFD},
      {0x10FFFF, 0x10FFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(simpleUpperCase(c.in), c.out) << std::hex << c.in;
}

TEST(UpperCaseTest, TableIsSortedAndHoldsOnlyChanges) {
  ASSERT_GT(SIMPLE_UPPER_CASE_SIZE, 1000u);
  for (size_t i = 0; i < SIMPLE_UPPER_CASE_SIZE; ++i) {
    const UpperCasePair& p = SIMPLE_UPPER_CASE[i];
    EXPECT_GE(p.from, 0x80);
    EXPECT_NE(p.from, p.to);
    if (i > 0) {
      EXPECT_LT(SIMPLE_UPPER_CASE[i - 1].from, p.from) << i;
    }
  }
}

// Of all non-ASCII characters exactly two upper-case to an ASCII letter, so only they reach
// the keypad besides the ASCII letters.
TEST(UpperCaseTest, OnlyDotlessIAndLongSBecomeAscii) {
  std::vector<int32_t> toAscii;
  for (size_t i = 0; i < SIMPLE_UPPER_CASE_SIZE; ++i) {
    if (SIMPLE_UPPER_CASE[i].to < 0x80) toAscii.push_back(SIMPLE_UPPER_CASE[i].from);
  }
  EXPECT_EQ(toAscii, (std::vector<int32_t>{0x0131, 0x017F}));
}

TEST(UpperCaseTest, KeypadNormalisationUsesIt) {
  buildTablesAndPatterns();
  EXPECT_EQ(normalize("ABC\u0131\u017F"), "22247");
  // A map of other scripts is looked up by the same mapping.
  const std::unordered_map<int32_t, int32_t> other = {{0x0391, '1'}, {0x0401, '2'}, {0xFF21, '3'}};
  EXPECT_EQ(normalizeHelper("\u03B1\u0451\uFF41\u00DF", other, true), "123");
  EXPECT_EQ(normalizeHelper("\u03B1\u00DF", other, false), "1\u00DF");
}

}  // namespace
}  // namespace i18n::telvora
