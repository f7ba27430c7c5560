#include "telvora/number_type.h"

#include <string>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "telvora/regex_cache.h"

namespace i18n::telvora {
namespace {

using testing::metadataFromText;

class NumberTypeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildTablesAndPatterns(); }
};

struct Case {
  const char* number;
  PhoneNumberType type;
};

// Region "CH" as the embedded data holds it: the flag is not set.
constexpr std::string_view kCh = R"pb(
  id: "CH" country_code: 41
  general_desc { national_number_pattern: "[2-9]\\d{8}|860\\d{9}" possible_number_pattern: "\\d{9,12}" }
  fixed_line { national_number_pattern: "(?:2[12467]|3[1-4]|4[134]|5[256]|6[12]|[7-9]1)\\d{7}" possible_number_pattern: "\\d{9}" }
  mobile { national_number_pattern: "7[5-9]\\d{7}" possible_number_pattern: "\\d{9}" }
  toll_free { national_number_pattern: "800\\d{6}" possible_number_pattern: "\\d{9}" }
  premium_rate { national_number_pattern: "90[016]\\d{6}" possible_number_pattern: "\\d{9}" }
  shared_cost { national_number_pattern: "84[0248]\\d{6}" possible_number_pattern: "\\d{9}" }
  personal_number { national_number_pattern: "878\\d{6}" possible_number_pattern: "\\d{9}" }
  voip { national_number_pattern: "NA" possible_number_pattern: "NA" }
  pager { national_number_pattern: "74[0248]\\d{6}" possible_number_pattern: "\\d{9}" }
  uan { national_number_pattern: "5[18]\\d{7}" possible_number_pattern: "\\d{9}" }
  voicemail { national_number_pattern: "860\\d{9}" possible_number_pattern: "\\d{12}" }
)pb";

