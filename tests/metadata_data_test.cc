// The embedded numbering plan agrees with the calling-code table and keeps the conventions
// the engine relies on. Each test lists every violation it finds, naming the entry ("GB",
// or "001/800" for a non-geographic entity) and the field, so that one run shows all the
// faults of a data set.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "phonemetadata.pb.h"
#include "telvora/countrycode_to_region.h"
#include "telvora/metadata_store.h"
#include "telvora/format.h"
#include "telvora/startup.h"
#include "telvora/validate.h"

namespace i18n::telvora {
namespace {

using ::testing::IsEmpty;

struct NamedClass {
  const char* name;
  const PhoneNumberDesc& (PhoneMetadata::*get)() const;
  bool (PhoneMetadata::*has)() const;
};

const NamedClass kClasses[] = {
    {"general_desc", &PhoneMetadata::general_desc, &PhoneMetadata::has_general_desc},
    {"fixed_line", &PhoneMetadata::fixed_line, &PhoneMetadata::has_fixed_line},
    {"mobile", &PhoneMetadata::mobile, &PhoneMetadata::has_mobile},
    {"toll_free", &PhoneMetadata::toll_free, &PhoneMetadata::has_toll_free},
    {"premium_rate", &PhoneMetadata::premium_rate, &PhoneMetadata::has_premium_rate},
    {"shared_cost", &PhoneMetadata::shared_cost, &PhoneMetadata::has_shared_cost},
    {"personal_number", &PhoneMetadata::personal_number, &PhoneMetadata::has_personal_number},
    {"voip", &PhoneMetadata::voip, &PhoneMetadata::has_voip},
    {"pager", &PhoneMetadata::pager, &PhoneMetadata::has_pager},
    {"uan", &PhoneMetadata::uan, &PhoneMetadata::has_uan},
    {"voicemail", &PhoneMetadata::voicemail, &PhoneMetadata::has_voicemail},
    {"no_international_dialling", &PhoneMetadata::no_international_dialling,
     &PhoneMetadata::has_no_international_dialling},
};

const std::map<std::string, std::string> kLeadingDigitsRegions = {
    {"AG", "268"}, {"AI", "264"}, {"AS", "684"}, {"BB", "246"}, {"BM", "441"},
    {"BS", "242"}, {"DM", "767"}, {"DO", "8[024]9"}, {"GD", "473"}, {"GU", "671"},
    {"JM", "876"}, {"KN", "869"}, {"KY", "345"}, {"LC", "758"}, {"MP", "670"},
    {"MS", "664"}, {"PR", "787|939"}, {"SX", "721"}, {"TC", "649"}, {"TT", "868"},
    {"VC", "784"}, {"VG", "284"}, {"VI", "340"}, {"EH", "528[89]"}, {"RE", "262|69|8"},
    {"YT", "269|63"}};

std::string label(const PhoneMetadata& entry) {
  if (entry.id() == "001") return "001/" + std::to_string(entry.country_code());
  return entry.id();
}

std::unique_ptr<RE2> compile(const std::string& text) {
  return std::make_unique<RE2>(text, RE2::Quiet);
}
std::string whole(const std::string& text) { return "^(?:" + text + ")$"; }

bool fullMatch(const std::string& pattern, const std::string& text) {
  RE2 re(whole(pattern), RE2::Quiet);
  return re.ok() && RE2::FullMatch(text, re);
}

class MetadataDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buildTablesAndPatterns();
    collection_ = MetadataCollection().first;
  }
  static const PhoneMetadataCollection* collection_;
};
const PhoneMetadataCollection* MetadataDataTest::collection_ = nullptr;

