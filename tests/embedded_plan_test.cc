// The engine's documented answers on the numbering plan that ships: every row runs the real
// embedded data through the real engine after buildTablesAndPatterns(), so a data edit that
// changes one of these answers fails here. Each row is an input, the answer it must give and
// ours. A row whose answer follows a renumbering of the region's national plan (and so differs
// from what the plan gave before) says why and where that plan is published.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_fixture.h"
#include "phonemetadata.pb.h"
#include "phonenumber.pb.h"
#include "telvora/countrycode_to_region.h"
#include "telvora/format.h"
#include "telvora/insertablebuffer.h"
#include "telvora/lookup.h"
#include "telvora/metadata_store.h"
#include "telvora/number_type.h"
#include "telvora/parse.h"
#include "telvora/telvora.h"
#include "telvora/validate.h"

namespace i18n::telvora {
namespace {

const auto* const startupEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::StartupEnvironment);

const std::string kMexico2019 =
    "Mexico's fundamental technical numbering plan (IFT, published 11 May 2018, in force "
    "3 August 2019) dropped the 01, 044 and 045 prefixes and the 1 of mobiles after +52";

struct Row {
  std::string input;
  std::string expected;
  std::string ours;
  // Set where the answer follows the region's current plan: what the answer was before,
  // and why it changed.
  std::string before = {};
  std::string keptBecause = {};
};

void check(const std::vector<Row>& rows) {
  ASSERT_TRUE(testing::embeddedMetadataLoaded()) << "embedded metadata not loaded";
  for (const Row& r : rows) {
    EXPECT_EQ(r.ours, r.expected) << "input: " << r.input
                                  << (r.keptBecause.empty() ? "" : "; kept: " + r.keptBecause);
  }
}

// ---- Inputs and answers as text ---------------------------------------------------------

PhoneNumber number(int32_t countryCode, uint64_t nationalNumber, bool italianLeadingZero = false,
                   int32_t leadingZeros = 0) {
  PhoneNumber n = testing::numberOf(countryCode, nationalNumber);
  if (italianLeadingZero) n.set_italian_leading_zero(true);
  if (leadingZeros > 0) n.set_number_of_leading_zeros(leadingZeros);
  return n;
}

// The entry, or an empty one after recording the failure, so one missing entry fails its
// rows and not the whole table.
const PhoneMetadata& present(const PhoneMetadata* m, const std::string& what) {
  if (m != nullptr) return *m;
  ADD_FAILURE() << "no entry for " << what;
  static const PhoneMetadata empty;
  return empty;
}

const PhoneMetadata& entry(std::string_view region) {
  return present(getMetadataForRegion(region), std::string(region));
}

const PhoneMetadata& nonGeo(int64_t code) {
  return present(getMetadataForNonGeographicalRegion(code), std::to_string(code));
}

std::string name(ValidationResult r) {
  switch (r) {
    case IS_POSSIBLE: return "IS_POSSIBLE";
    case INVALID_COUNTRY_CODE: return "INVALID_COUNTRY_CODE";
    case TOO_SHORT: return "TOO_SHORT";
    case TOO_LONG: return "TOO_LONG";
  }
  return "?";
}

std::string name(PhoneNumberType t) {
  static const char* const names[] = {"FIXED_LINE", "MOBILE", "FIXED_LINE_OR_MOBILE", "TOLL_FREE",
                                      "PREMIUM_RATE", "SHARED_COST", "VOIP", "PERSONAL_NUMBER",
                                      "PAGER", "UAN", "VOICEMAIL", "UNKNOWN"};
  return (t >= 0 && t <= UNKNOWN) ? names[t] : "?";
}

std::string name(PhoneNumber::CountryCodeSource s) {
  switch (s) {
    case PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN: return "FROM_NUMBER_WITH_PLUS_SIGN";
    case PhoneNumber::FROM_NUMBER_WITH_IDD: return "FROM_NUMBER_WITH_IDD";
    case PhoneNumber::FROM_NUMBER_WITHOUT_PLUS_SIGN: return "FROM_NUMBER_WITHOUT_PLUS_SIGN";
    case PhoneNumber::FROM_DEFAULT_COUNTRY: return "FROM_DEFAULT_COUNTRY";
  }
  return "?";
}

std::string yes(bool b) { return b ? "true" : "false"; }

std::string possible(const PhoneNumber& n) { return name(IsPossibleNumberWithReason(n)); }

std::string shorter(std::string_view region, std::string_view digits) {
  return yes(isShorterThanPossibleNormalNumber(&entry(region), digits));
}

// The IDD step with the region's own international prefix: source and content afterwards.
std::string idd(std::string_view region, std::string_view text) {
  Builder b = NewBuilderString(text);
  auto source = maybeStripInternationalPrefixAndNormalize(&b, entry(region).international_prefix());
  return name(source) + " '" + b.String() + "'";
}

// The national-prefix step: result, content afterwards and the carrier code.
std::string national(std::string_view region, std::string_view text) {
  Builder b = NewBuilderString(text);
  Builder carrier = NewBuilder();
  bool stripped = maybeStripNationalPrefixAndCarrierCode(&b, &entry(region), &carrier);
  std::string out = yes(stripped) + " '" + b.String() + "'";
  if (!carrier.String().empty()) out += " carrier '" + carrier.String() + "'";
  return out;
}

// The calling-code step with the default region's entry (none for the empty region).
std::string extract(std::string_view region, std::string_view text) {
  Builder nationalNumber = NewBuilder();
  PhoneNumber n;
  int64_t code = -1;
  const PhoneMetadata* m = region.empty() ? nullptr : &entry(region);
  const Error* err = maybeExtractCountryCode(text, m, &nationalNumber, false, &n, &code);
  if (err != nullptr) return std::string(err->text());
  return std::to_string(code) + " '" + nationalNumber.String() + "'";
}

std::string parse(std::string_view text, std::string_view region) {
  PhoneNumber n;
  const Error* err = Parse(text, region, &n);
  std::string out = err != nullptr ? std::string(err->text()) + ";" : "";
  if (n.has_country_code()) out += " cc " + std::to_string(n.country_code());
  if (n.has_national_number()) out += " nn " + std::to_string(n.national_number());
  if (n.has_italian_leading_zero()) out += " ilz";
  if (n.has_number_of_leading_zeros()) out += " zeros " + std::to_string(n.number_of_leading_zeros());
  return out;
}

std::string matching(const PhoneNumberDesc& desc, std::string_view digits) {
  return yes(isNumberMatchingDesc(digits, &desc));
}
std::string possibleFor(const PhoneNumberDesc& desc, std::string_view digits) {
  return yes(isNumberPossibleForDesc(digits, &desc));
}

std::string type(const PhoneMetadata& m, std::string_view digits) {
  return name(getNumberTypeHelper(digits, &m));
}

std::string region(const PhoneNumber& n) { return "'" + GetRegionCodeForNumber(n) + "'"; }

std::string validity(const PhoneNumber& n) {
  return "'" + GetRegionCodeForNumber(n) + "' " + (IsValidNumber(n) ? "valid" : "invalid");
}

// A class's two patterns as "national/possible"; "NA" for a class the entry lacks.
std::string patterns(const PhoneNumberDesc& d) {
  return d.national_number_pattern() + "/" + d.possible_number_pattern();
}

std::string parsedNational(std::string_view text, std::string_view region) {
  PhoneNumber n;
  if (const Error* err = Parse(text, region, &n)) return std::string(err->text());
  return Format(n, NATIONAL);
}

std::string styles(const PhoneNumber& n) {
  return Format(n, E164) + " | " + Format(n, INTERNATIONAL) + " | " + Format(n, NATIONAL) + " | " +
         Format(n, RFC3966);
}

// ---- The rows ---------------------------------------------------------------------------

TEST(EmbeddedPlan, MetadataAndCallingCodeLookups) {
  const PhoneMetadata* us = getMetadataForRegion("US");
  check({
      {"US entry: calling code, IDD", "1 011",
       us ? std::to_string(us->country_code()) + " " + us->international_prefix() : "none"},
      {"entries of us, Us, ' US', '', ZZ, 001", "none none none none none none",
       [] {
         std::string out;
         for (const char* r : {"us", "Us", " US", "", "ZZ", "001"}) {
           out += std::string(out.empty() ? "" : " ") + (getMetadataForRegion(r) ? "some" : "none");
         }
         return out;
       }()},
      {"XK entry: calling code", "383", std::to_string(entry("XK").country_code())},
      {"non-geographic 800: id, calling code, IDD", "001 800 ''",
       nonGeo(800).id() + " " + std::to_string(nonGeo(800).country_code()) + " '" +
           nonGeo(800).international_prefix() + "'"},
      {"non-geographic entries of 1, 44, 999, 0, -800", "none none none none none",
       [] {
         std::string out;
         for (int64_t c : {1, 44, 999, 0, -800}) {
           out += std::string(out.empty() ? "" : " ") +
                  (getMetadataForNonGeographicalRegion(c) ? "some" : "none");
         }
         return out;
       }()},
      {"main regions of 1 7 39 44 212 262 599 49 800 979 0 2 999 -1",
       "US RU IT GB MA RE CW DE 001 001 ZZ ZZ ZZ ZZ",
       [] {
         std::string out;
         for (int64_t c : {1, 7, 39, 44, 212, 262, 599, 49, 800, 979, 0, 2, 999, -1}) {
           out += std::string(out.empty() ? "" : " ") + GetRegionCodeForCountryCode(c);
         }
         return out;
       }()},
      {"calling codes of US CA GG VA KZ XK 001 ZZ '' gb", "1 1 44 39 7 383 0 0 0 0",
       [] {
         std::string out;
         for (const char* r : {"US", "CA", "GG", "VA", "KZ", "XK", "001", "ZZ", "", "gb"}) {
           out += std::string(out.empty() ? "" : " ") + std::to_string(getCountryCodeForValidRegion(r));
         }
         return out;
       }()},
  });
}

TEST(EmbeddedPlan, IndexesAfterStartUp) {
  check({
      {"sizes of the region index, non-geographic index, supported regions, NANPA regions",
       "245 9 245 25",
       std::to_string(regionToMetadataMap->size()) + " " +
           std::to_string(countryCodeToNonGeographicalMetadataMap->size()) + " " +
           std::to_string(supportedRegions->size()) + " " + std::to_string(nanpaRegions->size())},
      {"entry order: first, 245th, then the non-geographic calling codes",
       "AC ZW 800 808 870 878 881 882 883 888 979",
       [] {
         auto [collection, err] = MetadataCollection();
         if (collection == nullptr || collection->metadata_size() != 254) return std::string("not 254");
         std::string out = collection->metadata(0).id() + " " + collection->metadata(244).id();
         for (int i = 245; i < 254; ++i) {
           const PhoneMetadata& m = collection->metadata(i);
           out += " " + (m.id() == "001" ? std::to_string(m.country_code()) : m.id());
         }
         return out;
       }()},
      {"known calling codes 1 44 800 979, unknown 0 999 -1 1000", "1111 0000",
       [] {
         std::string out;
         for (int64_t c : {1, 44, 800, 979}) out += hasValidCountryCallingCode(c) ? "1" : "0";
         out += " ";
         for (int64_t c : {0, 999, -1, 1000}) out += hasValidCountryCallingCode(c) ? "1" : "0";
         return out;
       }()},
      {"metadata of 800/001, 1/001, 800/'001 ', 1/US, 44/US, 1/us", "800 none none 1 1 none",
       [] {
         auto code = [](const PhoneMetadata* m) {
           return m ? std::to_string(m->country_code()) : std::string("none");
         };
         return code(getMetadataForRegionOrCallingCode(800, "001")) + " " +
                code(getMetadataForRegionOrCallingCode(1, "001")) + " " +
                code(getMetadataForRegionOrCallingCode(800, "001 ")) + " " +
                code(getMetadataForRegionOrCallingCode(1, "US")) + " " +
                code(getMetadataForRegionOrCallingCode(44, "US")) + " " +
                code(getMetadataForRegionOrCallingCode(1, "us"));
       }()},
  });
}

TEST(EmbeddedPlan, PossibleNumberTest) {
  check({
      {"1, 201555 (6 digits)", "TOO_SHORT", possible(number(1, 201555))},
      {"1, 2015550 (7 digits)", "IS_POSSIBLE", possible(number(1, 2015550))},
      {"1, 5550123 (7 digits, never valid)", "IS_POSSIBLE", possible(number(1, 5550123))},
      {"1, 2015550123", "IS_POSSIBLE", possible(number(1, 2015550123))},
      {"1, 20155501234 (11 digits)", "TOO_LONG", possible(number(1, 20155501234))},
      {"1, national number 0", "TOO_SHORT", possible(number(1, 0))},
      {"44, 12345 (by GB, the main region)", "IS_POSSIBLE", possible(number(44, 12345))},
      {"61, 12345 (by AU, the main region)", "IS_POSSIBLE", possible(number(61, 12345))},
      {"599, 12345678 (by CW, the main region)", "IS_POSSIBLE", possible(number(599, 12345678))},
      {"290, 12345 (by SH, the main region)", "IS_POSSIBLE", possible(number(290, 12345))},
      {"800, 12345678", "IS_POSSIBLE", possible(number(800, 12345678))},
      {"800, 1234567", "TOO_SHORT", possible(number(800, 1234567))},
      {"800, 123456789", "TOO_LONG", possible(number(800, 123456789))},
      {"39, 6698123456 with one leading zero (11 bytes)", "IS_POSSIBLE",
       possible(number(39, 6698123456, true))},
      {"39, 66981234567 with one leading zero (12 bytes)", "TOO_LONG",
       possible(number(39, 66981234567, true))},
      {"calling codes 0, -1, 2", "INVALID_COUNTRY_CODE INVALID_COUNTRY_CODE INVALID_COUNTRY_CODE",
       possible(number(0, 2015550123)) + " " + possible(number(-1, 2015550123)) + " " +
           possible(number(2, 2015550123))},
      {"shorter than possible, GB: 123, 1234, 12345678901", "true false false",
       shorter("GB", "123") + " " + shorter("GB", "1234") + " " + shorter("GB", "12345678901")},
      {"shorter than possible, JE: 12345", "true", shorter("JE", "12345")},
      // The general possible-number patterns the examples rest on.
      {"general possible-number patterns of US GB GG IM JE AU CC CX CW BQ SH TA FR IT",
       "\\d{7,10} \\d{4,10} \\d{6,10} \\d{6,10} \\d{6,10} \\d{5,10} \\d{6,10} \\d{6,10} \\d{7,8} "
       "\\d{7} \\d{4,5} \\d{4} \\d{9} \\d{6,11}",
       [] {
         std::string out;
         for (const char* r :
              {"US", "GB", "GG", "IM", "JE", "AU", "CC", "CX", "CW", "BQ", "SH", "TA", "FR", "IT"}) {
           out += std::string(out.empty() ? "" : " ") + entry(r).general_desc().possible_number_pattern();
         }
         return out;
       }()},
      {"general possible-number pattern of 800", "\\d{8}",
       nonGeo(800).general_desc().possible_number_pattern()},
  });
}

TEST(EmbeddedPlan, InternationalPrefixStripping) {
  check({
      {"US '+44 123 456'", "FROM_NUMBER_WITH_PLUS_SIGN '44123456'", idd("US", "+44 123 456")},
      {"US '011 44 123 456'", "FROM_NUMBER_WITH_IDD '44123456'", idd("US", "011 44 123 456")},
      {"US '0110 123'", "FROM_DEFAULT_COUNTRY '0110123'", idd("US", "0110 123")},
      {"US '011'", "FROM_NUMBER_WITH_IDD ''", idd("US", "011")},
      {"GB '00 44 123 456'", "FROM_NUMBER_WITH_IDD '44123456'", idd("GB", "00 44 123 456")},
      {"GB '000 1234'", "FROM_DEFAULT_COUNTRY '0001234'", idd("GB", "000 1234")},
      {"CV '0123 4567'", "FROM_NUMBER_WITH_IDD '1234567'", idd("CV", "0123 4567")},
      {"CV '00123 4567'", "FROM_DEFAULT_COUNTRY '001234567'", idd("CV", "00123 4567")},
      {"WS '0123 4567'", "FROM_NUMBER_WITH_IDD '1234567'", idd("WS", "0123 4567")},
      {"HK '0016 123 456'", "FROM_NUMBER_WITH_IDD '6123456'", idd("HK", "0016 123 456")},
      {"HK '0010 123 456'", "FROM_DEFAULT_COUNTRY '0010123456'", idd("HK", "0010 123 456")},
      {"US '123 ABC DEF'", "FROM_DEFAULT_COUNTRY '123222333'", idd("US", "123 ABC DEF")},
      {"US '+123 ABC DEF'", "FROM_NUMBER_WITH_PLUS_SIGN '123222333'", idd("US", "+123 ABC DEF")},
      {"US '011*0 ABC DEF'", "FROM_DEFAULT_COUNTRY '011*0222333'", idd("US", "011*0 ABC DEF")},
      {"US '011' U+0966 '123'", "FROM_NUMBER_WITH_IDD '\u0966123'", idd("US", "011\u0966123")},
      {"US '011' U+0660 '123'", "FROM_DEFAULT_COUNTRY '0110123'", idd("US", "011\u0660123")},
      {"US '1+44 1234'", "FROM_DEFAULT_COUNTRY '1441234'", idd("US", "1+44 1234")},
      // The prefixes the examples name.
      {"IDD of US GB CV WS", "011 00 0 0",
       entry("US").international_prefix() + " " + entry("GB").international_prefix() + " " +
           entry("CV").international_prefix() + " " + entry("WS").international_prefix()},
      {"AU '0011 44 20 7946 0018'", "FROM_NUMBER_WITH_IDD '442079460018'",
       idd("AU", "0011 44 20 7946 0018")},
      {"AU '0015 44 20 7946 0018'", "FROM_NUMBER_WITH_IDD '442079460018'",
       idd("AU", "0015 44 20 7946 0018")},
      {"IDD of CN, HK have alternatives or optional parts", "true true",
       [] {
         std::string out;
         for (const char* r : {"CN", "HK"}) {
           const std::string& p = entry(r).international_prefix();
           out += std::string(out.empty() ? "" : " ") +
                  yes(p.find('|') != std::string::npos || p.find('?') != std::string::npos);
         }
         return out;
       }()},
  });
}

TEST(EmbeddedPlan, NationalPrefixStripping) {
  check({
      {"IT '0669812345' (no prefix for parsing)", "false '0669812345'", national("IT", "0669812345")},
      {"US '12015550123'", "true '2015550123'", national("US", "12015550123")},
      {"US '2015550123'", "false '2015550123'", national("US", "2015550123")},
      {"US '1'", "true ''", national("US", "1")},
      {"GB '02079460000'", "true '2079460000'", national("GB", "02079460000")},
      {"GB '0123456'", "false '0123456'", national("GB", "0123456")},
      {"GB '01234567'", "true '1234567'", national("GB", "01234567")},
      {"AR '0111512345678'", "true '91112345678'", national("AR", "0111512345678")},
      {"AR '01112345678'", "true '1112345678'", national("AR", "01112345678")},
      {"AR '1115123456'", "false '1115123456'", national("AR", "1115123456")},
      {"AR '91112345678'", "true '91112345678'", national("AR", "91112345678")},
      {"AR '0332915412345' (San Pedro)", "true '93329412345'", national("AR", "0332915412345")},
      {"PM '0411234', '411234'", "true '411234' false '411234'",
       national("PM", "0411234") + " " + national("PM", "411234")},
      {"BY '21234567' (no 8 or 0)", "true '21234567'", national("BY", "21234567")},
      {"BR '01511987654321'", "true '11987654321' carrier '15'", national("BR", "01511987654321")},
      {"BR '011987654321'", "true '11987654321'", national("BR", "011987654321")},
      {"MX '0455512345678'", "true '5512345678'", national("MX", "0455512345678"),
       "true '15512345678'", kMexico2019},
      {"MX '015512345678'", "true '5512345678'", national("MX", "015512345678")},
      {"SM '912345'", "true '0549912345'", national("SM", "912345")},
      {"SM '9123456789'", "true '05499123456789'", national("SM", "9123456789")},
      {"BO '01022345678'", "true '22345678' carrier '10'", national("BO", "01022345678")},
      {"KR '0812012345678'", "true '2012345678' carrier '81'", national("KR", "0812012345678")},
      {"CR '190022345678'", "true '22345678'", national("CR", "190022345678")},
      {"AG '4601234' (seven-digit local), '12684601234'", "true '2684601234' true '2684601234'",
       national("AG", "4601234") + " " + national("AG", "12684601234")},
      {"DM '4155550123' (another area's ten digits)", "false '4155550123'",
       national("DM", "4155550123")},
      {"prefixes for parsing of US GB RU BY HU KE LI LT", "1 0 8 8?0? 06 005|0 0|10(?:01|20|66) [08]",
       [] {
         std::string out;
         for (const char* r : {"US", "GB", "RU", "BY", "HU", "KE", "LI", "LT"}) {
           out += std::string(out.empty() ? "" : " ") + entry(r).national_prefix_for_parsing();
         }
         return out;
       }()},
      {"transform rules of AR BR MX SM", "9$1 $2 $1 0549$1",
       entry("AR").national_prefix_transform_rule() + " " + entry("BR").national_prefix_transform_rule() +
           " " + entry("MX").national_prefix_transform_rule() + " " +
           entry("SM").national_prefix_transform_rule(),
       "9$1 $2 1$1 0549$1", kMexico2019},
  });
}

TEST(EmbeddedPlan, CallingCodeExtraction) {
  check({
      {"US '+44 1632 960123'", "44 '1632960123'", extract("US", "+44 1632 960123")},
      {"(none) '+44 1632 960123'", "44 '1632960123'", extract("", "+44 1632 960123")},
      {"US '+800 1234 5678'", "800 '12345678'", extract("US", "+800 1234 5678")},
      {"US '+2125551234'", "212 '5551234'", extract("US", "+2125551234")},
      {"US '011 44 1632 960123'", "44 '1632960123'", extract("US", "011 44 1632 960123")},
      {"GB '00 44 1632 960123'", "44 '1632960123'", extract("GB", "00 44 1632 960123")},
      {"US '01112'", std::string(ErrTooShortAfterIDD->text()), extract("US", "01112")},
      {"US '011'", std::string(ErrTooShortAfterIDD->text()), extract("US", "011")},
      {"US '011123'", "1 '23'", extract("US", "011123")},
      {"GB '0012'", std::string(ErrTooShortAfterIDD->text()), extract("GB", "0012")},
      {"GB '00123'", "1 '23'", extract("GB", "00123")},
      {"US '+999 123 4567'", std::string(ErrInvalidCountryCode->text()), extract("US", "+999 123 4567")},
      {"US '+0044 1632 960123'", std::string(ErrInvalidCountryCode->text()),
       extract("US", "+0044 1632 960123")},
      {"US '+1 800 FLOWERS'", "1 '8003569377'", extract("US", "+1 800 FLOWERS")},
      {"US '+*1 800 FLOWERS'", std::string(ErrInvalidCountryCode->text()), extract("US", "+*1 800 FLOWERS")},
      {"(none) '+1 201 555 0123'", "1 '2015550123'", extract("", "+1 201 555 0123")},
      {"(none) '201 555 0123'", "0 ''", extract("", "201 555 0123")},
      {"US '1 201 555 0123'", "1 '2015550123'", extract("US", "1 201 555 0123")},
      {"US '201 555 0123'", "0 ''", extract("US", "201 555 0123")},
      {"US '123456789012'", "1 '23456789012'", extract("US", "123456789012")},
      {"US '1234567'", "0 ''", extract("US", "1234567")},
      {"GB '44 0 1632 960123'", "44 '1632960123'", extract("GB", "44 0 1632 960123")},
      {"GB '44 1234 5678'", "0 ''", extract("GB", "44 1234 5678")},
      {"general patterns of US and GB", "[2-9]\\d{9} \\d{7,10}",
       entry("US").general_desc().national_number_pattern() + " " +
           entry("GB").general_desc().national_number_pattern()},
  });
}

TEST(EmbeddedPlan, Parse) {
  check({
      {"2015550123 / US", " cc 1 nn 2015550123", parse("2015550123", "US")},
      {"2015550123 / XX", std::string(ErrInvalidCountryCode->text()) + ";", parse("2015550123", "XX")},
      {"+12015550123 / us", " cc 1 nn 2015550123", parse("+12015550123", "us")},
      {"+442079460000 / US", " cc 44 nn 2079460000", parse("+442079460000", "US")},
      {"+4402079460000 / US", " cc 44 nn 2079460000", parse("+4402079460000", "US")},
      {"02079460000 / GB", " cc 44 nn 2079460000", parse("02079460000", "GB")},
      {"0123 / GB", " cc 44 nn 123 ilz", parse("0123", "GB")},
      {"012345678901 / GB", " cc 44 nn 12345678901", parse("012345678901", "GB")},
      {"12345678901234567 / GB", " cc 44 nn 12345678901234567", parse("12345678901234567", "GB")},
      {"123456789012345678 / GB", std::string(ErrNumTooLong->text()) + "; cc 44",
       parse("123456789012345678", "GB")},
      {"+011442079460000 / US", " cc 44 nn 2079460000", parse("+011442079460000", "US")},
      {"+441 / US", std::string(ErrTooShortNSN->text()) + "; cc 44", parse("+441", "US")},
      {"+3900 / US", " cc 39 nn 0 ilz", parse("+3900", "US")},
      {"+39000 / US", " cc 39 nn 0 ilz zeros 2", parse("+39000", "US")},
      {"+390012345 / US", " cc 39 nn 12345 ilz zeros 2", parse("+390012345", "US")},
      {"+390612345678 / US", " cc 39 nn 612345678 ilz", parse("+390612345678", "US")},
      {"+80012345678 / 001", " cc 800 nn 12345678", parse("+80012345678", "001")},
      {"460 1234 / AG (seven-digit local)", " cc 1 nn 2684601234", parse("460 1234", "AG")},
      {"349 1234 / MS (seven-digit local)", " cc 1 nn 6643491234", parse("349 1234", "MS")},
      {"664 1234 / MS (exchange 664, like the area code)", " cc 1 nn 6646641234",
       parse("664 1234", "MS")},
      {"412 3456 / BB (seven-digit local)", " cc 1 nn 2464123456", parse("412 3456", "BB")},
      {"420 1234 / DM (seven-digit local)", " cc 1 nn 7674201234", parse("420 1234", "DM")},
      {"1 415 555 0123 / DM", " cc 1 nn 4155550123", parse("1 415 555 0123", "DM")},
      {"415 555 0123 / DM", " cc 1 nn 4155550123", parse("415 555 0123", "DM")},
      {"(246) 412-3456 / DM", " cc 1 nn 2464123456", parse("(246) 412-3456", "DM")},
      {"(767) 420-1234 / BB", " cc 1 nn 7674201234", parse("(767) 420-1234", "BB")},
      {"03329 15 41-2345 / AR", " cc 54 nn 93329412345", parse("03329 15 41-2345", "AR")},
  });
}

TEST(EmbeddedPlan, ClassPatternMatching) {
  const PhoneNumberDesc& us = entry("US").general_desc();
  const PhoneNumberDesc& e800 = nonGeo(800).general_desc();
  const PhoneNumberDesc& me = entry("ME").general_desc();
  const PhoneNumberDesc& eg = entry("EG").general_desc();
  const PhoneNumberDesc& gbTollFree = entry("GB").toll_free();
  check({
      {"US general '2015550123': possible, matching", "true true",
       possibleFor(us, "2015550123") + " " + matching(us, "2015550123")},
      {"US general '5550123': possible, matching", "true false",
       possibleFor(us, "5550123") + " " + matching(us, "5550123")},
      {"US general '1015550123': possible, matching", "true false",
       possibleFor(us, "1015550123") + " " + matching(us, "1015550123")},
      {"US general '20155501234': possible, matching", "false false",
       possibleFor(us, "20155501234") + " " + matching(us, "20155501234")},
      {"800 general '12345678' '123456789' '1234567'", "true false false",
       matching(e800, "12345678") + " " + matching(e800, "123456789") + " " + matching(e800, "1234567")},
      {"ME general '212345678'", "false", matching(me, "212345678")},
      {"ME general '21234567'", "true", matching(me, "21234567")},
      {"EG general '312345678' '31234567' '12345'", "false true false",
       matching(eg, "312345678") + " " + matching(eg, "31234567") + " " + matching(eg, "12345")},
      {"GB toll free '8001111123'", "true", matching(gbTollFree, "8001111123")},
      {"US shared cost '8001234567'", "false", matching(entry("US").shared_cost(), "8001234567")},
      {"patterns of US and ME general, GB toll free",
       "[2-9]\\d{9}/\\d{7,10} [2-9]\\d{7,8}/\\d{6,8} 80(?:0(?:1111|\\d{6,7})|8\\d{7})/\\d{7,10}",
       us.national_number_pattern() + "/" + us.possible_number_pattern() + " " +
           me.national_number_pattern() + "/" + me.possible_number_pattern() + " " +
           gbTollFree.national_number_pattern() + "/" + gbTollFree.possible_number_pattern()},
  });
}

TEST(EmbeddedPlan, NumberType) {
  const PhoneMetadata& ch = entry("CH");
  const PhoneMetadata& dk = entry("DK");
  const PhoneMetadata& wf = entry("WF");
  const PhoneMetadata& eg = entry("EG");
  check({
      {"CH 212345678", "FIXED_LINE", type(ch, "212345678")},
      {"CH 781234567", "MOBILE", type(ch, "781234567")},
      {"CH 800123456", "TOLL_FREE", type(ch, "800123456")},
      {"CH 900123456", "PREMIUM_RATE", type(ch, "900123456")},
      {"CH 840123456", "SHARED_COST", type(ch, "840123456")},
      {"CH 878123456", "PERSONAL_NUMBER", type(ch, "878123456")},
      {"CH 740123456", "PAGER", type(ch, "740123456")},
      {"CH 581234567", "UAN", type(ch, "581234567")},
      {"CH 860123456789", "VOICEMAIL", type(ch, "860123456789")},
      {"CH 301234567", "UNKNOWN", type(ch, "301234567")},
      {"CH 8601234567", "UNKNOWN", type(ch, "8601234567")},
      {"DK 32123456, 20123456", "FIXED_LINE_OR_MOBILE FIXED_LINE_OR_MOBILE",
       type(dk, "32123456") + " " + type(dk, "20123456")},
      {"DK 80123456 90123456 85123456 1234567", "TOLL_FREE PREMIUM_RATE UNKNOWN UNKNOWN",
       type(dk, "80123456") + " " + type(dk, "90123456") + " " + type(dk, "85123456") + " " +
           type(dk, "1234567")},
      {"DK same mobile and fixed-line pattern", "true", yes(dk.same_mobile_and_fixed_line_pattern())},
      {"EG 1512345678 15123456 151234567 554123456 (015 mobile only; its landlines now 0554)",
       "MOBILE UNKNOWN UNKNOWN FIXED_LINE",
       type(eg, "1512345678") + " " + type(eg, "15123456") + " " + type(eg, "151234567") + " " +
           type(eg, "554123456")},
      {"CL 809123456 6001234567 800123456", "SHARED_COST SHARED_COST TOLL_FREE",
       type(entry("CL"), "809123456") + " " + type(entry("CL"), "6001234567") + " " +
           type(entry("CL"), "800123456")},
      {"CL 600123456 (600 has ten digits)", "UNKNOWN", type(entry("CL"), "600123456")},
      {"BZ 8021234 8221234 8121234 8321234 8421234 (Cayo: prepaid, line, mobile, reserved)",
       "FIXED_LINE FIXED_LINE MOBILE UNKNOWN UNKNOWN",
       type(entry("BZ"), "8021234") + " " + type(entry("BZ"), "8221234") + " " +
           type(entry("BZ"), "8121234") + " " + type(entry("BZ"), "8321234") + " " +
           type(entry("BZ"), "8421234")},
      {"PF 49123456 40412345 87123456", "VOIP FIXED_LINE MOBILE",
       type(entry("PF"), "49123456") + " " + type(entry("PF"), "40412345") + " " +
           type(entry("PF"), "87123456")},
      {"WF 501234 401234 601234", "FIXED_LINE_OR_MOBILE VOICEMAIL UNKNOWN",
       type(wf, "501234") + " " + type(wf, "401234") + " " + type(wf, "601234")},
      {"MS 6643491234 6643111234 (3xx in both classes; 311 is a service code)",
       "FIXED_LINE_OR_MOBILE UNKNOWN",
       type(entry("MS"), "6643491234") + " " + type(entry("MS"), "6643111234")},
      {"MS 6642361234 6646641234 6642111234 6646111234 (236 and 664 in use; x11 service codes)",
       "FIXED_LINE_OR_MOBILE FIXED_LINE_OR_MOBILE UNKNOWN UNKNOWN",
       type(entry("MS"), "6642361234") + " " + type(entry("MS"), "6646641234") + " " +
           type(entry("MS"), "6642111234") + " " + type(entry("MS"), "6646111234")},
      {"800 12345678 1234567", "TOLL_FREE UNKNOWN",
       type(nonGeo(800), "12345678") + " " + type(nonGeo(800), "1234567")},
      {"878 101234567890 111234567890", "VOIP UNKNOWN",
       type(nonGeo(878), "101234567890") + " " + type(nonGeo(878), "111234567890")},
      {"entries with the same mobile and fixed-line pattern",
       "CA CL DK GU MP MX PR US VI 001/800 001/808 001/878 001/883 001/888 001/979",
       [] {
         std::string out;
         auto [collection, err] = MetadataCollection();
         if (collection == nullptr) return std::string("no collection");
         for (const PhoneMetadata& m : collection->metadata()) {
           if (!m.same_mobile_and_fixed_line_pattern()) continue;
           std::string id = m.id() == "001" ? "001/" + std::to_string(m.country_code()) : m.id();
           out += (out.empty() ? "" : " ") + id;
         }
         return out;
       }(),
       "CA CL DK GU MP PR US VI 001/800 001/808 001/878 001/883 001/888 001/979",
       kMexico2019 + "; since then fixed and mobile numbers share one pattern"},
  });
}

TEST(EmbeddedPlan, RegionOfNumber) {
  check({
      {"1, 2015550123", "'US'", region(number(1, 2015550123))},
      {"1, 2684601234", "'AG'", region(number(1, 2684601234))},
      {"1, 2685550123", "'AG'", region(number(1, 2685550123))},
      {"1, 8092345678", "'DO'", region(number(1, 8092345678))},
      {"1, 2042345678", "'CA'", region(number(1, 2042345678))},
      {"1, 1939123456", "''", region(number(1, 1939123456))},
      {"262, 262161234", "'RE'", region(number(262, 262161234))},
      {"262, 269601234", "'YT'", region(number(262, 269601234))},
      {"262, 801234567", "'RE'", region(number(262, 801234567))},
      {"262, 123456789", "''", region(number(262, 123456789))},
      {"212, 650123456", "'MA'", region(number(212, 650123456))},
      {"212, 528812345", "'EH'", region(number(212, 528812345))},
      {"7, 9123456789", "'RU'", region(number(7, 9123456789))},
      {"7, 7710009998", "'KZ'", region(number(7, 7710009998))},
      {"44, 1481256789", "'GG'", region(number(44, 1481256789))},
      {"39, 0669812345", "'IT'", region(number(39, 669812345, true))},
      {"49, 1", "'DE'", region(number(49, 1))},
      {"800, 12345678", "'001'", region(number(800, 12345678))},
      {"0, 999, absent", "'' '' ''",
       region(number(0, 1)) + " " + region(number(999, 1)) + " " + region(PhoneNumber())},
      {"leading digits of the shared calling codes' regions",
       "AG 268 AI 264 AS 684 BB 246 BM 441 BS 242 DM 767 DO 8[024]9 EH 528[89] GD 473 GU 671 "
       "JM 658|876 KN 869 KY 345 LC 758 MP 670 MS 664 PR 787|939 RE 262|69|8 SX 721 TC 649 TT 868 "
       "VC 784 VG 284 VI 340 YT 269|63",
       [] {
         std::string out;
         auto [collection, err] = MetadataCollection();
         if (collection == nullptr) return std::string("no collection");
         for (const PhoneMetadata& m : collection->metadata()) {
           if (m.leading_digits().empty()) continue;
           out += (out.empty() ? "" : " ") + m.id() + " " + m.leading_digits();
         }
         return out;
       }(),
       "JM 876",
       "Jamaica's Office of Utilities Regulation added the 658 overlay to 876, with ten-digit "
       "local dialling from 31 May 2018"},
  });
}

TEST(EmbeddedPlan, Validity) {
  check({
      {"1, 2015550123", "'US' valid", validity(number(1, 2015550123))},
      {"1, 5062345678", "'CA' valid", validity(number(1, 5062345678))},
      {"1, 5062345678 for US, CA", "false true",
       yes(IsValidNumberForRegion(number(1, 5062345678), "US")) + " " +
           yes(IsValidNumberForRegion(number(1, 5062345678), "CA"))},
      {"1, 2015550123 for CA", "false", yes(IsValidNumberForRegion(number(1, 2015550123), "CA"))},
      {"1, 2684601234", "'AG' valid", validity(number(1, 2684601234))},
      {"1, 2684991234", "'AG' invalid", validity(number(1, 2684991234))},
      {"1, 6643491234", "'MS' valid", validity(number(1, 6643491234))},
      {"1, 6642361234", "'MS' valid", validity(number(1, 6642361234))},
      {"1, 5550123", "'' invalid", validity(number(1, 5550123))},
      {"800, 12345678", "'001' valid", validity(number(800, 12345678))},
      {"800, 1234567", "'001' invalid", validity(number(800, 1234567))},
      {"39, 0212345678", "'IT' valid", validity(number(39, 212345678, true))},
      {"39, 212345678", "'' invalid", validity(number(39, 212345678))},
      {"0 and 999", "'' invalid '' invalid",
       validity(number(0, 2015550123)) + " " + validity(number(999, 2015550123))},
      {"44, 2015550123 for US; 1, 2015550123 for 001 us ZZ ''", "false false false false false",
       yes(IsValidNumberForRegion(number(44, 2015550123), "US")) + " " +
           yes(IsValidNumberForRegion(number(1, 2015550123), "001")) + " " +
           yes(IsValidNumberForRegion(number(1, 2015550123), "us")) + " " +
           yes(IsValidNumberForRegion(number(1, 2015550123), "ZZ")) + " " +
           yes(IsValidNumberForRegion(number(1, 2015550123), ""))},
  });
}

TEST(EmbeddedPlan, RuleChoiceAndFormatting) {
  const PhoneMetadata& us = entry("US");
  const PhoneMetadata& gb = entry("GB");
  check({
      {"1, 2015550123", "+12015550123 | +1 201-555-0123 | (201) 555-0123 | tel:+1-201-555-0123",
       styles(number(1, 2015550123))},
      {"1, 2015550123 ext 4567",
       "+12015550123 | +1 201-555-0123 ext. 4567 | (201) 555-0123 ext. 4567 | "
       "tel:+1-201-555-0123;ext=4567",
       styles(testing::numberOf(1, 2015550123, "4567"))},
      {"1, 5550123", "+15550123 | +1 5550123 | 555-0123 | tel:+1-5550123", styles(number(1, 5550123))},
      {"1, 2425550123", "+12425550123 | +1 242-555-0123 | (242) 555-0123 | tel:+1-242-555-0123",
       styles(number(1, 2425550123))},
      {"44, 2079460018", "+442079460018 | +44 20 7946 0018 | 020 7946 0018 | tel:+44-20-7946-0018",
       styles(number(44, 2079460018))},
      {"44, 2079460018 ext 123",
       "+442079460018 | +44 20 7946 0018 ext. 123 | 020 7946 0018 ext. 123 | "
       "tel:+44-20-7946-0018;ext=123",
       styles(testing::numberOf(44, 2079460018, "123"))},
      {"44, 7700900123", "+447700900123 | +44 7700 900123 | 07700 900123 | tel:+44-7700-900123",
       styles(number(44, 7700900123))},
      {"800, 12345678", "+80012345678 | +800 1234 5678 | 1234 5678 | tel:+800-1234-5678",
       styles(number(800, 12345678))},
      {"999, 5550123 ext 12", "+9995550123 | 5550123 | 5550123 | 5550123",
       styles(testing::numberOf(999, 5550123, "12"))},
      {"1, 0", "+10 | +1 0 | 0 | tel:+1-0", styles(number(1, 0))},
      {"US 2015550123 NATIONAL, INTERNATIONAL, RFC3966", "(201) 555-0123 201-555-0123 201-555-0123",
       formatNsn("2015550123", &us, NATIONAL) + " " + formatNsn("2015550123", &us, INTERNATIONAL) +
           " " + formatNsn("2015550123", &us, RFC3966)},
      {"US 5550123 NATIONAL, INTERNATIONAL", "555-0123 5550123",
       formatNsn("5550123", &us, NATIONAL) + " " + formatNsn("5550123", &us, INTERNATIONAL)},
      {"GB 2079460018 NATIONAL, INTERNATIONAL, RFC3966", "020 7946 0018 20 7946 0018 20-7946-0018",
       formatNsn("2079460018", &gb, NATIONAL) + " " + formatNsn("2079460018", &gb, INTERNATIONAL) +
           " " + formatNsn("2079460018", &gb, RFC3966)},
      {"GB 20794600181 NATIONAL", "20794600181", formatNsn("20794600181", &gb, NATIONAL)},
      {"GB 7623456789, 7624567890 NATIONAL", "076 2345 6789 07624 567890",
       formatNsn("7623456789", &gb, NATIONAL) + " " + formatNsn("7624567890", &gb, NATIONAL)},
      {"AR 91155550123 NATIONAL (rule template after the mobile 9)", "011 15-5555-0123",
       formatNsn("91155550123", &entry("AR"), NATIONAL), "09 15-5555-0123",
       "Argentina's national numbering plan (Plan Fundamental de Numeracion Nacional, 1997, in "
       "force since January 1999, kept by ENACOM) dials a mobile within the country as 0, the "
       "area code, 15 and the local number, so the rule writes the trunk 0 before the area code"},
      {"56, 809123456", "+56809123456 | +56 809 123 456 | 809 123 456 | tel:+56-809-123-456",
       styles(number(56, 809123456))},
      {"49, 15771234567 (prefix 01577 as dialled)",
       "+4915771234567 | +49 1577 1234567 | 01577 1234567 | tel:+49-1577-1234567",
       styles(number(49, 15771234567))},
      {"508, 411234 (no trunk prefix on the islands)",
       "+508411234 | +508 41 12 34 | 41 12 34 | tel:+508-41-12-34", styles(number(508, 411234))},
      {"AR +54 9 3329 41-2345 NATIONAL", "03329 15-41-2345", parsedNational("+5493329412345", "AR")},
      {"MX mobile +52 1 55 5555 0123 NATIONAL", "55 5555 0123",
       parsedNational("+5215555550123", "MX"), "044 1 5555 0123", kMexico2019},
      {"US rules: national, international", "2 1",
       std::to_string(us.number_format_size()) + " " + std::to_string(us.intl_number_format_size())},
      {"GB rules: international ones, first two national, national-prefix rule of each",
       "0 (7\\d{3})(\\d{6}) (\\d{2})(\\d{4})(\\d{4}) 0$1",
       [&gb] {
         std::string out = std::to_string(gb.intl_number_format_size());
         if (gb.number_format_size() >= 2) {
           out += " " + gb.number_format(0).pattern() + " " + gb.number_format(1).pattern();
         }
         std::set<std::string> rules;
         for (const NumberFormat& f : gb.number_format()) rules.insert(f.national_prefix_formatting_rule());
         for (const std::string& r : rules) out += " " + r;
         return out;
       }()},
      {"GB sixth rule: pattern, leading digits", "(800)(\\d{4}) 800 8001 80011 800111 8001111",
       [&gb] {
         if (gb.number_format_size() < 6) return std::string("none");
         const NumberFormat& f = gb.number_format(5);
         std::string out = f.pattern();
         for (const std::string& d : f.leading_digits_pattern()) out += " " + d;
         return out;
       }()},
  });
}

TEST(EmbeddedPlan, EntriesWithoutRules) {
  check({
      {"rule-less main regions of 247 290 500 683 686 688 690", "AC 0 SH 0 FK 0 NU 0 KI 0 TV 0 TK 0",
       [] {
         std::string out;
         for (int64_t c : {247, 290, 500, 683, 686, 688, 690}) {
           std::string r = GetRegionCodeForCountryCode(c);
           const PhoneMetadata& m = entry(r);
           out += (out.empty() ? "" : " ") + r + " " +
                  std::to_string(m.number_format_size() + m.intl_number_format_size());
         }
         return out;
       }()},
      {"686 number in every style", "+68612345 | +686 12345 | 12345 | tel:+686-12345",
       styles(number(686, 12345))},
      {"entries without national rules",
       "AC AG AI AS AX BB BL BM BQ BS CA CC CX DM DO EH FK GD GG GU IM JE JM KI KN KY KZ LC MF MP "
       "MS NU PR SH SJ SX TA TC TK TT TV VA VC VG VI YT",
       [] {
         std::string out;
         auto [collection, err] = MetadataCollection();
         if (collection == nullptr) return std::string("no collection");
         for (const PhoneMetadata& m : collection->metadata()) {
           if (m.number_format_size() > 0) continue;
           out += (out.empty() ? "" : " ") + m.id();
         }
         return out;
       }()},
  });
}

TEST(EmbeddedPlan, TellingEntries) {
  const PhoneMetadata& ta = entry("TA");
  const PhoneMetadata& sm = entry("SM");
  const PhoneMetadata& ag = entry("AG");
  check({
      {"TA: calling code, IDD, general, fixed line, rules",
       "290 00 8\\d{3}/\\d{4} 8\\d{3}/\\d{4} 0",
       std::to_string(ta.country_code()) + " " + ta.international_prefix() + " " +
           ta.general_desc().national_number_pattern() + "/" +
           ta.general_desc().possible_number_pattern() + " " +
           ta.fixed_line().national_number_pattern() + "/" + ta.fixed_line().possible_number_pattern() +
           " " + std::to_string(ta.number_format_size())},
      {"800: rule, IDD", "(\\d{4})(\\d{4}) $1 $2 ''",
       (nonGeo(800).number_format_size() > 0
            ? nonGeo(800).number_format(0).pattern() + " " + nonGeo(800).number_format(0).format()
            : std::string("none")) +
           " '" + nonGeo(800).international_prefix() + "'"},
      {"AG: IDD, prefix for parsing, rule, leading digits, general",
       "011 1|([2-9]\\d{6})$ 268$1 268 [2589]\\d{9}/\\d{7,10}",
       ag.international_prefix() + " " + ag.national_prefix_for_parsing() + " " +
           ag.national_prefix_transform_rule() + " " + ag.leading_digits() + " " +
           ag.general_desc().national_number_pattern() + "/" +
           ag.general_desc().possible_number_pattern(),
       "011 1  268 [2589]\\d{9}/\\d{7,10}",
       "local calls in Antigua and Barbuda are dialled with seven digits (encyclopedic page on "
       "area code 268), read with the area code as on the other islands"},
      {"SM: national prefix, prefix for parsing, rule, general", "'' ([89]\\d{5}) 0549$1 [05-7]\\d{7,9}/\\d{6,10}",
       "'" + sm.national_prefix() + "' " + sm.national_prefix_for_parsing() + " " +
           sm.national_prefix_transform_rule() + " " + sm.general_desc().national_number_pattern() +
           "/" + sm.general_desc().possible_number_pattern()},
      {"TA: the other classes", "NA/NA NA/NA NA/NA NA/NA NA/NA NA/NA NA/NA NA/NA NA/NA NA/NA",
       patterns(ta.mobile()) + " " + patterns(ta.toll_free()) + " " + patterns(ta.premium_rate()) + " " +
           patterns(ta.shared_cost()) + " " + patterns(ta.personal_number()) + " " +
           patterns(ta.voip()) + " " + patterns(ta.pager()) + " " + patterns(ta.uan()) + " " +
           patterns(ta.voicemail()) + " " + patterns(ta.no_international_dialling())},
      {"AG: fixed line, mobile",
       "268(?:4(?:6[0-38]|84)|56[0-2])\\d{4}/\\d{7,10} "
       "268(?:464|7(?:1[3-9]|2\\d|3[246]|64|7[0-689]|8[02-68]))\\d{4}/\\d{7,10}",
       patterns(ag.fixed_line()) + " " + patterns(ag.mobile())},
      {"AG: toll free, premium rate, personal, voip, pager",
       "8(?:00|33|44|55|66|77|88)[2-9]\\d{6}/\\d{10} 900[2-9]\\d{6}/\\d{10} "
       "5(?:(?:00|22|33|44|66|77|88)[2-9]|21[23])\\d{6}/\\d{10} 26848[01]\\d{4}/\\d{7,10} "
       "26840[69]\\d{4}/\\d{7,10}",
       patterns(ag.toll_free()) + " " + patterns(ag.premium_rate()) + " " +
           patterns(ag.personal_number()) + " " + patterns(ag.voip()) + " " + patterns(ag.pager())},
      {"AG: shared cost, uan, voicemail", "NA/NA NA/NA NA/NA",
       patterns(ag.shared_cost()) + " " + patterns(ag.uan()) + " " + patterns(ag.voicemail())},
      {"SM: fixed line, mobile, premium rate, voip",
       "0549(?:8[0157-9]|9\\d)\\d{4}/\\d{6,10} 6[16]\\d{6}/\\d{8} 7[178]\\d{6}/\\d{8} "
       "5[158]\\d{6}/\\d{8}",
       patterns(sm.fixed_line()) + " " + patterns(sm.mobile()) + " " + patterns(sm.premium_rate()) +
           " " + patterns(sm.voip())},
      {"US: national prefix, flags (same pattern, main, portable)", "1 1 true true true",
       entry("US").national_prefix() + " " + entry("US").national_prefix_for_parsing() + " " +
           yes(entry("US").same_mobile_and_fixed_line_pattern()) + " " +
           yes(entry("US").main_country_for_code()) + " " +
           yes(entry("US").mobile_number_portable_region())},
      {"US: toll free, premium rate, personal, shared cost",
       "8(?:00|33|44|55|66|77|88)[2-9]\\d{6}/\\d{10} 900[2-9]\\d{6}/\\d{10} "
       "5(?:(?:00|22|33|44|66|77|88)[2-9]|21[23])\\d{6}/\\d{10} NA/NA",
       patterns(entry("US").toll_free()) + " " + patterns(entry("US").premium_rate()) + " " +
           patterns(entry("US").personal_number()) + " " + patterns(entry("US").shared_cost())},
      {"GB: personal, voip, uan, voicemail", "70\\d{8}/\\d{10} 56\\d{8}/\\d{10} "
       "(?:3[0347]|55)\\d{8}/\\d{10} NA/NA",
       patterns(entry("GB").personal_number()) + " " + patterns(entry("GB").voip()) + " " +
           patterns(entry("GB").uan()) + " " + patterns(entry("GB").voicemail())},
      {"SM rules national, international", "3 3",
       std::to_string(sm.number_format_size()) + " " + std::to_string(sm.intl_number_format_size())},
  });
}

}  // namespace
}  // namespace i18n::telvora
