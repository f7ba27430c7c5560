// Parsing: the pipeline through Parse on the embedded US and GB entries, and each step on
// small fixture entries where the embedded data has no case for it.
#include "telvora/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "telvora/insertablebuffer.h"
#include "telvora/metadata_store.h"
#include "telvora/telvora.h"

namespace i18n::telvora {
namespace {

using testing::MetadataOverride;
using testing::metadataFromText;

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns the object from then on, so nothing here may delete it. The pointer itself is
// never read; it exists to give the registration a place at namespace scope.
const auto* const startupEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::StartupEnvironment);

// Entries shaped after the numbering plans they are named for, reduced to what each case
// needs.
const char kIT[] = R"pb(
  id: "IT"
  country_code: 39
  international_prefix: "00"
  general_desc {
    national_number_pattern: "[01589]\\d{5,10}|3\\d{8,9}"
    possible_number_pattern: "\\d{6,11}"
  }
  fixed_line { national_number_pattern: "0\\d{5,10}" possible_number_pattern: "\\d{6,11}" }
  mobile { national_number_pattern: "3\\d{8,9}" possible_number_pattern: "\\d{9,10}" }
)pb";
// Every part of the prefix pattern is optional, so it also matches nothing at all. With
// "0111512345678" it takes "0", captures "11" and takes "15"; the rule turns that match into
// "911", giving "91112345678". With "01112345678" no "15" follows the area code, so just the "0"
// matches, the group stays empty and the rule is not applied.
const char kAR[] = R"pb(
  id: "AR"
  country_code: 54
  international_prefix: "00"
  national_prefix_for_parsing: "0?(?:(11|2\\d{2}|3\\d{2})?15)?"
  national_prefix_transform_rule: "9$1"
  general_desc {
    national_number_pattern: "11\\d{8}|[2368]\\d{9}|9\\d{10}"
    possible_number_pattern: "\\d{6,11}"
  }
)pb";
// Group 1 is the carrier code and group 2 the number itself, which is all that the rule keeps.
// "01511987654321" splits into "0", "15" and "11987654321". In "011987654321" the digits after the
// zero fit no listed carrier, so the pattern falls back to the bare "0" and no carrier code is
// reported.
const char kBR[] = R"pb(
  id: "BR"
  country_code: 55
  international_prefix: "00"
  national_prefix_for_parsing: "0(?:(1[245]|2[1-35]|31|4[13]|[56]5|99)(\\d{10,11}))?"
  national_prefix_transform_rule: "$2"
  general_desc { national_number_pattern: "[1-9]\\d{9,10}" possible_number_pattern: "\\d{8,11}" }
)pb";
// The group belongs to the second alternative alone. "0455512345678" captures "5512345678" and
// becomes "15512345678", while "015512345678" matches through "0[12]", captures nothing and simply
// loses its "01".
const char kMX[] = R"pb(
  id: "MX"
  country_code: 52
  international_prefix: "00"
  national_prefix_for_parsing: "0[12]|04[45](\\d{10})"
  national_prefix_transform_rule: "1$1"
  general_desc { national_number_pattern: "[1-9]\\d{9,10}" possible_number_pattern: "\\d{7,11}" }
)pb";
// This prefix is recognised by the subscriber digits, and the rule adds digits instead of removing
// them. The pattern has no end anchor, so in "9123456789" the first six digits are captured and
// the rest is carried over: "0549" + "912345" + "6789".
const char kSM[] = R"pb(
  id: "SM"
  country_code: 378
  international_prefix: "00"
  national_prefix_for_parsing: "([89]\\d{5})"
  national_prefix_transform_rule: "0549$1"
  general_desc { national_number_pattern: "[05-7]\\d{7,9}" possible_number_pattern: "\\d{6,10}" }
)pb";
// Without a transform rule the captured group is reported as the carrier code, and the whole match
// is cut off. "01022345678" yields carrier "10" and number "22345678".
const char kBO[] = R"pb(
  id: "BO"
  country_code: 591
  international_prefix: "00(1\\d)?"
  national_prefix_for_parsing: "0(1\\d)?"
  general_desc { national_number_pattern: "[23467]\\d{7}" possible_number_pattern: "\\d{7,8}" }
)pb";
// Carrier codes here have two or four digits after the zero. "0812012345678" takes the short form:
// "081" is removed, "81" is the carrier code and "2012345678" remains.
const char kKR[] = R"pb(
  id: "KR"
  country_code: 82
  international_prefix: "00(?:[124-68]|3\\d{2}|7(?:[0-8]\\d|9[0-79]))"
  national_prefix_for_parsing: "0(8[1-46-8]|85\\d{2})?"
  general_desc {
    national_number_pattern: "[1-7]\\d{3,9}|8\\d{8}"
    possible_number_pattern: "\\d{3,10}"
  }
)pb";
// The group encloses the entire prefix, with no digit ahead of it, which sets this entry apart
// from the ones above whose group follows a zero.
const char kCR[] = R"pb(
  id: "CR"
  country_code: 506
  international_prefix: "00"
  national_prefix_for_parsing: "(19(?:0[012468]|1[09]|20|66|77|99))"
  general_desc { national_number_pattern: "[24-9]\\d{7,9}" possible_number_pattern: "\\d{8,10}" }
)pb";
// Both digits are optional, so the pattern matches the empty string in front of "291234567". The
// strip step then reports true although the number is unchanged.
const char kBY[] = R"pb(
  id: "BY"
  country_code: 375
  international_prefix: "810"
  national_prefix_for_parsing: "8?0?"
  general_desc {
    national_number_pattern: "[1-4]\\d{8}|8\\d{9,10}"
    possible_number_pattern: "\\d{5,11}"
  }
)pb";
// The US and GB plans as the parse steps see them.
const char kUSLike[] = R"pb(
  id: "US"
  country_code: 1
  international_prefix: "011"
  national_prefix_for_parsing: "1"
  general_desc { national_number_pattern: "[2-9]\\d{9}" possible_number_pattern: "\\d{7,10}" }
)pb";
// A region without an international dialling prefix.
const char kNoIddLike[] = R"pb(
  id: "US"
  country_code: 1
  national_prefix_for_parsing: "1"
  general_desc { national_number_pattern: "[2-9]\\d{9}" possible_number_pattern: "\\d{7,10}" }
)pb";
// The seven-digit minimum decides whether the "0" may go. "01234567" leaves seven digits and loses
// it. "0123456" fits the pattern as it stands but would leave six digits, so it keeps its zero.
const char kGBLike[] = R"pb(
  id: "GB"
  country_code: 44
  international_prefix: "00"
  national_prefix_for_parsing: "0"
  general_desc { national_number_pattern: "\\d{7,10}" possible_number_pattern: "\\d{4,10}" }
)pb";