// Every pattern text of an entry, by the field that holds it.
std::vector<std::pair<std::string, std::string>> patternsOf(const PhoneMetadata& entry) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const NamedClass& c : kClasses) {
    if (!(entry.*c.has)()) continue;
    const PhoneNumberDesc& desc = (entry.*c.get)();
    if (desc.has_national_number_pattern()) {
      out.emplace_back(std::string(c.name) + ".national_number_pattern",
                       desc.national_number_pattern());
    }
    if (desc.has_possible_number_pattern()) {
      out.emplace_back(std::string(c.name) + ".possible_number_pattern",
                       desc.possible_number_pattern());
    }
  }
  if (entry.has_international_prefix()) {
    out.emplace_back("international_prefix", entry.international_prefix());
  }
  if (entry.has_national_prefix_for_parsing()) {
    out.emplace_back("national_prefix_for_parsing", entry.national_prefix_for_parsing());
  }
  if (entry.has_leading_digits()) out.emplace_back("leading_digits", entry.leading_digits());
  auto addFormats = [&](const char* list,
                        const google::protobuf::RepeatedPtrField<NumberFormat>& formats) {
    for (int i = 0; i < formats.size(); ++i) {
      std::string at = std::string(list) + "[" + std::to_string(i) + "]";
      out.emplace_back(at + ".pattern", formats[i].pattern());
      for (int j = 0; j < formats[i].leading_digits_pattern_size(); ++j) {
        out.emplace_back(at + ".leading_digits_pattern[" + std::to_string(j) + "]",
                         formats[i].leading_digits_pattern(j));
      }
    }
  };
  addFormats("number_format", entry.number_format());
  addFormats("intl_number_format", entry.intl_number_format());
  return out;
}

TEST_F(MetadataDataTest, EntriesAgreeWithTheCallingCodeTable) {
  ASSERT_NE(collection_, nullptr);
  ASSERT_GT(collection_->metadata_size(), 0);
  std::vector<std::string> faults;

  std::map<std::string, int64_t> regionCode;  // region -> its table calling code
  std::set<int64_t> nonGeographic;
  for (const auto& [code, regions] : *CountryCodeToRegion) {
    for (const std::string& region : regions) {
      if (region == "001") {
        nonGeographic.insert(code);
      } else if (!regionCode.emplace(region, code).second) {
        faults.push_back("table: " + region + " stands in two lists");
      }
    }
  }

  std::map<std::string, int> seenRegions;
  std::map<int64_t, int> seenNonGeographic;
  std::set<int64_t> entryCodes;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    const std::string name = label(entry);
    if (!entry.has_country_code()) faults.push_back(name + ": no country_code");
    entryCodes.insert(entry.country_code());
    if (entry.id() == "001") {
      ++seenNonGeographic[entry.country_code()];
      if (!nonGeographic.count(entry.country_code())) {
        faults.push_back(name + ": country_code is not a non-geographic calling code");
      }
      continue;
    }
    ++seenRegions[entry.id()];
    auto it = regionCode.find(entry.id());
    if (it == regionCode.end()) {
      faults.push_back(name + ": id is not a region of the calling-code table");
    } else if (it->second != entry.country_code()) {
      faults.push_back(name + ": country_code " + std::to_string(entry.country_code()) +
                       ", the table lists it under " + std::to_string(it->second));
    }
  }
  for (const auto& [region, code] : regionCode) {
    int count = seenRegions.count(region) ? seenRegions[region] : 0;
    if (count != 1) {
      faults.push_back(region + ": " + std::to_string(count) + " entries, expected exactly 1");
    }
  }
  for (int64_t code : nonGeographic) {
    int count = seenNonGeographic.count(code) ? seenNonGeographic[code] : 0;
    if (count != 1) {
      faults.push_back("001/" + std::to_string(code) + ": " + std::to_string(count) +
                       " entries, expected exactly 1");
    }
  }
  std::set<int64_t> tableCodes;
  for (const auto& [code, regions] : *CountryCodeToRegion) tableCodes.insert(code);
  if (entryCodes != tableCodes) {
    faults.push_back("the entries' calling codes differ from the table's");
  }
  EXPECT_EQ(nonGeographic, (std::set<int64_t>{800, 808, 870, 878, 881, 882, 883, 888, 979}));
  EXPECT_THAT(faults, IsEmpty());
}

TEST_F(MetadataDataTest, EntriesStandInTheirFixedOrder) {
  std::vector<std::string> regions;
  std::vector<int> codes;
  bool nonGeographicSeen = false;
  std::vector<std::string> faults;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    if (entry.id() == "001") {
      nonGeographicSeen = true;
      codes.push_back(entry.country_code());
    } else {
      if (nonGeographicSeen) faults.push_back(label(entry) + ": after a non-geographic entry");
      regions.push_back(entry.id());
    }
  }
  EXPECT_TRUE(std::is_sorted(regions.begin(), regions.end()));
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  EXPECT_THAT(faults, IsEmpty());
}