TEST_F(NumberTypeTest, EveryClassInTheFixedOrder) {
  const PhoneMetadata ch = metadataFromText(kCh);
  const Case cases[] = {
      {"212345678", FIXED_LINE},     {"781234567", MOBILE},
      {"800123456", TOLL_FREE},      {"900123456", PREMIUM_RATE},
      {"840123456", SHARED_COST},    {"878123456", PERSONAL_NUMBER},
      {"740123456", PAGER},          {"581234567", UAN},
      // Passes the general description only through its second alternative.
      {"860123456789", VOICEMAIL},   {"301234567", UNKNOWN},
      // General possible-number pattern passes, general national-number pattern does not.
      {"8601234567", UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(getNumberTypeHelper(c.number, &ch), c.type) << c.number;
}

TEST_F(NumberTypeTest, EarlierClassWinsWhereClassesOverlap) {
  const PhoneMetadata overlapping = metadataFromText(R"pb(
    id: "XX"
    general_desc { national_number_pattern: "\\d{6}" possible_number_pattern: "\\d{6}" }
    toll_free { national_number_pattern: "[1-3]\\d{5}" possible_number_pattern: "\\d{6}" }
    premium_rate { national_number_pattern: "1\\d{5}" possible_number_pattern: "\\d{6}" }
    shared_cost { national_number_pattern: "[2-4]\\d{5}" possible_number_pattern: "\\d{6}" }
    voicemail { national_number_pattern: "[4-5]\\d{5}" possible_number_pattern: "\\d{6}" }
    fixed_line { national_number_pattern: "[5-6]\\d{5}" possible_number_pattern: "\\d{6}" }
    mobile { national_number_pattern: "[5-7]\\d{5}" possible_number_pattern: "\\d{6}" }
  )pb");
  const Case cases[] = {
      {"100000", PREMIUM_RATE},  // premium rate before toll free
      {"200000", TOLL_FREE},     // toll free before shared cost
      {"400000", SHARED_COST},
      {"500000", VOICEMAIL},     // special classes before fixed line and mobile
      {"600000", FIXED_LINE_OR_MOBILE},
      {"700000", MOBILE},
      {"800000", UNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getNumberTypeHelper(c.number, &overlapping), c.type) << c.number;
  }
}

TEST_F(NumberTypeTest, FixedLineOrMobileWithAndWithoutTheFlag) {
  const PhoneMetadata dk = metadataFromText(R"pb(
    id: "DK" same_mobile_and_fixed_line_pattern: true
    general_desc { national_number_pattern: "[2-9]\\d{7}" possible_number_pattern: "\\d{8}" }
    fixed_line { national_number_pattern: "(?:[2-7]\\d|8[126-9]|9[1-36-9])\\d{6}" possible_number_pattern: "\\d{8}" }
    mobile { national_number_pattern: "(?:[2-7]\\d|8[126-9]|9[1-36-9])\\d{6}" possible_number_pattern: "\\d{8}" }
    toll_free { national_number_pattern: "80\\d{6}" possible_number_pattern: "\\d{8}" }
    premium_rate { national_number_pattern: "90\\d{6}" possible_number_pattern: "\\d{8}" }
  )pb");
  const Case dkCases[] = {
      {"32123456", FIXED_LINE_OR_MOBILE}, {"20123456", FIXED_LINE_OR_MOBILE},
      {"80123456", TOLL_FREE},            {"90123456", PREMIUM_RATE},
      {"85123456", UNKNOWN},              {"1234567", UNKNOWN},
  };
  for (const Case& c : dkCases) EXPECT_EQ(getNumberTypeHelper(c.number, &dk), c.type) << c.number;

  const PhoneMetadata wf = metadataFromText(R"pb(
    id: "WF"
    general_desc { national_number_pattern: "[4-8]\\d{5}" possible_number_pattern: "\\d{6}" }
    fixed_line { national_number_pattern: "(?:50|68|72)\\d{4}" possible_number_pattern: "\\d{6}" }
    mobile { national_number_pattern: "(?:50|68|72|8[23])\\d{4}" possible_number_pattern: "\\d{6}" }
    voicemail { national_number_pattern: "[48]0\\d{4}" possible_number_pattern: "\\d{6}" }
  )pb");
  const Case wfCases[] = {
      {"501234", FIXED_LINE_OR_MOBILE}, {"821234", MOBILE},
      {"401234", VOICEMAIL},            {"601234", UNKNOWN},
  };
  for (const Case& c : wfCases) EXPECT_EQ(getNumberTypeHelper(c.number, &wf), c.type) << c.number;

  // With the flag the mobile description is never consulted, even when only it accepts.
  std::string mobileOnly = R"pb(
    id: "XX"
    general_desc { national_number_pattern: "\\d{4}" possible_number_pattern: "\\d{4}" }
    fixed_line { national_number_pattern: "1\\d{3}" possible_number_pattern: "\\d{4}" }
    mobile { national_number_pattern: "2\\d{3}" possible_number_pattern: "\\d{4}" }
  )pb";
  const PhoneMetadata withoutFlag = metadataFromText(mobileOnly);
  const PhoneMetadata withFlag =
      metadataFromText(mobileOnly + "same_mobile_and_fixed_line_pattern: true");
  EXPECT_EQ(getNumberTypeHelper("2000", &withoutFlag), MOBILE);
  EXPECT_EQ(getNumberTypeHelper("2000", &withFlag), UNKNOWN);
  EXPECT_EQ(getNumberTypeHelper("1000", &withoutFlag), FIXED_LINE);
  EXPECT_EQ(getNumberTypeHelper("1000", &withFlag), FIXED_LINE_OR_MOBILE);
}

TEST_F(NumberTypeTest, NonGeographicEntities) {
  const PhoneMetadata e800 = metadataFromText(R"pb(
    id: "001" country_code: 800 same_mobile_and_fixed_line_pattern: true
    general_desc { national_number_pattern: "\\d{8}" possible_number_pattern: "\\d{8}" }
    toll_free { national_number_pattern: "\\d{8}" possible_number_pattern: "\\d{8}" }
    fixed_line { national_number_pattern: "NA" possible_number_pattern: "NA" }
    mobile { national_number_pattern: "NA" possible_number_pattern: "NA" }
  )pb");
  EXPECT_EQ(getNumberTypeHelper("12345678", &e800), TOLL_FREE);
  EXPECT_EQ(getNumberTypeHelper("1234567", &e800), UNKNOWN);
  EXPECT_EQ(getNumberTypeHelper("NA", &e800), UNKNOWN);  // general rejects it first
}

TEST_F(NumberTypeTest, NoPlanGivesUnknownAndCompilesNothing) {
  const size_t before = regexCache->size();
  EXPECT_EQ(getNumberTypeHelper("12345678", nullptr), UNKNOWN);
  const PhoneMetadata noGeneral = metadataFromText(R"pb(
    id: "XX" toll_free { national_number_pattern: "\\d{8}" possible_number_pattern: "\\d{8}" }
  )pb");
  EXPECT_EQ(getNumberTypeHelper("12345678", &noGeneral), UNKNOWN);
  EXPECT_EQ(regexCache->size(), before);
}

PhoneNumberDesc desc(const char* national, const char* possible) {
  PhoneNumberDesc d;
  d.set_national_number_pattern(national);
  d.set_possible_number_pattern(possible);
  return d;
}

TEST_F(NumberTypeTest, DescriptionTestsMatchTheWholeTextThroughAnyAlternative) {
  struct DescCase {
    PhoneNumberDesc d;
    const char* number;
    bool possible;
    bool matching;
  };
  const DescCase cases[] = {
      {desc("[2-9]\\d{9}", "\\d{7,10}"), "2015550123", true, true},
      {desc("[2-9]\\d{9}", "\\d{7,10}"), "5550123", true, false},
      {desc("[2-9]\\d{9}", "\\d{7,10}"), "20155501234", false, false},
      {desc("\\d{8}", "\\d{8}"), "123456789", false, false},
      {desc("[2-9]\\d{7,8}", "\\d{6,8}"), "212345678", false, false},
      {desc("[2-9]\\d{7,8}", "\\d{6,8}"), "21234567", true, true},
      {desc("1\\d{4,9}|[24-6]\\d{8}|3\\d{7}|[89]\\d{8,9}", "\\d{7,10}"), "312345678", true, false},
      {desc("1\\d{4,9}|[24-6]\\d{8}|3\\d{7}|[89]\\d{8,9}", "\\d{7,10}"), "31234567", true, true},
      // Leftmost-first would stop at "8001111"; the whole-text form still matches.
      {desc("80(?:0(?:1111|\\d{6,7})|8\\d{7})", "\\d{7,10}"), "8001111123", true, true},
      {desc("NA", "NA"), "12345678", false, false},
  };
  for (const DescCase& c : cases) {
    EXPECT_EQ(isNumberPossibleForDesc(c.number, &c.d), c.possible) << c.number;
    EXPECT_EQ(isNumberMatchingDesc(c.number, &c.d), c.matching) << c.number;
  }
  EXPECT_FALSE(isNumberMatchingDesc("123", nullptr));
  EXPECT_TRUE(isNumberMatchingDesc("", nullptr));
}

TEST_F(NumberTypeTest, NationalPatternIsCachedEvenWhenPossibleTestFails) {
  const PhoneNumberDesc d = desc("[2-9]\\d{7,8}77", "\\d{6,8}77");
  EXPECT_FALSE(isNumberMatchingDesc("212345678", &d));
  EXPECT_TRUE(readFromRegexCache("^(?:[2-9]\\d{7,8}77)$").second);
  EXPECT_TRUE(readFromRegexCache("^(?:\\d{6,8}77)$").second);
  EXPECT_FALSE(readFromRegexCache("[2-9]\\d{7,8}77").second);
}

TEST_F(NumberTypeTest, ClassPatternThatDoesNotCompileEndsTheRequest) {
  const PhoneNumberDesc broken = desc("[0-9", "\\d+");
  EXPECT_THROW(isNumberMatchingDesc("123", &broken), PatternCompileError);
  EXPECT_FALSE(readFromRegexCache("^(?:[0-9)$").second);
  EXPECT_THROW(isNumberMatchingDesc("123", &broken), PatternCompileError);
}

}  // namespace
}  // namespace i18n::telvora