// ---- Parse ------------------------------------------------------------------------------

struct ParseCase {
  // The table rows hold bare pointers, so a string built at run time must outlive the check of the
  // row that points to it.
  const char* input;
  const char* region;
  const Error* const* error;  // address of the error value; nullptr for success
  // An empty optional demands that the field be absent, which differs from a present zero:
  // "+9995550100" fails with the country code written as 0, while "abc" fails before the field is
  // touched.
  std::optional<int32_t> countryCode;
  std::optional<uint64_t> nationalNumber;
  const char* extension = nullptr;  // nullptr: field absent
  // False demands an absent field, not one that is present and false.
  bool italianLeadingZero = false;
  // Set just for two or more leading zeros. A single zero is expressed by the flag alone, because
  // the field's default is already 1.
  std::optional<int32_t> numberOfLeadingZeros = std::nullopt;
};

// Presence and value are compared separately, since a getter returns the default for an absent
// field and would hide the difference between "not written" and "written as 0".
void checkParse(const ParseCase& c) {
  SCOPED_TRACE(std::string("input '") + c.input + "', region '" + c.region + "'");
  PhoneNumber number;
  number.set_raw_input("left over");  // Parse clears the record first
  const Error* err = Parse(c.input, c.region, &number);
  const Error* expected = c.error != nullptr ? *c.error : nullptr;
  // Errors are compared by address, so a different error object with the same text would fail. The
  // text is used for the failure message alone.
  EXPECT_EQ(err, expected) << (err != nullptr ? err->text() : "no error");
  EXPECT_EQ(number.has_country_code(), c.countryCode.has_value());
  if (c.countryCode) {
    EXPECT_EQ(number.country_code(), *c.countryCode);
  }
  EXPECT_EQ(number.has_national_number(), c.nationalNumber.has_value());
  if (c.nationalNumber) {
    EXPECT_EQ(number.national_number(), *c.nationalNumber);
  }
  EXPECT_EQ(number.has_extension(), c.extension != nullptr);
  if (c.extension != nullptr) {
    EXPECT_EQ(number.extension(), c.extension);
  }
  EXPECT_EQ(number.has_italian_leading_zero(), c.italianLeadingZero);
  if (c.italianLeadingZero) {
    EXPECT_TRUE(number.italian_leading_zero());
  }
  EXPECT_EQ(number.has_number_of_leading_zeros(), c.numberOfLeadingZeros.has_value());
  if (c.numberOfLeadingZeros) {
    EXPECT_EQ(number.number_of_leading_zeros(), *c.numberOfLeadingZeros);
  }
  // A parse through Parse never keeps the raw input or its by-products.
  EXPECT_FALSE(number.has_raw_input());
  // The source and the carrier code are recorded only when raw input is kept, which
  // KeepRawInputWritesItsFields covers through parseHelper.
  EXPECT_FALSE(number.has_country_code_source());
  EXPECT_FALSE(number.has_preferred_domestic_carrier_code());
}