TEST_F(MetadataDataTest, SharedCallingCodesMarkMainRegionAndLeadingDigits) {
  std::set<std::string> mainRegions;
  for (const auto& [code, regions] : *CountryCodeToRegion) {
    if (regions.size() > 1) mainRegions.insert(regions.front());
  }
  std::vector<std::string> faults;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    const std::string name = label(entry);
    bool main = mainRegions.count(entry.id()) != 0;
    if (entry.main_country_for_code() != main) {
      faults.push_back(name + ": main_country_for_code must be " + (main ? "true" : "absent"));
    }
    bool listed = kLeadingDigitsRegions.count(entry.id()) != 0;
    if (entry.has_leading_digits() != listed) {
      faults.push_back(name + ": leading_digits must be " + (listed ? "present" : "absent"));
    }
  }
  EXPECT_THAT(faults, IsEmpty());
}

TEST_F(MetadataDataTest, NumberClassesArePresentAndNAIsWhole) {
  std::vector<std::string> faults;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    const std::string name = label(entry);
    for (const NamedClass& c : kClasses) {
      const std::string field = name + ": " + c.name;
      if (!(entry.*c.has)()) {
        faults.push_back(field + " is missing");
        continue;
      }
      const PhoneNumberDesc& desc = (entry.*c.get)();
      if (!desc.has_national_number_pattern() || !desc.has_possible_number_pattern()) {
        faults.push_back(field + " lacks one of its two patterns");
        continue;
      }
      bool naNational = desc.national_number_pattern() == "NA";
      bool naPossible = desc.possible_number_pattern() == "NA";
      if (naNational != naPossible) faults.push_back(field + " has \"NA\" in one pattern only");
      if (naNational && std::string(c.name) == "general_desc") {
        faults.push_back(field + " is \"NA\"");
      }
      if (naNational) {
        for (const char* digits : {"", "0", "1", "12", "123456", "1234567890", "8001111"}) {
          if (fullMatch(desc.national_number_pattern(), digits)) {
            faults.push_back(field + " \"NA\" matches " + digits);
          }
        }
      }
      const std::string& possible = desc.possible_number_pattern();
      if (!naPossible && !RE2::FullMatch(possible, R"(\\d\{\d+(?:,\d+)?\})")) {
        faults.push_back(field + ".possible_number_pattern \"" + possible +
                         "\" is not \\d{n} or \\d{m,n}");
      }
    }
    for (const char* unused : {"emergency", "short_code", "standard_rate", "carrier_specific"}) {
      const auto* field = entry.GetDescriptor()->FindFieldByName(unused);
      if (entry.GetReflection()->HasField(entry, field)) {
        faults.push_back(name + ": " + unused + " must be absent");
      }
    }
    if (entry.id() == "001" && entry.has_international_prefix()) {
      faults.push_back(name + ": a non-geographic entity has no international_prefix");
    }
    if (entry.id() != "001" && entry.international_prefix().empty()) {
      faults.push_back(name + ": international_prefix is missing");
    } else if (entry.id() != "001" && fullMatch(entry.international_prefix(), "")) {
      // Such a prefix would stand before every number and turn national digits into a
      // calling code.
      faults.push_back(name + ": international_prefix matches the empty text");
    }
    if (entry.same_mobile_and_fixed_line_pattern() &&
        entry.fixed_line().national_number_pattern() !=
            entry.mobile().national_number_pattern()) {
      faults.push_back(name +
                       ": same_mobile_and_fixed_line_pattern is set but fixed_line and mobile "
                       "differ");
    }
  }
  EXPECT_THAT(faults, IsEmpty());
}

// The first character of a pattern text outside the syntax the data keeps to, or 0.
char outsideSubset(const std::string& field, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    // The engine anchors a prefix for parsing only at its start, so an alternative that must
    // take the whole number ends in "$"; nowhere else may a pattern hold one.
    if (ch == '$' && field == "national_prefix_for_parsing" &&
        (i + 1 == text.size() || text[i + 1] == '|' || text[i + 1] == ')')) {
      continue;
    }
    if (std::string("0123456789\\d[]-()?:|{},NA").find(ch) == std::string::npos) return ch;
  }
  return 0;
}

