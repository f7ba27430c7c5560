// The possible-number test, the region of a number and validity, on fixture entries for the
// calling codes that several regions share, so that the cases do not depend on how far the
// embedded data has been filled in.
#include "telvora/validate.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <utility>

#include "engine_fixture.h"
#include "telvora/metadata_store.h"
#include "telvora/number_type.h"
#include "telvora/parse.h"
#include "telvora/telvora.h"

namespace i18n::telvora {
namespace {

using testing::MetadataOverride;
using testing::metadataFromText;

// The namespace-scope initializer registers the environment during static initialization, before
// the tests run; the pointer itself is not used again. GoogleTest takes ownership of the object,
// so it must not be deleted here.
const auto* const startupEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::StartupEnvironment);

// Builds one number description in protobuf text format. Backslashes pass through two unescapings:
// the literal "\\\\d{9}" puts \\d{9} into the text, and the text-format parser turns that into the
// pattern \d{9}. With only two backslashes in the literal, the parser would see \d, which is not a
// valid escape.
std::string desc(const char* field, const char* national, const char* possible) {
  return std::string(field) + " { national_number_pattern: \"" + national +
         "\" possible_number_pattern: \"" + possible + "\" }\n";
}

// The body is appended unchanged, so it may be empty, which leaves an entry without any
// description. Every entry made here gets the prefix 00; the entry for 800 is written out by hand
// because it has none.
std::string entry(const char* id, int countryCode, const std::string& body) {
  return "id: \"" + std::string(id) + "\" country_code: " + std::to_string(countryCode) +
         " international_prefix: \"00\"\n" + body;
}

// An entry with leading digits and no number class at all.
std::string leadingDigitsOnly(const char* id, int countryCode, const char* leadingDigits) {
  return entry(id, countryCode,
               "leading_digits: \"" + std::string(leadingDigits) + "\"\n" +
                   desc("general_desc", "[2-9]\\\\d{9}", "\\\\d{7,10}"));
}

// The national number is an integer and cannot hold a leading zero, so 0669812345 is passed as
// 669812345 with the flag true. The flag field stays unset when the argument is false. The country
// code is set even when it is 0, which keeps makeNumber(0, ...) distinct from a
// default-constructed number.
PhoneNumber makeNumber(int32_t countryCode, uint64_t nationalNumber,
                       bool italianLeadingZero = false) {
  PhoneNumber number;
  number.set_country_code(countryCode);
  number.set_national_number(nationalNumber);
  if (italianLeadingZero) number.set_italian_leading_zero(true);
  return number;
}

// The regions of the shared calling codes 1, 7, 39, 44, 212, 262, 590 and 599, and the
// non-geographic entity 800.
void installSharedCodeFixtures(MetadataOverride& o) {
  // Seven digits are possible under calling code 1 although the general patterns below want ten.
  // This is what lets 5550123 be possible and yet invalid.
  const char* nanp = "\\\\d{7,10}";
  // US has no leading digits, so its numbers are told apart by the class patterns. It is the only
  // entry here for code 1 with a toll-free class: 8005550123 fits as 800, then 5, then six more
  // digits.
  o.add(entry("US", 1,
              "same_mobile_and_fixed_line_pattern: true\n" +
                  desc("general_desc", "[2-9]\\\\d{9}", nanp) +
                  desc("fixed_line", "(?:201|212|650)[2-9]\\\\d{6}", nanp) +
                  desc("mobile", "(?:201|212|650)[2-9]\\\\d{6}", nanp) +
                  desc("toll_free", "8(?:00|33|44|55|66|77|88)[2-9]\\\\d{6}", nanp)));
  // CA has no leading digits either. Its area codes must stay disjoint from those of US, or the
  // order of the regions would decide between them.
  o.add(entry("CA", 1,
              "same_mobile_and_fixed_line_pattern: true\n" +
                  desc("general_desc", "[2-9]\\\\d{9}", nanp) +
                  desc("fixed_line", "(?:204|506|613)[2-9]\\\\d{6}", nanp) +
                  desc("mobile", "(?:204|506|613)[2-9]\\\\d{6}", nanp)));
  // The classes are much narrower than the leading digits. 2684601234 fits the fixed line as 2684,
  // 60, 1234, whereas 2684991234 and 2685550123 begin with 268 but fit no class.
  o.add(entry("AG", 1,
              "leading_digits: \"268\"\n" + desc("general_desc", "[2589]\\\\d{9}", nanp) +
                  desc("fixed_line", "2684(?:6[0-38]|84)\\\\d{4}", nanp) +
                  desc("mobile", "26872[01]\\\\d{5}", nanp)));
  o.add(entry("DO", 1,
              "leading_digits: \"8[024]9\"\n" + desc("general_desc", "[589]\\\\d{9}", nanp) +
                  desc("fixed_line", "8[024]9[2-9]\\\\d{6}", nanp)));
  // The leading digits are a bare alternation, so both branches have to be held to the start of
  // the number. 1939123456 has 939 from its second digit on and must not be taken for PR.
  o.add(entry("PR", 1,
              "leading_digits: \"787|939\"\n" + desc("general_desc", "[5789]\\\\d{9}", nanp) +
                  desc("fixed_line", "(?:787|939)[2-9]\\\\d{6}", nanp)));
  const std::pair<const char*, const char*> others[] = {
      {"AI", "264"}, {"AS", "684"}, {"BB", "246"}, {"BM", "441"}, {"BS", "242"},
      {"DM", "767"}, {"GD", "473"}, {"GU", "671"}, {"JM", "876"}, {"KN", "869"},
      {"KY", "345"}, {"LC", "758"}, {"MP", "670"}, {"MS", "664"}, {"SX", "721"},
      {"TC", "649"}, {"TT", "868"}, {"VC", "784"}, {"VG", "284"}, {"VI", "340"},
  };
  for (const auto& [id, leading] : others) o.add(leadingDigitsOnly(id, 1, leading));

  o.add(entry("RU", 7,
              desc("general_desc", "[3489]\\\\d{9}", "\\\\d{10}") +
                  desc("fixed_line", "[348]\\\\d{9}", "\\\\d{10}") +
                  desc("mobile", "9\\\\d{9}", "\\\\d{10}")));
  // RU's patterns accept no number that starts with 7, so 7710009998 can only belong here: 771
  // fits the mobile class through 7[15-8], and seven digits follow.
  o.add(entry("KZ", 7,
              desc("general_desc", "(?:33\\\\d|7\\\\d{2}|80[09])\\\\d{7}", "\\\\d{10}") +
                  desc("mobile", "7(?:0[0-25-8]|47|6[02-4]|7[15-8]|85)\\\\d{7}", "\\\\d{10}")));

  // The leading zero is part of the number in these patterns. 0212345678 fits the fixed line, but
  // 212345678 without the zero fits neither branch of the general pattern.
  o.add(entry("IT", 39,
              desc("general_desc", "[01589]\\\\d{5,10}|3\\\\d{8,9}", "\\\\d{6,11}") +
                  desc("fixed_line", "0\\\\d{5,10}", "\\\\d{6,11}") +
                  desc("mobile", "3\\\\d{8,9}", "\\\\d{9,10}")));
  // Every number that fits this entry also fits IT's fixed line, 0\d{5,10}, so the patterns alone
  // cannot separate the two regions.
  o.add(entry("VA", 39,
              desc("general_desc", "06698\\\\d{5}", "\\\\d{10}") +
                  desc("fixed_line", "06698\\\\d{5}", "\\\\d{10}")));

  // The fixed line leaves out 14, which keeps 1481256789 free for GG. The mobile pattern does
  // cover 7781 and so overlaps GG's mobile class; a GG case that is to be told apart by class
  // needs a fixed-line number.
  o.add(entry("GB", 44,
              desc("general_desc", "[1-9]\\\\d{9}", "\\\\d{4,10}") +
                  desc("fixed_line", "(?:1[1-35-9]|2\\\\d)\\\\d{8}", "\\\\d{4,10}") +
                  desc("mobile", "7[1-57-9]\\\\d{8}", "\\\\d{10}")));
  o.add(entry("GG", 44,
              desc("general_desc", "(?:1481|7781)\\\\d{6}", "\\\\d{6,10}") +
                  desc("fixed_line", "1481[25-9]\\\\d{5}", "\\\\d{6,10}") +
                  desc("mobile", "7781\\\\d{6}", "\\\\d{10}")));
  // IM and JE have a general description but no class. Their ranges, 1624 and 1534, also fall
  // within GB's fixed line through 1[1-35-9].
  o.add(entry("IM", 44, desc("general_desc", "1624\\\\d{6}", "\\\\d{6,10}")));
  o.add(entry("JE", 44, desc("general_desc", "1534\\\\d{6}", "\\\\d{6,10}")));

  o.add(entry("MA", 212,
              desc("general_desc", "[5-9]\\\\d{8}", "\\\\d{9}") +
                  desc("fixed_line", "5(?:2[015-7]|3[0-4])\\\\d{6}", "\\\\d{9}") +
                  desc("mobile", "6\\\\d{8}", "\\\\d{9}")));
  // The mobile pattern is the same as MA's, but leading digits settle whether a number belongs to
  // EH. 650123456 does not begin with 528[89], so it goes to MA in spite of the shared pattern.
  o.add(entry("EH", 212,
              "leading_digits: \"528[89]\"\n" +
                  desc("general_desc", "[5-9]\\\\d{8}", "\\\\d{9}") +
                  desc("fixed_line", "528[89]\\\\d{5}", "\\\\d{9}") +
                  desc("mobile", "6\\\\d{8}", "\\\\d{9}")));

  // The leading digits reach further than the classes: 801234567 starts with 8 and is placed in
  // RE, yet neither 262\d{6} nor 69[2-4]\d{6} accepts it. The general pattern is the same as YT's
  // and cannot separate the two.
  o.add(entry("RE", 262,
              "leading_digits: \"262|69|8\"\n" +
                  desc("general_desc", "[268]\\\\d{8}", "\\\\d{9}") +
                  desc("fixed_line", "262\\\\d{6}", "\\\\d{9}") +
                  desc("mobile", "69[2-4]\\\\d{6}", "\\\\d{9}")));
  o.add(entry("YT", 262,
              "leading_digits: \"269|63\"\n" +
                  desc("general_desc", "[268]\\\\d{8}", "\\\\d{9}") +
                  desc("fixed_line", "2696[0-4]\\\\d{4}", "\\\\d{9}") +
                  desc("mobile", "639\\\\d{6}", "\\\\d{9}")));

  // The three entries for 590 share one general pattern and have no leading digits, so only the
  // fixed-line prefixes 5901, 59027 and 59087 tell them apart. 590999999 passes the general
  // pattern of each and still belongs to none.
  o.add(entry("GP", 590,
              desc("general_desc", "590\\\\d{6}", "\\\\d{9}") +
                  desc("fixed_line", "5901\\\\d{5}", "\\\\d{9}")));
  o.add(entry("BL", 590,
              desc("general_desc", "590\\\\d{6}", "\\\\d{9}") +
                  desc("fixed_line", "59027\\\\d{4}", "\\\\d{9}")));
  o.add(entry("MF", 590,
              desc("general_desc", "590\\\\d{6}", "\\\\d{9}") +
                  desc("fixed_line", "59087\\\\d{4}", "\\\\d{9}")));

  // CW allows 7 or 8 digits and BQ only 7, so an eight-digit number shows which of the two entries
  // the possible-number test consults.
  o.add(entry("CW", 599,
              desc("general_desc", "[169]\\\\d{6,7}", "\\\\d{7,8}") +
                  desc("fixed_line", "9[4-8]\\\\d{5}", "\\\\d{7,8}")));
  o.add(entry("BQ", 599,
              desc("general_desc", "[347]\\\\d{6}", "\\\\d{7}") +
                  desc("fixed_line", "7(?:15|50)\\\\d{4}", "\\\\d{7}")));

  o.add("id: \"001\" country_code: 800\n" + desc("general_desc", "\\\\d{8}", "\\\\d{8}") +
        desc("toll_free", "\\\\d{8}", "\\\\d{8}"));
}

// GoogleTest creates a new fixture object for each test, so each one fills its own override and
// starts from the same entries, whatever an earlier test did.
class SharedCallingCodes : public ::testing::Test {
 protected:
  void SetUp() override { installSharedCodeFixtures(fixtures_); }
  MetadataOverride fixtures_;
};

// ---- Length test ------------------------------------------------------------------------

TEST(TestNumberLengthAgainstPattern, JudgesTheLeftmostFirstMatch) {
  struct Case {
    const char* pattern;
    const char* number;
    ValidationResult expected;
  };
  // The pattern is matched as a prefix: no match is too short, a match with bytes left over is too
  // long. \d{7}(?:\d{3})? on the eight digits 20155501 covers seven and leaves one, hence too
  // long. In RE2 \d means ASCII digits only, so the Devanagari digits do not match at all.
  const Case cases[] = {
      {"\\d{7,10}", "201555", TOO_SHORT},
      {"\\d{7,10}", "2015550", IS_POSSIBLE},
      {"\\d{7,10}", "2015550123", IS_POSSIBLE},
      {"\\d{7,10}", "20155501234", TOO_LONG},
      // Leftmost-first, not longest: the first alternative covers 7 of the 10 digits.
      {"\\d{7}|\\d{10}", "2015550123", TOO_LONG},
      {"\\d{7}(?:\\d{3})?", "2015550123", IS_POSSIBLE},
      {"\\d{7}(?:\\d{3})?", "20155501", TOO_LONG},
      // The match has to start at the first byte.
      {"\\d{7,10}", "*2015550123", TOO_SHORT},
      {"\\d{7,10}", "+2015550123", TOO_SHORT},
      {"\\d{7,10}", "\u0968\u0966\u0967\u0968\u0966\u0967\u0968\u0966", TOO_SHORT},
      {"\\d{7,10}", "2015550*123", TOO_LONG},
      {"", "", IS_POSSIBLE},
      {"", "1", TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.number);
    const re2::RE2 pattern(c.pattern, re2::RE2::Quiet);
    ASSERT_TRUE(pattern.ok());
    EXPECT_EQ(testNumberLengthAgainstPattern(pattern, c.number), c.expected);
  }
  // A default string_view has a null data pointer, unlike the "" of the table, and must be judged
  // the same way as empty text.
  const re2::RE2 empty("", re2::RE2::Quiet);
  EXPECT_EQ(testNumberLengthAgainstPattern(empty, std::string_view()), IS_POSSIBLE);
}

TEST(DigitCountPatterns, BoundsAreReadOnlyFromPlainDigitCounts) {
  struct Case {
    const char* text;
    bool counts;
    std::size_t min, max;
  };
  const Case cases[] = {
      {"\\d{9}", true, 9, 9},       {"\\d{7,10}", true, 7, 10}, {"\\d{0,2}", true, 0, 2},
      {"\\d{7,}", false, 0, 0},     {"\\d{,5}", false, 0, 0},   {"\\d{10,7}", false, 0, 0},
      {"\\d{1000}", false, 0, 0},   {"[0-9]{7}", false, 0, 0},    {"\\d{7}|\\d{9}", false, 0, 0},
      {"\\d{7}\\d", false, 0, 0}, {"\\d{7", false, 0, 0},     {"\\d{7,10}?", false, 0, 0},
      {"\\d{7}{2}", false, 0, 0},   {"\\d{ 7}", false, 0, 0},   {"NA", false, 0, 0},
      {"", false, 0, 0},            {"\\d{10}", true, 10, 10},  {"\\d{0}", true, 0, 0},
      // RE2 reads a count with a leading zero as literal text.
      {"\\d{07}", false, 0, 0},     {"\\d{00}", false, 0, 0},   {"\\d{01,3}", false, 0, 0},
      {"\\d{1,03}", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::size_t min = 0, max = 0;
    EXPECT_EQ(digitCountBounds(c.text, &min, &max), c.counts) << c.text;
    if (c.counts) {
      EXPECT_EQ(std::make_pair(min, max), std::make_pair(c.min, c.max)) << c.text;
    }
  }
}

// Whichever way a count form is answered, by its bounds or by a match, the answer is the one
// the engine gives, including the forms RE2 reads as literal text.
TEST(DigitCountPatterns, LengthTestsAgreeWithTheEngine) {
  const char* patterns[] = {"\\d{0}",   "\\d{3}",    "\\d{2,4}",   "\\d{0,2}", "\\d{7,10}",
                            "\\d{10}",  "\\d{07}",   "\\d{00}",    "\\d{01,3}", "\\d{1,03}",
                            "\\d{7,}",  "\\d{,3}"};
  const char* texts[] = {"",      "1",         "12",         "123",       "1234",
                         "12345", "2015550123", "20155501234", "12a",       "a12",
                         "1 2",   "*12",        "+123",       "\u0661\u0662\u0663", "12\u0663",
                         "1234567", "1{07}",    "5{00}",      "5{01,3}",   "12{1,03}",
                         "123{,3}", "1234567890", "12345678901"};
  for (const char* p : patterns) {
    const re2::RE2 raw(p, re2::RE2::Quiet);
    const re2::RE2 whole(std::string("^(?:") + p + ")$", re2::RE2::Quiet);
    ASSERT_TRUE(raw.ok() && whole.ok()) << p;
    PhoneNumberDesc numberDesc;
    numberDesc.set_possible_number_pattern(p);
    for (std::string_view t : texts) {
      SCOPED_TRACE(std::string(p) + " / " + std::string(t));
      re2::StringPiece match;
      const ValidationResult byEngine =
          !raw.Match(t, 0, t.size(), re2::RE2::ANCHOR_START, &match, 1)
              ? TOO_SHORT
              : (match.size() == t.size() ? IS_POSSIBLE : TOO_LONG);
      EXPECT_EQ(testNumberLengthAgainstPattern(raw, t), byEngine);
      EXPECT_EQ(isNumberPossibleForDesc(t, &numberDesc), re2::RE2::FullMatch(t, whole));
    }
  }
}

TEST(IsShorterThanPossibleNormalNumber, JudgesByTheEntryGiven) {
  // The general pattern asks for 7 digits but the possible pattern for only 4. Since "1234" is not
  // too short, it is the possible pattern that decides. The five digits "12345" are too short for
  // JE's minimum of 6, though they would be enough for GB.
  const PhoneMetadata gb =
      metadataFromText(entry("GB", 44, desc("general_desc", "\\\\d{7,10}", "\\\\d{4,10}")));
  const PhoneMetadata je =
      metadataFromText(entry("JE", 44, desc("general_desc", "1534\\\\d{6}", "\\\\d{6,10}")));
  EXPECT_TRUE(isShorterThanPossibleNormalNumber(&gb, "123"));
  EXPECT_FALSE(isShorterThanPossibleNormalNumber(&gb, "1234"));
  EXPECT_FALSE(isShorterThanPossibleNormalNumber(&gb, "12345678901"));
  EXPECT_TRUE(isShorterThanPossibleNormalNumber(&je, "12345"));
  // Without an entry the empty pattern matches the empty prefix: too long, never too short.
  EXPECT_FALSE(isShorterThanPossibleNormalNumber(nullptr, ""));
  EXPECT_FALSE(isShorterThanPossibleNormalNumber(nullptr, "1"));
}

// ---- Possible-number test ---------------------------------------------------------------

TEST_F(SharedCallingCodes, PossibleNumberByMainRegion) {
  struct Case {
    PhoneNumber number;
    ValidationResult expected;
  };
  PhoneNumber absent;
  // A national number of 0 still counts as one digit, so under code 1 it is too short rather than
  // missing. For 39 the flag adds a digit: 1234567890 becomes eleven digits, the maximum, and
  // 12345678901 becomes twelve.
  const Case cases[] = {
      {makeNumber(1, 201555), TOO_SHORT},
      {makeNumber(1, 5550123), IS_POSSIBLE},  // possible, although never valid
      {makeNumber(1, 2015550123), IS_POSSIBLE},
      {makeNumber(1, 20155501234), TOO_LONG},
      {makeNumber(1, 0), TOO_SHORT},
      // The main region decides: GB allows 4 to 10 digits, GG only 6 to 10.
      {makeNumber(44, 12345), IS_POSSIBLE},
      {makeNumber(44, 123), TOO_SHORT},
      // CW allows 7 or 8 digits, BQ only 7.
      {makeNumber(599, 12345678), IS_POSSIBLE},
      {makeNumber(800, 12345678), IS_POSSIBLE},
      {makeNumber(800, 1234567), TOO_SHORT},
      {makeNumber(800, 123456789), TOO_LONG},
      // Leading zeros count: 0 + ten digits is eleven bytes.
      {makeNumber(39, 1234567890, true), IS_POSSIBLE},
      {makeNumber(39, 12345678901, true), TOO_LONG},
      {makeNumber(0, 2015550123), INVALID_COUNTRY_CODE},
      {makeNumber(-1, 2015550123), INVALID_COUNTRY_CODE},
      {makeNumber(2, 2015550123), INVALID_COUNTRY_CODE},
      {absent, INVALID_COUNTRY_CODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number.ShortDebugString());
    EXPECT_EQ(IsPossibleNumberWithReason(c.number), c.expected);
    EXPECT_EQ(IsPossibleNumber(c.number), c.expected == IS_POSSIBLE);
  }
}

TEST(PossibleNumber, LengthFallbackWithoutGeneralPattern) {
  MetadataOverride o;
  // The possible-number pattern is ignored when there is no national-number pattern.
  o.add(entry("DE", 49, "general_desc { possible_number_pattern: \"\\\\d{5}\" }"));
  // The fallback accepts 2 to 17 digits: the cases have 1, 2, 17 and 18. Had \d{5} been used, 12
  // would be too short and the 17-digit number too long.
  EXPECT_EQ(IsPossibleNumberWithReason(makeNumber(49, 5)), TOO_SHORT);
  EXPECT_EQ(IsPossibleNumberWithReason(makeNumber(49, 12)), IS_POSSIBLE);
  EXPECT_EQ(IsPossibleNumberWithReason(makeNumber(49, 12345678901234567)), IS_POSSIBLE);
  EXPECT_EQ(IsPossibleNumberWithReason(makeNumber(49, 123456789012345678)), TOO_LONG);
}

TEST(PossibleNumber, EmptyPossiblePatternIsTooLong) {
  MetadataOverride o;
  // Here the national pattern is present, so the length fallback does not apply. The missing
  // possible pattern acts as an empty one, which covers no digit and leaves even a single digit
  // over.
  o.add(entry("FR", 33, "general_desc { national_number_pattern: \"\\\\d{9}\" }"));
  EXPECT_EQ(IsPossibleNumberWithReason(makeNumber(33, 123456789)), TOO_LONG);
  EXPECT_EQ(IsPossibleNumberWithReason(makeNumber(33, 1)), TOO_LONG);
}

// ---- Region of a number -----------------------------------------------------------------

TEST_F(SharedCallingCodes, RegionOfNumber) {
  struct Case {
    PhoneNumber number;
    const char* region;
  };
  PhoneNumber absent;
  // A region with leading digits is judged by those alone, one without them by its classes.
  // 590271234 fails GP's 5901 and then fits BL's 59027. The DE entry for 49 comes from the
  // embedded data, not from the fixtures.
  const Case cases[] = {
      {makeNumber(1, 2015550123), "US"},
      {makeNumber(1, 2684601234), "AG"},
      // By AG's leading digits alone, although none of its classes fits.
      {makeNumber(1, 2685550123), "AG"},
      {makeNumber(1, 8092345678), "DO"},
      {makeNumber(1, 2042345678), "CA"},
      // Leading digits count only at the start.
      {makeNumber(1, 1939123456), ""},
      {makeNumber(1, 7872345678), "PR"},
      {makeNumber(1, 5550123), ""},
      {makeNumber(7, 9123456789), "RU"},
      {makeNumber(7, 7710009998), "KZ"},
      {makeNumber(39, 669812345, true), "IT"},  // VA fits too, but IT comes first
      {makeNumber(44, 2079460000), "GB"},
      {makeNumber(44, 1481256789), "GG"},
      {makeNumber(212, 650123456), "MA"},
      {makeNumber(212, 528812345), "EH"},
      {makeNumber(262, 262161234), "RE"},
      {makeNumber(262, 269601234), "YT"},
      {makeNumber(262, 801234567), "RE"},
      // Both regions have leading digits and neither matches; no class is tried.
      {makeNumber(262, 123456789), ""},
      {makeNumber(590, 590123456), "GP"},
      {makeNumber(590, 590271234), "BL"},
      {makeNumber(590, 590871234), "MF"},
      {makeNumber(590, 590999999), ""},
      {makeNumber(599, 9461234), "CW"},
      {makeNumber(599, 7151234), "BQ"},
      // One region: no test at all.
      {makeNumber(49, 1), "DE"},
      {makeNumber(800, 1), "001"},
      {makeNumber(0, 2015550123), ""},
      {makeNumber(999, 2015550123), ""},
      {absent, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number.ShortDebugString());
    EXPECT_EQ(GetRegionCodeForNumber(c.number), c.region);
  }
}

// ---- Validity ---------------------------------------------------------------------------

TEST_F(SharedCallingCodes, Validity) {
  struct Case {
    PhoneNumber number;
    bool valid;
  };
  // A number must first find a region and then fit a class of that region. 1234567 under 800 gets
  // its region without any test but fails \d{8}. The two cases for 39 differ only in the flag:
  // with it the digits are 0212345678, a fixed line of IT.
  const Case cases[] = {
      {makeNumber(1, 2015550123), true},       {makeNumber(1, 8005550123), true},
      {makeNumber(1, 5062345678), true},       {makeNumber(1, 2684601234), true},
      {makeNumber(1, 2684991234), false},  // AG by leading digits, no class of AG fits
      {makeNumber(1, 5550123), false},         {makeNumber(7, 7710009998), true},
      {makeNumber(44, 1481256789), true},      {makeNumber(262, 269601234), true},
      {makeNumber(262, 801234567), false},  // RE by leading digits only
      {makeNumber(590, 590271234), true},      {makeNumber(599, 7151234), true},
      {makeNumber(800, 12345678), true},       {makeNumber(800, 1234567), false},
      {makeNumber(39, 212345678, true), true}, {makeNumber(39, 212345678), false},
      {makeNumber(0, 2015550123), false},      {makeNumber(999, 2015550123), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number.ShortDebugString());
    EXPECT_EQ(IsValidNumber(c.number), c.valid);
  }
}

TEST_F(SharedCallingCodes, ValidityForRegion) {
  // 506 is one of CA's area codes and not one of US's, so the shared calling code is not enough:
  // the classes of the named region have to accept the number. Region codes are compared exactly,
  // which is why "us" fails below.
  const PhoneNumber ca = makeNumber(1, 5062345678);
  EXPECT_FALSE(IsValidNumberForRegion(ca, "US"));
  EXPECT_TRUE(IsValidNumberForRegion(ca, "CA"));
  const PhoneNumber us = makeNumber(1, 2015550123);
  EXPECT_TRUE(IsValidNumberForRegion(us, "US"));
  EXPECT_FALSE(IsValidNumberForRegion(us, "CA"));
  EXPECT_FALSE(IsValidNumberForRegion(us, "001"));  // 1 has no non-geographic entity
  EXPECT_FALSE(IsValidNumberForRegion(us, "us"));
  EXPECT_FALSE(IsValidNumberForRegion(us, "ZZ"));
  EXPECT_FALSE(IsValidNumberForRegion(us, ""));
  // The region's calling code must be the number's.
  EXPECT_FALSE(IsValidNumberForRegion(makeNumber(44, 2015550123), "US"));
  // A non-geographic entity is found by the calling code, with no comparison.
  EXPECT_TRUE(IsValidNumberForRegion(makeNumber(800, 12345678), "001"));
}

TEST(Validity, LengthRuleWithoutGeneralPattern) {
  MetadataOverride o;
  // An entry with an empty body has no general pattern, so length alone decides, here 3 to 17
  // digits. The minimum is one higher than in the possible-number fallback: 12 is possible under
  // code 49 but not valid.
  o.add(entry("DE", 49, ""));
  EXPECT_FALSE(IsValidNumber(makeNumber(49, 12)));
  EXPECT_TRUE(IsValidNumber(makeNumber(49, 123)));
  EXPECT_TRUE(IsValidNumber(makeNumber(49, 12345678901234567)));
  EXPECT_FALSE(IsValidNumber(makeNumber(49, 123456789012345678)));
}

// Validity is the class test in the region the number belongs to, however that region was
// found: on every example number of the embedded data, and on each cut short by a digit and
// made longer by one.
TEST(Validity, OnEmbeddedDataAgreesWithTheRegionOfTheNumber) {
  // No override is made in this test, so the maps hold the data loaded at startup. The vector only
  // borrows the pointers from them.
  std::vector<const PhoneMetadata*> entries;
  for (const auto& [region, metadata] : *regionToMetadataMap) entries.push_back(metadata);
  for (const auto& [code, metadata] : *countryCodeToNonGeographicalMetadataMap) {
    entries.push_back(metadata);
  }
  size_t valid = 0, checked = 0;
  for (const PhoneMetadata* m : entries) {
    for (const PhoneNumberDesc* d : {&m->fixed_line(), &m->mobile(), &m->toll_free(),
                                     &m->premium_rate(), &m->voip(), &m->uan()}) {
      const std::string& example = d->example_number();
      // This also skips classes without an example, whose string is empty. Without it, size() - 1
      // would wrap around for an empty string and std::stoull would throw on text without digits.
      // Three digits leave two after the cut.
      if (example.size() < 3) continue;
      for (const std::string& nsn :
           {example, example.substr(0, example.size() - 1), example + "0"}) {
        PhoneNumber number;
        number.set_country_code(m->country_code());
        // The conversion drops leading zeros, so the next call has to read them from the text
        // again: "0669812345" becomes 669812345 here, and the zero is recorded separately on the
        // number.
        number.set_national_number(std::stoull(nsn));
        setItalianLeadingZerosForPhoneNumber(nsn, &number);
        SCOPED_TRACE(m->id() + " " + nsn);
        const bool isValid = IsValidNumber(number);
        // The comparison covers invalid numbers too. When no region is found the code is empty,
        // validity for an empty region is false, and IsValidNumber must then be false as well.
        EXPECT_EQ(isValid, IsValidNumberForRegion(number, GetRegionCodeForNumber(number)));
        valid += isValid ? 1 : 0;
        ++checked;
      }
    }
  }
  // These floors keep the loop from passing on little or no data, or with nearly everything judged
  // invalid. Each example gives three checks and should itself be valid, about a third of the
  // total, so a quarter leaves some room: 3000 checks need more than 750 valid numbers.
  EXPECT_GT(checked, 1000u);
  EXPECT_GT(valid, checked / 4);
}

}  // namespace
}  // namespace i18n::telvora