// Several inputs break more than one rule, and the error returned shows which test runs first. The
// fields left behind show how far the parse got: "+441" has already recorded 44 when the remaining
// "1" proves too short, whereas a rejected region leaves the record empty.
TEST(Parse, FailuresInTheirOrder) {
  // One byte over the limit of 250, and without a digit, so a viability test run first would give
  // ErrNotANumber instead. The string is named because the table keeps a pointer into it.
  const std::string blanks251(251, ' ');
  const ParseCase cases[] = {
      {"", "US", &ErrNotANumber, {}, {}},
      // Length comes before anything else, even before viability.
      {blanks251.c_str(), "US", &ErrNumTooLong, {}, {}},
      {"abc", "US", &ErrNotANumber, {}, {}},
      // Viability is tested before the region.
      {"abc", "XX", &ErrNotANumber, {}, {}},
      {"1", "US", &ErrNotANumber, {}, {}},
      // An unsupported default region needs a plus sign.
      {"2015550123", "XX", &ErrInvalidCountryCode, {}, {}},
      {"2015550123", "us", &ErrInvalidCountryCode, {}, {}},
      {"2015550123", "", &ErrInvalidCountryCode, {}, {}},
      {"80012345678", "001", &ErrInvalidCountryCode, {}, {}},
      // The region is tested before the extension is split off.
      {"2015550123 ext. 5", "XX", &ErrInvalidCountryCode, {}, {}},
      // The extension is written before the calling code is looked for.
      {"01112 ext 5", "US", &ErrTooShortAfterIDD, {}, {}, "5"},
      {"01112", "US", &ErrTooShortAfterIDD, {}, {}},
      {"+01112", "US", &ErrTooShortAfterIDD, {}, {}},
      {"+9995550100", "US", &ErrInvalidCountryCode, 0, {}},
      {"+441", "US", &ErrTooShortNSN, 44, {}},
      {"123456789012345678", "GB", &ErrNumTooLong, 44, {}},
      // Six Devanagari digits are 18 bytes: too long before they are not a number.
      {"\u0967\u0968\u0969\u096A\u096B\u096C", "US", &ErrNumTooLong, 1, {}},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// Length is measured in bytes, with 17 accepted and 18 refused, so five Devanagari digits at three
// bytes each get through to the final digit check. The ten Arabic-Indic digits take 20 bytes as
// typed; they succeed because they have become ten ASCII digits before the length is measured.
TEST(Parse, NonAsciiNationalNumberIsNotANumber) {
  const ParseCase cases[] = {
      // The keypad conversion keeps the '*': "800*3569377".
      {"800*FLOWERS", "US", &ErrNotANumber, 1, {}},
      // Five Devanagari digits (15 bytes) pass every length limit but are no ASCII number.
      {"\u0967\u0968\u0969\u096A\u096B", "US", &ErrNotANumber, 1, {}},
      // Digits of the mapped scripts are fine.
      {"\u0662\u0660\u0661\u0665\u0665\u0665\u0660\u0661\u0662\u0663", "US", nullptr, 1,
       2015550123},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// The number takes 12 bytes and 238 blanks fill it up to 250. Trailing blanks do not change the
// number, so the extra blank in the second check can affect nothing but the length.
TEST(Parse, InputLengthLimitIsInclusive) {
  std::string atLimit = "+12015550123";
  atLimit.resize(250, ' ');
  checkParse({atLimit.c_str(), "US", nullptr, 1, 2015550123});
  const std::string overLimit = atLimit + " ";
  checkParse({overLimit.c_str(), "US", &ErrNumTooLong, {}, {}});
}

// The calling code can come from a plus sign, the default region's IDD, a leading copy of the
// region's own code, or the region itself. In "0110 123 4567" the "011" is followed by a zero and
// is therefore kept, so the national digits "01101234567" give 1101234567 plus the leading-zero
// flag. In "+011442079460000" no calling code starts with 0, so the digits are read again without
// the plus: "011" goes, then 44 is found.
TEST(Parse, CallingCodeSources) {
  const ParseCase cases[] = {
      {"2015550123", "US", nullptr, 1, 2015550123},
      {"+12015550123", "XX", nullptr, 1, 2015550123},
      {"+12015550123", "us", nullptr, 1, 2015550123},
      {"+12015550123", "", nullptr, 1, 2015550123},
      {"+1 (201) 555-0123", "GB", nullptr, 1, 2015550123},
      {"+442079460000", "US", nullptr, 44, 2079460000},
      // Once the calling code is known, the main region's national prefix is stripped.
      {"+4402079460000", "US", nullptr, 44, 2079460000},
      // IDD of the default region.
      {"011 44 20 7946 0000", "US", nullptr, 44, 2079460000},
      {"00 1 201 555 0123", "GB", nullptr, 1, 2015550123},
      // A zero after the IDD: no IDD, but a national number with a leading zero.
      {"0110 123 4567", "US", nullptr, 1, 1101234567, nullptr, true},
      // A leading copy of the region's own calling code.
      {"1 201 555 0123", "US", nullptr, 1, 2015550123},
      {"12015550123", "US", nullptr, 1, 2015550123},
      // Plus signs, then the default region's IDD: the second attempt.
      {"+011442079460000", "US", nullptr, 44, 2079460000},
      {"+80012345678", "001", nullptr, 800, 12345678},
      {"\uFF0B\uFF11 \uFF12\uFF10\uFF11 \uFF15\uFF15\uFF15 \uFF10\uFF11\uFF12\uFF13", "US", nullptr,
       1, 2015550123},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// Too short and too long are treated differently here. "0123" keeps its zero, which shows up as
// the leading-zero flag beside 123. "012345678901" loses its zero although eleven digits remain.
// Seventeen digits are the most that pass; the eighteen-digit input in FailuresInTheirOrder is
// refused.
TEST(Parse, NationalPrefixAgainstLength) {
  const ParseCase cases[] = {
      {"02079460000", "GB", nullptr, 44, 2079460000},
      {"\u0660\u0662\u0660\u0667\u0669\u0664\u0666\u0660\u0660\u0660\u0660", "GB", nullptr, 44,
       2079460000},
      // Stripping would leave 3 digits, too short: the prefix stays.
      {"0123", "GB", nullptr, 44, 123, nullptr, true},
      // Too long after stripping is still accepted.
      {"012345678901", "GB", nullptr, 44, 12345678901},
      {"12345678901234567", "GB", nullptr, 44, 12345678901234567},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// A global context is put in front of the number, and its plus sign is what makes the empty region
// acceptable. "555-0123" with context "+1-201" is read as "+1-201555-0123". An ";ext=" placed
// before the context survives as an extension; one placed after it is dropped with the rest of the
// parameters.
TEST(Parse, TelUris) {
  const ParseCase cases[] = {
      {"tel:2015550123;phone-context=+1", "", nullptr, 1, 2015550123},
      {"tel:555-0123;phone-context=+1-201", "", nullptr, 1, 2015550123},
      {"tel:2015550123;phone-context=+1;ext=1234", "", nullptr, 1, 2015550123},
      {"tel:2015550123;ext=1234;phone-context=+1", "", nullptr, 1, 2015550123, "1234"},
      {"tel:2015550123;isub=1234;phone-context=+1", "", nullptr, 1, 2015550123},
      // A context that is no global number is skipped; the region decides.
      {"tel:2015550123;phone-context=example.com", "US", nullptr, 1, 2015550123},
      {"tel:2015550123;phone-context=example.com", "", &ErrInvalidCountryCode, {}, {}},
      {"tel:+1-201-555-0123;isub=1234", "", nullptr, 1, 2015550123},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// The extension is cut off before the digits are normalised, otherwise its letters would turn into
// digits. The last row shows this: "ext" becomes 398, so 10 + 3 + 8 = 21 digits are counted, over
// the limit of 17.
TEST(Parse, Extensions) {
  const ParseCase cases[] = {
      {"2015550123 ext. 1234", "US", nullptr, 1, 2015550123, "1234"},
      {"2015550123;ext=1234", "US", nullptr, 1, 2015550123, "1234"},
      {"2015550123 x1234", "US", nullptr, 1, 2015550123, "1234"},
      {"2015550123 ext. 1234#", "US", nullptr, 1, 2015550123, "1234"},
      {"2015550123-12#", "US", nullptr, 1, 2015550123, "12"},
      {"+44 20 7946 0000 extension 7", "US", nullptr, 44, 2079460000, "7"},
      // Kept as typed, not normalised.
      {"2015550123 ext. \uFF11\uFF12", "US", nullptr, 1, 2015550123, "\uFF11\uFF12"},
      // Eight digits are no extension; "ext" then goes through the keypad and the number
      // becomes too long.
      {"2015550123 ext. 12345678", "US", &ErrNumTooLong, 1, {}},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// The zeros live in separate fields because the integer cannot hold them. "+390012345" leaves
// "0012345", stored as 12345 with the flag and a count of 2. For "+3900" the last zero is the
// number itself, so one leading zero remains and no count is written. The fixture has no national
// prefix, so the "0" of "06 1234 5678" is never stripped.
TEST(Parse, ItalianLeadingZeros) {
  // Must stay in scope through the checks below, which parse against the added entry. Default
  // region "US" still reaches it, by way of calling code 39.
  MetadataOverride regions;
  regions.add(kIT);
  const ParseCase cases[] = {
      {"+3900", "US", nullptr, 39, 0, nullptr, true},
      {"+39000", "US", nullptr, 39, 0, nullptr, true, 2},
      {"+390012345", "US", nullptr, 39, 12345, nullptr, true, 2},
      {"+390612345678", "US", nullptr, 39, 612345678, nullptr, true},
      {"06 1234 5678", "IT", nullptr, 39, 612345678, nullptr, true},
      {"312 345 6789", "IT", nullptr, 39, 3123456789},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// The strip step runs on normalised digits, so "011 15 1234-5678" is seen as "0111512345678" and
// becomes "91112345678". "+54 9 11 1234 5678" is already in that form and must come through
// unchanged. "912345" becomes "0549912345", stored as 549912345 with the flag.
TEST(Parse, TransformRuleOfTheRegion) {
  MetadataOverride regions;
  regions.add(kAR);
  regions.add(kSM);
  const ParseCase cases[] = {
      {"011 15 1234-5678", "AR", nullptr, 54, 91112345678},
      {"011 1234-5678", "AR", nullptr, 54, 1112345678},
      {"+54 9 11 1234 5678", "US", nullptr, 54, 91112345678},
      // The rule puts the national prefix in front, so the number keeps a leading zero.
      {"912345", "SM", nullptr, 378, 549912345, nullptr, true},
  };
  for (const ParseCase& c : cases) checkParse(c);
}

// An error does not roll the record back. The extension is split off before the calling code is
// looked up, so "12" is still there after the lookup fails, and callers must look at the returned
// error before they read any field.
TEST(Parse, FailureKeepsWhatWasWritten) {
  PhoneNumber number;
  EXPECT_EQ(Parse("+9995550100 ext. 12", "US", &number), ErrInvalidCountryCode);
  EXPECT_EQ(number.extension(), "12");
  EXPECT_TRUE(number.has_country_code());
  // The zero is really written, as the presence check just above shows, so a present country code
  // does not by itself mean that one was found.
  EXPECT_EQ(number.country_code(), 0);
  EXPECT_FALSE(number.has_national_number());

  // ParseToNumber leaves fields it does not write alone.
  PhoneNumber reused;
  // Parse would remove this value, since it clears the record first. A caller that reuses a record
  // with ParseToNumber has to clear it, or an old extension stays attached to the new number.
  reused.set_extension("99");
  EXPECT_EQ(ParseToNumber("2015550123", "US", &reused), nullptr);
  EXPECT_EQ(reused.extension(), "99");
}

// The third argument of parseHelper asks for the raw input and its by-products, the fourth for the
// region check. Raw input is kept as typed, blanks included, while the other fields come from the
// normalised digits "01511987654321".
TEST(Parse, KeepRawInputWritesItsFields) {
  MetadataOverride regions;
  regions.add(kBR);
  PhoneNumber number;
  EXPECT_EQ(parseHelper("0 15 11 98765 4321", "BR", true, true, &number), nullptr);
  EXPECT_EQ(number.raw_input(), "0 15 11 98765 4321");
  EXPECT_EQ(number.country_code_source(), PhoneNumber::FROM_DEFAULT_COUNTRY);
  EXPECT_EQ(number.preferred_domestic_carrier_code(), "15");
  EXPECT_EQ(number.national_number(), 11987654321u);

  PhoneNumber withPlus;
  EXPECT_EQ(parseHelper("+12015550123", "", true, true, &withPlus), nullptr);
  EXPECT_EQ(withPlus.country_code_source(), PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN);
  // The carrier code is written even when none was found, so with raw input kept, a present field
  // may be empty.
  EXPECT_TRUE(withPlus.has_preferred_domestic_carrier_code());
  EXPECT_EQ(withPlus.preferred_domestic_carrier_code(), "");

  // No calling code and no default region: the source is dropped again.
  PhoneNumber noRegion;
  // With the region check on, this input and region would give ErrInvalidCountryCode, as in
  // FailuresInTheirOrder. With it off, the parse succeeds and reports country code 0 with the
  // digits as they are.
  EXPECT_EQ(parseHelper("2015550123", "", true, false, &noRegion), nullptr);
  EXPECT_FALSE(noRegion.has_country_code_source());
  EXPECT_TRUE(noRegion.has_country_code());
  EXPECT_EQ(noRegion.country_code(), 0);
  EXPECT_EQ(noRegion.national_number(), 2015550123u);
}

TEST(Parse, ConcurrentParsesAgree) {
  // Patterns of their own, so that the threads meet them uncompiled and race on the cache.
  MetadataOverride regions;
  // "0(?:0)" matches the same text as the plain "00" used by the other entries but is a different
  // string, so a cache keyed by pattern text cannot already hold it.
  regions.add(R"pb(
    id: "AR"
    country_code: 54
    international_prefix: "0(?:0)"
    national_prefix_for_parsing: "0?(?:(11|2\\d{3})?15)?"
    national_prefix_transform_rule: "9$1"
    general_desc {
      national_number_pattern: "11\\d{8}|9\\d{10}|[23]\\d{9}"
      possible_number_pattern: "\\d{6,11}"
    }
  )pb");
  // Together the inputs reach the prefix pattern, the transform rule, the plus sign, the IDD and
  // the extension split, so threads contend for several patterns at once.
  const char* inputs[] = {"011 15 1234-5678", "+54 9 11 1234 5678", "0054 11 1234 5678",
                          "011 1234-5678 ext. 9", "15 1234 5678"};
  std::vector<std::string> expected;
  // Joins the error text and the fields of the record into one string, so that a difference in any
  // part of the outcome shows up in a single comparison.
  auto describe = [](const char* input) {
    PhoneNumber number;
    const Error* err = Parse(input, "AR", &number);
    return std::string(err != nullptr ? err->text() : "") + "|" + number.ShortDebugString();
  };
  // Sized before any thread starts, because each thread holds a reference to its own element and a
  // later resize would leave it dangling. As no two threads share an element, the results need no
  // lock.
  std::vector<std::vector<std::string>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&result, &inputs, &describe] {
      for (int round = 0; round < 50; ++round) {
        for (const char* input : inputs) result.push_back(describe(input));
      }
    });
  }
  // All threads must have ended before their results are read and before the locals they captured
  // go out of scope.
  for (std::thread& t : threads) t.join();
  // Computed after the threads, not before: a parse on this thread beforehand would compile the
  // patterns and take away the race that the test is after.
  for (const char* input : inputs) expected.push_back(describe(input));
  for (const auto& result : results) {
    // Eight threads each give 50 rounds of 5 inputs, so 250 strings. The assertion stops the test
    // on a wrong count before the elements are compared.
    ASSERT_EQ(result.size(), 50 * std::size(inputs));
    // Each thread goes through the inputs in order, so the remainder picks the matching
    // expectation: result 7 is compared with 7 % 5 = 2, the "0054" input.
    for (size_t i = 0; i < result.size(); ++i)
      EXPECT_EQ(result[i], expected[i % std::size(inputs)]);
  }
}

// ---- Small steps ------------------------------------------------------------------------

TEST(CheckRegionForParsing, SupportedRegionOrPlusSign) {
  EXPECT_TRUE(checkRegionForParsing("2015550123", "US"));
  EXPECT_FALSE(checkRegionForParsing("2015550123", "us"));
  // "001" is no default region even though Parse accepts "+80012345678" with it; there the plus
  // sign is what lets the number through.
  EXPECT_FALSE(checkRegionForParsing("2015550123", "001"));
  EXPECT_TRUE(checkRegionForParsing("+2015550123", ""));
  EXPECT_TRUE(checkRegionForParsing("20155+50123", "XX"));  // the position is not tested
  // A full-width plus sign counts here, unlike in a phone-context, where
  // BuildNationalNumberForParsing expects it to be ignored.
  EXPECT_TRUE(checkRegionForParsing("\uFF0B2015550123", "XX"));
  EXPECT_FALSE(checkRegionForParsing("", "XX"));
}

// The last byte is left out so that a number made up of zeros keeps one as its value: "0" has no
// leading zero, "00" has one and "0000" has three. Counting stops at the first other digit, so the
// later zero in "0001203" does not matter and the count is 3.
TEST(SetItalianLeadingZeros, CountsAllButTheLastByte) {
  struct Case {
    const char* nationalNum;
    bool flag;
    // Empty where a single zero is found, in which case the flag is set without a count.
    std::optional<int32_t> count;
  };
  const Case cases[] = {
      {"0", false, {}},   {"1", false, {}},   {"123", false, {}},
      {"00", true, {}},   {"000", true, 2},   {"0000", true, 3},
      {"0123", true, {}}, {"00123", true, 2}, {"0001203", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nationalNum);
    PhoneNumber number;
    setItalianLeadingZerosForPhoneNumber(c.nationalNum, &number);
    EXPECT_EQ(number.has_italian_leading_zero(), c.flag);
    EXPECT_EQ(number.has_number_of_leading_zeros(), c.count.has_value());
    if (c.count) {
      EXPECT_EQ(number.number_of_leading_zeros(), *c.count);
    }
  }
}

// The result is the context, if it starts with an ASCII plus sign, followed by the text between
// "tel:" and the context marker. The first marker counts and its value runs to the next semicolon
// or to the end, so ";phone-context=+1 2015550123" gives the whole value and an empty number part.
// Any ";isub=" and what follows it is cut, while ";ext=" before the context is left for
// maybeStripExtension.
TEST(BuildNationalNumberForParsing, TelUrisAndFreeText) {
  const std::pair<const char*, const char*> cases[] = {
      {"tel:2015550123;phone-context=+1", "+12015550123"},
      {"tel:555-0123;phone-context=+1-201", "+1-201555-0123"},
      {"tel:2015550123;phone-context=+1;ext=1234", "+12015550123"},
      {"tel:2015550123;ext=1234;phone-context=+1", "+12015550123;ext=1234"},
      {"tel:5550123;phone-context=abc", "5550123"},
      {"tel:2015550123;isub=1234;phone-context=+1", "+12015550123"},
      {"2015550123;phone-context=", "2015550123"},
      {"2015550123;phone-context=tel:+1", "2015550123"},
      // A full-width plus sign is no global context.
      {"tel:5550123;phone-context=\uFF0B1", "5550123"},
      {"tel:2015550123;phone-context=+", "+2015550123"},
      {"tel:2015550123;phone-context=+1;phone-context=+44", "+12015550123"},
      // The markers are case-sensitive: no "tel:" here, so the number part starts at 0.
      {"TEL:2015550123;phone-context=+1", "+1TEL:2015550123"},
      {";phone-context=+1 2015550123", "+1 2015550123"},
      {"tel:+1-201-555-0123;isub=1234", "+1-201-555-0123"},
      {"Call me at 201-555-0123", "201-555-0123"},
      {"no digits at all", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Builder nationalNumber;
    buildNationalNumberForParsing(input, &nationalNumber);
    EXPECT_EQ(nationalNumber.String(), expected);
  }
}

// The extension is returned and the builder is shortened in place, losing the separator and the
// marker as well. An empty return means that the builder was left as it was. A closing "#" is
// enough to mark an extension, so "201 555 0123#" gives up its last four digits.
TEST(MaybeStripExtension, EachForm) {
  struct Case {
    const char* before;
    const char* extension;
    const char* after;
  };
  const Case cases[] = {
      {"2015550123 ext. 1234", "1234", "2015550123"},
      {"2015550123;ext=1234", "1234", "2015550123"},
      {"2015550123 x1234", "1234", "2015550123"},
      {"2015550123 ext. 1234#", "1234", "2015550123"},
      {"2015550123-12#", "12", "2015550123"},
      {"201 555 0123#", "0123", "201 555"},
      {"2015550123 ext. \uFF11\uFF12", "\uFF11\uFF12", "2015550123"},
      {"2015550123 ext \u0663\u0664", "\u0663\u0664", "2015550123"},
      {"2015550123 ext. 12345678", "", "2015550123 ext. 12345678"},
      // What stands before the extension must itself be viable.
      {"+1 x 1234", "", "+1 x 1234"},
      {"2015550123", "", "2015550123"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Builder number = NewBuilderString(c.before);
    EXPECT_EQ(maybeStripExtension(&number), c.extension);
    EXPECT_EQ(number.String(), c.after);
  }
}

// The plus sign is tried first and works whatever the IDD pattern is. The builder is normalised
// whether or not something was stripped, so letters become keypad digits in both cases: "ABC DEF"
// turns into "222333".
TEST(MaybeStripInternationalPrefix, PlusSignsAndIdd) {
  using Source = PhoneNumber::CountryCodeSource;
  struct Case {
    const char* idd;
    const char* number;
    Source source;
    const char* after;
  };
  // The optional group makes several prefix lengths possible. For "0016 123 456" the match is
  // "001", the next digit is 6, and "6123456" remains.
  const char kHK[] = "00(?:[126-9]|30|5[09])?";
  // An IDD is refused when the next digit after it is a zero, even with another character in
  // between: in "011*0 ABC DEF" the star is passed over and the zero found. An IDD with nothing
  // behind it is still stripped, leaving an empty number for the caller to reject.
  const Case cases[] = {
      {"011", "", PhoneNumber::FROM_DEFAULT_COUNTRY, ""},
      {"011", "+44 123 456", PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN, "44123456"},
      {"011", "++44 1234", PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN, "441234"},
      {"011", "\uFF0B44 1234", PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN, "441234"},
      {"011", "011 44 123 456", PhoneNumber::FROM_NUMBER_WITH_IDD, "44123456"},
      {"011", "0110 123", PhoneNumber::FROM_DEFAULT_COUNTRY, "0110123"},
      {"011", "011", PhoneNumber::FROM_NUMBER_WITH_IDD, ""},
      {"00", "00 44 123 456", PhoneNumber::FROM_NUMBER_WITH_IDD, "44123456"},
      {"00", "000 1234", PhoneNumber::FROM_DEFAULT_COUNTRY, "0001234"},
      {"0", "0123 4567", PhoneNumber::FROM_NUMBER_WITH_IDD, "1234567"},
      {"0", "00123 4567", PhoneNumber::FROM_DEFAULT_COUNTRY, "001234567"},
      // Leftmost-first takes "001"; a zero follows it, and the shorter "00" is not tried.
      {kHK, "0016 123 456", PhoneNumber::FROM_NUMBER_WITH_IDD, "6123456"},
      {kHK, "0010 123 456", PhoneNumber::FROM_DEFAULT_COUNTRY, "0010123456"},
      {"011", "123 ABC DEF", PhoneNumber::FROM_DEFAULT_COUNTRY, "123222333"},
      {"011", "+123 ABC DEF", PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN, "123222333"},
      {"011", "011*0 ABC DEF", PhoneNumber::FROM_DEFAULT_COUNTRY, "011*0222333"},
      // Only the mapped zeros count as zeros.
      {"011", "011\u0966123", PhoneNumber::FROM_NUMBER_WITH_IDD, "\u0966123"},
      {"011", "011\u0660123", PhoneNumber::FROM_DEFAULT_COUNTRY, "0110123"},
      {"011", "1+44 1234", PhoneNumber::FROM_DEFAULT_COUNTRY, "1441234"},
      {"NonMatch", "011 44 1234", PhoneNumber::FROM_DEFAULT_COUNTRY, "011441234"},
      {"NonMatch", "+44 1234", PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN, "441234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.idd) + " / " + c.number);
    Builder number = NewBuilderString(c.number);
    EXPECT_EQ(maybeStripInternationalPrefixAndNormalize(&number, c.idd), c.source);
    EXPECT_EQ(number.String(), c.after);
  }
}

// A strip is refused if the number fits the general pattern before it and not after. In the
// "1115123456" row the match "1115" would become "911", giving the nine digits "911123456", which
// fit no alternative, so the ten digits stay.
TEST(MaybeStripNationalPrefix, GroupsRulesAndCarrierCodes) {
  struct Case {
    const char* metadata;
    const char* number;
    // True means that the prefix pattern matched and the result was accepted, not that the text
    // changed: "91112345678" stays the same and still gives true.
    bool stripped;
    const char* after;
    const char* carrierCode;
  };
  const Case cases[] = {
      {kUSLike, "12015550123", true, "2015550123", ""},
      {kUSLike, "2015550123", false, "2015550123", ""},
      // It did not fit before, so what remains is not tested.
      {kUSLike, "1", true, "", ""},
      {kUSLike, "", false, "", ""},
      {kIT, "0612345678", false, "0612345678", ""},
      {kGBLike, "02079460000", true, "2079460000", ""},
      {kGBLike, "0123456", false, "0123456", ""},
      {kGBLike, "01234567", true, "1234567", ""},
      {kAR, "0111512345678", true, "91112345678", ""},
      {kAR, "01112345678", true, "1112345678", ""},
      {kAR, "1115123456", false, "1115123456", ""},
      {kAR, "91112345678", true, "91112345678", ""},
      {kBY, "291234567", true, "291234567", ""},
      {kBR, "01511987654321", true, "11987654321", "15"},
      {kBR, "011987654321", true, "11987654321", ""},
      {kMX, "0455512345678", true, "15512345678", ""},
      {kMX, "015512345678", true, "5512345678", ""},
      {kSM, "912345", true, "0549912345", ""},
      {kSM, "9123456789", true, "05499123456789", ""},
      {kBO, "01022345678", true, "22345678", "10"},
      {kKR, "0812012345678", true, "2012345678", "81"},
      // A group at the very start is the prefix, not a carrier code.
      {kCR, "190022345678", true, "22345678", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const PhoneMetadata metadata = metadataFromText(c.metadata);
    SCOPED_TRACE(metadata.id());
    Builder number = NewBuilderString(c.number);
    Builder carrierCode;
    EXPECT_EQ(maybeStripNationalPrefixAndCarrierCode(&number, &metadata, &carrierCode), c.stripped);
    EXPECT_EQ(number.String(), c.after);
    EXPECT_EQ(carrierCode.String(), c.carrierCode);
  }
}

// The carrier code is appended, not assigned, so a caller who wants it alone has to pass an empty
// builder: "7" followed by "10" gives "710".
TEST(MaybeStripNationalPrefix, AppendsToCarrierCodeAndToleratesNoMetadata) {
  const PhoneMetadata bo = metadataFromText(kBO);
  Builder number = NewBuilderString("01022345678");
  Builder carrierCode = NewBuilderString("7");
  EXPECT_TRUE(maybeStripNationalPrefixAndCarrierCode(&number, &bo, &carrierCode));
  EXPECT_EQ(carrierCode.String(), "710");

  Builder untouched = NewBuilderString("012345");
  // With null metadata the step returns false and leaves the number as it is, so a caller without
  // a region need not test for it first.
  EXPECT_FALSE(maybeStripNationalPrefixAndCarrierCode(&untouched, nullptr, &carrierCode));
  EXPECT_EQ(untouched.String(), "012345");
}

// A plus sign or IDD makes a calling code mandatory, so a failed lookup is an error. Without
// either, finding none is a success with code 0. After "011" at least three digits must remain:
// "12" is too short, while "123" gives code 1 and "23".
TEST(MaybeExtractCountryCode, ThreeSources) {
  struct Case {
    const char* metadata;  // nullptr: no default region
    const char* number;
    const Error* const* error;
    int64_t countryCode;
    const char* nationalNumber;
    // Tells apart outcomes that all return 0: an error or an empty input leaves the field absent,
    // while a number without a calling code has it written as 0.
    std::optional<int32_t> recordCountryCode;
  };
  // The region's own code is taken off only if that helps the number fit. "44 1234 5678" already
  // has ten digits that fit the pattern, so 44 stays part of it. "44 0 1632 960123" does not fit;
  // removing 44 and then the national prefix "0" leaves "1632960123", which does.
  const Case cases[] = {
      {kGBLike, "+44 1632 960123", nullptr, 44, "1632960123", 44},
      {nullptr, "+44 1632 960123", nullptr, 44, "1632960123", 44},
      {nullptr, "+800 1234 5678", nullptr, 800, "12345678", 800},
      {nullptr, "+2125551234", nullptr, 212, "5551234", 212},
      {kUSLike, "011 44 1632 960123", nullptr, 44, "1632960123", 44},
      {kGBLike, "00 44 1632 960123", nullptr, 44, "1632960123", 44},
      {kUSLike, "01112", &ErrTooShortAfterIDD, 0, "", {}},
      {kUSLike, "011", &ErrTooShortAfterIDD, 0, "", {}},
      {kUSLike, "011123", nullptr, 1, "23", 1},
      {kGBLike, "0012", &ErrTooShortAfterIDD, 0, "", {}},
      {kGBLike, "00123", nullptr, 1, "23", 1},
      {kUSLike, "+999 123 4567", &ErrInvalidCountryCode, 0, "", {}},
      {kUSLike, "+0044 1632 960123", &ErrInvalidCountryCode, 0, "", {}},
      {kUSLike, "+\u0967\u0968\u0969\u096A\u096B\u096C\u096D", &ErrInvalidCountryCode, 0, "", {}},
      {kUSLike, "011\u0967", &ErrInvalidCountryCode, 0, "", {}},
      {kUSLike, "+1 800 FLOWERS", nullptr, 1, "8003569377", 1},
      {kUSLike, "+*1 800 FLOWERS", &ErrInvalidCountryCode, 0, "", {}},
      {nullptr, "+1 201 555 0123", nullptr, 1, "2015550123", 1},
      {nullptr, "201 555 0123", nullptr, 0, "", 0},
      {kUSLike, "1 201 555 0123", nullptr, 1, "2015550123", 1},
      {kUSLike, "201 555 0123", nullptr, 0, "", 0},
      // Too long as it stands, so the leading 1 is the calling code.
      {kUSLike, "123456789012", nullptr, 1, "23456789012", 1},
      {kUSLike, "1234567", nullptr, 0, "", 0},
      {kGBLike, "44 0 1632 960123", nullptr, 44, "1632960123", 44},
      {kGBLike, "44 1234 5678", nullptr, 0, "", 0},
      {kUSLike, "", nullptr, 0, "", {}},
      // No IDD pattern: the leading digits of a national number are no calling code.
      {kNoIddLike, "2015550123", nullptr, 0, "", 0},
      {kNoIddLike, "12015550123", nullptr, 1, "2015550123", 1},
      {kNoIddLike, "+44 1632 960123", nullptr, 44, "1632960123", 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::optional<PhoneMetadata> metadata;
    // Filled only for rows with a region. The call below gets a pointer into this optional, so it
    // has to live as long as the call.
    if (c.metadata != nullptr) metadata = metadataFromText(c.metadata);
    Builder nationalNumber;
    PhoneNumber number;
    // No row expects -1, so the rows that expect 0 prove that the function writes the output on
    // failure too.
    int64_t countryCode = -1;
    const Error* err = maybeExtractCountryCode(c.number, metadata ? &*metadata : nullptr,
                                               &nationalNumber, false, &number, &countryCode);
    EXPECT_EQ(err, c.error != nullptr ? *c.error : nullptr);
    EXPECT_EQ(countryCode, c.countryCode);
    EXPECT_EQ(nationalNumber.String(), c.nationalNumber);
    EXPECT_EQ(number.has_country_code(), c.recordCountryCode.has_value());
    if (c.recordCountryCode) {
      EXPECT_EQ(number.country_code(), *c.recordCountryCode);
    }
    // Holds for every row because the call passes false for keeping the raw input.
    EXPECT_FALSE(number.has_country_code_source());
  }
}

// Same kinds of input as above, now with raw input kept. "01112" is an error for being too short
// after the IDD, yet its source is recorded before that is found out.
TEST(MaybeExtractCountryCode, RecordsSourceWithRawInput) {
  const PhoneMetadata us = metadataFromText(kUSLike);
  const std::pair<const char*, PhoneNumber::CountryCodeSource> cases[] = {
      {"+44 1632 960123", PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN},
      {"011 44 1632 960123", PhoneNumber::FROM_NUMBER_WITH_IDD},
      {"1 201 555 0123", PhoneNumber::FROM_NUMBER_WITHOUT_PLUS_SIGN},
      {"201 555 0123", PhoneNumber::FROM_DEFAULT_COUNTRY},
      {"01112", PhoneNumber::FROM_NUMBER_WITH_IDD},
  };
  for (const auto& [text, source] : cases) {
    SCOPED_TRACE(text);
    Builder nationalNumber;
    PhoneNumber number;
    int64_t countryCode = 0;
    // The return value is left unread because one of the rows fails on purpose and the source is
    // all that matters here.
    maybeExtractCountryCode(text, &us, &nationalNumber, true, &number, &countryCode);
    EXPECT_EQ(number.country_code_source(), source);
  }
}

// Prefixes are tried from one digit upwards and the first known code wins: "12015550123" stops at
// 1, while for "80012345678" neither 8 nor 80 is a code and 800 is. A leading zero or a character
// that is no ASCII digit gives 0.
TEST(ExtractCountryCode, ShortestKeyOfAsciiDigits) {
  const std::pair<const char*, int64_t> cases[] = {
      {"12015550123", 1},
      {"4420", 44},
      {"80012345678", 800},
      {"0441234", 0},
      {"9991234", 0},
      {"*441234", 0},
      {"", 0},
      {"3", 0},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    Builder fullNumber = NewBuilderString(content);
    Builder nationalNumber;
    EXPECT_EQ(extractCountryCode(fullNumber, &nationalNumber), expected);
    // The input is only read; the digits after the code go to the other builder.
    EXPECT_EQ(fullNumber.String(), content);
  }
  // The remaining digits are added behind what the output already holds, so callers must pass an
  // empty builder to get the national number alone.
  Builder fullNumber = NewBuilderString("4420794");
  Builder nationalNumber = NewBuilderString("x");
  EXPECT_EQ(extractCountryCode(fullNumber, &nationalNumber), 44);
  EXPECT_EQ(nationalNumber.String(), "x20794");
}

}  // namespace
}  // namespace i18n::telvora