TEST(PatternSubset, EndAnchorOnlyClosesAnAlternativeOfAPrefixForParsing) {
  const struct {
    const char* field;
    const char* text;
    char outside;
  } cases[] = {
      {"national_prefix_for_parsing", "1|([2-9]\\d{6})$", 0},
      {"national_prefix_for_parsing", "(?:0|([2-9]\\d{6})$)", 0},
      {"national_prefix_for_parsing", "([2-9]\\d{6})$|1", 0},
      {"national_prefix_for_parsing", "1$\\d", '$'},
      {"national_prefix_for_parsing", "^1", '^'},
      {"general_desc.national_number_pattern", "[2-9]\\d{9}$", '$'},
      {"fixed_line.national_number_pattern", "2\\d{7}|NA", 0},
      {"fixed_line.national_number_pattern", "2\\d+", '+'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outsideSubset(c.field, c.text), c.outside) << c.field << " \"" << c.text << "\"";
  }
}

TEST_F(MetadataDataTest, EveryPatternCompilesRawAndAnchored) {
  std::vector<std::string> faults;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    for (const auto& [field, text] : patternsOf(entry)) {
      const std::string where = label(entry) + ": " + field + " \"" + text + "\"";
      if (text.empty()) faults.push_back(where + " is empty");
      auto raw = compile(text);
      if (!raw->ok()) faults.push_back(where + " does not compile: " + raw->error());
      auto anchored = compile(whole(text));
      if (!anchored->ok()) faults.push_back(where + " does not compile anchored");
      if (const char ch = outsideSubset(field, text); ch != 0) {
        faults.push_back(where + " holds '" + std::string(1, ch) + "', outside the pattern subset");
      }
    }
  }
  EXPECT_THAT(faults, IsEmpty());
}

// The references "$n" of a template, and whether one is directly followed by a word char.
std::vector<int> groupReferences(const std::string& text, bool* glued) {
  std::vector<int> refs;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '$' || !isdigit(static_cast<unsigned char>(text[i + 1]))) continue;
    refs.push_back(text[i + 1] - '0');
    if (i + 2 < text.size() &&
        (isalnum(static_cast<unsigned char>(text[i + 2])) || text[i + 2] == '_')) {
      *glued = true;
    }
  }
  return refs;
}

TEST_F(MetadataDataTest, TemplatesReferToGroupsOfTheirPattern) {
  std::vector<std::string> faults;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    const std::string name = label(entry);
    auto check = [&](const std::string& where, const std::string& templ, int groups) {
      bool glued = false;
      for (int ref : groupReferences(templ, &glued)) {
        if (ref < 1 || ref > groups) {
          faults.push_back(where + " \"" + templ + "\" refers to $" + std::to_string(ref) +
                           ", its pattern has " + std::to_string(groups) + " groups");
        }
      }
      if (glued) faults.push_back(where + " \"" + templ + "\": a reference is followed by a "
                                  "letter, digit or underscore");
    };
    auto checkFormats = [&](const char* list,
                            const google::protobuf::RepeatedPtrField<NumberFormat>& formats) {
      for (int i = 0; i < formats.size(); ++i) {
        const NumberFormat& f = formats[i];
        const std::string at = name + ": " + list + "[" + std::to_string(i) + "]";
        int groups = compile(f.pattern())->NumberOfCapturingGroups();
        check(at + ".format", f.format(), groups);
        if (f.has_national_prefix_formatting_rule()) {
          const std::string& rule = f.national_prefix_formatting_rule();
          check(at + ".national_prefix_formatting_rule", rule, groups);
          if (std::count(rule.begin(), rule.end(), '$') != 1 ||
              rule.find("$1") == std::string::npos) {
            faults.push_back(at + ".national_prefix_formatting_rule \"" + rule +
                             "\" must hold \"$1\" and no other placeholder");
          }
        }
        if (f.has_domestic_carrier_code_formatting_rule()) {
          const std::string& rule = f.domestic_carrier_code_formatting_rule();
          check(at + ".domestic_carrier_code_formatting_rule", rule, groups);
          if (rule.find("$CC") == std::string::npos || rule.find("$1") == std::string::npos) {
            faults.push_back(at + ".domestic_carrier_code_formatting_rule \"" + rule +
                             "\" must hold \"$CC\" and \"$1\"");
          }
        }
      }
    };
    checkFormats("number_format", entry.number_format());
    checkFormats("intl_number_format", entry.intl_number_format());
    if (entry.has_national_prefix_transform_rule()) {
      if (!entry.has_national_prefix_for_parsing()) {
        faults.push_back(name + ": national_prefix_transform_rule without "
                         "national_prefix_for_parsing");
      }
      check(name + ": national_prefix_transform_rule", entry.national_prefix_transform_rule(),
            compile(entry.national_prefix_for_parsing())->NumberOfCapturingGroups());
    }
  }
  EXPECT_THAT(faults, IsEmpty());
}

TEST_F(MetadataDataTest, ExampleNumbersBelongToTheirClass) {
  std::vector<std::string> faults;
  for (const PhoneMetadata& entry : collection_->metadata()) {
    const PhoneNumberDesc& general = entry.general_desc();
    for (const NamedClass& c : kClasses) {
      const PhoneNumberDesc& desc = (entry.*c.get)();
      const std::string field = label(entry) + ": " + c.name;
      bool na = desc.national_number_pattern() == "NA";
      if (std::string(c.name) == "general_desc") {
        if (desc.has_example_number()) faults.push_back(field + " has an example_number");
        continue;
      }
      if (na) {
        if (desc.has_example_number()) faults.push_back(field + " is \"NA\" with an example");
        continue;
      }
      if (!desc.has_example_number()) {
        faults.push_back(field + " has no example_number");
        continue;
      }
      const std::string& example = desc.example_number();
      const std::string where = field + ".example_number \"" + example + "\"";
      if (!fullMatch(desc.national_number_pattern(), example)) {
        faults.push_back(where + " does not match its national_number_pattern");
      }
      if (!fullMatch(desc.possible_number_pattern(), example)) {
        faults.push_back(where + " does not match its possible_number_pattern");
      }
      if (!fullMatch(general.national_number_pattern(), example) ||
          !fullMatch(general.possible_number_pattern(), example)) {
        faults.push_back(where + " does not match general_desc");
      }
    }
  }
  EXPECT_THAT(faults, IsEmpty());
}

// Where calling codes are shared, a main region's classes must leave the other regions' blocks
// to them: the main region is tried first, so a block it swallows never reaches its owner.
TEST_F(MetadataDataTest, SharedCallingCodesLeaveEachRegionItsBlocks) {
  struct Case {
    int32_t countryCode;
    uint64_t nationalNumber;
    bool leadingZero;
    const char* region;
  };
  const Case cases[] = {
      {47, 79021234, false, "SJ"},    // Svalbard's fixed lines
      {47, 47123456, false, "NO"},    // all of 40-49 is Norwegian mobile
      {47, 59123456, false, ""},      // M2M, in no class
      {358, 1825000, false, "AX"},    // area code 018
      {358, 4571234567, false, "FI"},
      {358, 912345678, false, "FI"},
      {39, 669812345, true, "IT"},    // 06 6980-6981 stays Italian
      {39, 669821234, true, "VA"},    // the rest of 06 698 is the Vatican's
      {39, 212345678, true, "IT"},
      {44, 1481256789, false, "GG"},
      {44, 7781123456, false, "GG"},
      {44, 1534456789, false, "JE"},
      {44, 7797123456, false, "JE"},
      {44, 1624756789, false, "IM"},
      {44, 7624123456, false, "IM"},
      {44, 2041234567, false, "GB"},  // London's 020 4
      {44, 7400123456, false, "GB"},
  };
  std::vector<std::string> faults;
  for (const Case& c : cases) {
    PhoneNumber number;
    number.set_country_code(c.countryCode);
    number.set_national_number(c.nationalNumber);
    if (c.leadingZero) number.set_italian_leading_zero(true);
    std::string region = GetRegionCodeForNumber(number);
    if (region != c.region) {
      faults.push_back("+" + std::to_string(c.countryCode) + " " +
                       (c.leadingZero ? "0" : "") + std::to_string(c.nationalNumber) + ": " +
                       (region.empty() ? "no region" : region) + ", not " +
                       (*c.region ? c.region : "no region"));
    }
  }
  EXPECT_THAT(faults, IsEmpty());
}

// Numbers of one calling code whose NATIONAL form is not the one given, each as
// "<number>: "<ours>", not "<given>"".
struct NationalForm {
  uint64_t nationalNumber;
  const char* national;
};

template <size_t N>
std::vector<std::string> nationalFormFaults(int32_t countryCode, const NationalForm (&cases)[N]) {
  std::vector<std::string> faults;
  for (const NationalForm& c : cases) {
    PhoneNumber number;
    number.set_country_code(countryCode);
    number.set_national_number(c.nationalNumber);
    std::string written = Format(number, NATIONAL);
    if (written != c.national) {
      faults.push_back(std::to_string(c.nationalNumber) + ": \"" + written + "\", not \"" +
                       c.national + "\"");
    }
  }
  return faults;
}

// Finland groups the digits after the area code by their count (12 345, 123 456, 123 4567,
// 1234 5678), and the Aland Islands, which have no rules of their own, are written by Finland's.
TEST_F(MetadataDataTest, FinnishNumbersAreGroupedByTheNationalStandard) {
  const NationalForm cases[] = {
      {1912345, "019 12 345"},         {6123456, "06 123 456"},
      {91234567, "09 123 4567"},       {912345678, "09 1234 5678"},
      {401234567, "040 123 4567"},     {4571234567, "0457 123 4567"},
      {8001234567, "0800 123 4567"},   {80002202, "0800 02202"},
      {295333200, "0295 333 200"},     {102345678, "010 234 5678"},
      {1825000, "018 25 000"},
  };
  EXPECT_THAT(nationalFormFaults(358, cases), IsEmpty());
}

// German mobile numbers are written with the prefix as dialled: 015 and two block digits before
// seven digits, 016x and 017x before seven or eight; pagers share 016x's grouping.
TEST_F(MetadataDataTest, GermanMobilePrefixesKeepTheirBlockDigits) {
  const NationalForm cases[] = {
      {15112345678, "01511 2345678"},  {15201234567, "01520 1234567"},
      {15751234567, "01575 1234567"},  {15901234567, "01590 1234567"},
      {1601234567, "0160 1234567"},    {16091234567, "0160 91234567"},
      {1621234567, "0162 1234567"},    {1711234567, "0171 1234567"},
      {17612345678, "0176 12345678"},  {1791234567, "0179 1234567"},
      {1641234567, "0164 1234567"},
  };
  EXPECT_THAT(nationalFormFaults(49, cases), IsEmpty());
}

// Japan writes the area code, the exchange and the line apart, and the area code's length
// depends on the first digits: where a three-digit code shares its first digits with four-digit
// ones (022 and 0223, 025 and 0255, 079 and 0795 ...), each keeps its own length.
TEST_F(MetadataDataTest, JapaneseAreaCodesSharingLeadingDigitsKeepTheirLength) {
  const NationalForm cases[] = {
      {222123456, "022-212-3456"},  {223451234, "022-345-1234"},  {223212345, "0223-21-2345"},
      {224123456, "0224-12-3456"},  {255212345, "025-521-2345"},  {255712345, "0255-71-2345"},
      {257512345, "025-751-2345"},  {257212345, "0257-21-2345"},  {293123456, "0293-12-3456"},
      {470212345, "0470-21-2345"},  {470912345, "04-7091-2345"},  {552123456, "055-212-3456"},
      {557123456, "0557-12-3456"},  {762123456, "076-212-3456"},  {766123456, "0766-12-3456"},
      {775123456, "077-512-3456"},  {778123456, "0778-12-3456"},  {790123456, "0790-12-3456"},
      {795123456, "0795-12-3456"},  {795512345, "079-551-2345"},  {824212345, "082-421-2345"},
      {824612345, "0824-61-2345"},  {920123456, "0920-12-3456"},  {921234567, "092-123-4567"},
      {335812345, "03-3581-2345"},
  };
  EXPECT_THAT(nationalFormFaults(81, cases), IsEmpty());
}

}  // namespace
}  // namespace i18n::telvora
