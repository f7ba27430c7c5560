// Every example number of the embedded data, formatted NATIONAL and INTERNATIONAL and parsed
// back with its own region as the default region, gives the same number, valid, of the class
// it stands for and of its own region. Classes without numbers ("NA") are skipped, so the
// test covers each entry as soon as its data is filled in. Where a calling code has several
// regions, the national form of a region's number reads the same from each of the others.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "telvora/countrycode_to_region.h"
#include "telvora/lookup.h"
#include "telvora/metadata_store.h"
#include "telvora/number_type.h"
#include "telvora/parse.h"
#include "telvora/telvora.h"

namespace i18n::telvora {
namespace {

class StartupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { buildTablesAndPatterns(); }
};
const auto* const startupEnvironment = ::testing::AddGlobalTestEnvironment(new StartupEnvironment);

struct Example {
  const PhoneMetadata* metadata;
  std::string region;  // "001" for a non-geographic entity
  const char* className;
  PhoneNumberType type;
  std::string number;
};

void collect(const PhoneMetadata& metadata, const std::string& region, std::vector<Example>* out) {
  const struct {
    const char* name;
    bool (PhoneMetadata::*has)() const;
    const PhoneNumberDesc& (PhoneMetadata::*get)() const;
    PhoneNumberType type;
  } classes[] = {
      {"fixed_line", &PhoneMetadata::has_fixed_line, &PhoneMetadata::fixed_line, FIXED_LINE},
      {"mobile", &PhoneMetadata::has_mobile, &PhoneMetadata::mobile, MOBILE},
      {"toll_free", &PhoneMetadata::has_toll_free, &PhoneMetadata::toll_free, TOLL_FREE},
      {"premium_rate", &PhoneMetadata::has_premium_rate, &PhoneMetadata::premium_rate,
       PREMIUM_RATE},
      {"shared_cost", &PhoneMetadata::has_shared_cost, &PhoneMetadata::shared_cost, SHARED_COST},
      {"personal_number", &PhoneMetadata::has_personal_number, &PhoneMetadata::personal_number,
       PERSONAL_NUMBER},
      {"voip", &PhoneMetadata::has_voip, &PhoneMetadata::voip, VOIP},
      {"pager", &PhoneMetadata::has_pager, &PhoneMetadata::pager, PAGER},
      {"uan", &PhoneMetadata::has_uan, &PhoneMetadata::uan, UAN},
      {"voicemail", &PhoneMetadata::has_voicemail, &PhoneMetadata::voicemail, VOICEMAIL},
  };
  for (const auto& c : classes) {
    if (!(metadata.*c.has)()) continue;
    const PhoneNumberDesc& desc = (metadata.*c.get)();
    if (desc.national_number_pattern() == "NA" || desc.example_number().empty()) continue;
    out->push_back({&metadata, region, c.name, c.type, desc.example_number()});
  }
}

std::vector<Example> allExamples() {
  std::vector<Example> examples;
  for (const auto& [region, metadata] : *regionToMetadataMap) {
    if (metadata != nullptr) collect(*metadata, region, &examples);
  }
  for (const auto& [code, metadata] : *countryCodeToNonGeographicalMetadataMap) {
    if (metadata != nullptr) collect(*metadata, "001", &examples);
  }
  return examples;
}

// The number the example stands for, built without the parser.
PhoneNumber exampleNumber(const Example& e) {
  PhoneNumber number;
  number.set_country_code(e.metadata->country_code());
  setItalianLeadingZerosForPhoneNumber(e.number, &number);
  uint64_t value = 0;
  std::from_chars(e.number.data(), e.number.data() + e.number.size(), value);
  number.set_national_number(value);
  return number;
}

bool typeFits(const Example& e, PhoneNumberType type) {
  if (type == e.type) return true;
  // A fixed-line or mobile example may fit both classes.
  return type == FIXED_LINE_OR_MOBILE && (e.type == FIXED_LINE || e.type == MOBILE);
}

// The region that a number belongs to is the first of its calling code's regions that fits;
// an example of a later region that an earlier one also covers goes to the earlier one.
bool regionFits(const Example& e, const PhoneNumber& parsed, const std::string& found) {
  if (found == e.region) return true;
  auto it = CountryCodeToRegion->find(parsed.country_code());
  if (it == CountryCodeToRegion->end()) return false;
  for (const std::string& region : it->second) {
    if (region == e.region) return false;  // found lies after the example's own region
    if (region == found) return IsValidNumberForRegion(parsed, found);
  }
  return false;
}

TEST(RoundTrip, EveryExampleNumber) {
  const std::vector<Example> examples = allExamples();
  // The embedded data always has filled-in entries (US among them).
  ASSERT_FALSE(examples.empty());
  int checked = 0;
  for (const Example& e : examples) {
    SCOPED_TRACE(e.region + " " + e.className + " " + e.number);
    bool digits = !e.number.empty();
    for (char c : e.number) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      ADD_FAILURE() << "example is not all ASCII digits";
      continue;
    }
    const PhoneNumber expected = exampleNumber(e);
    EXPECT_EQ(GetNationalSignificantNumber(expected), e.number);

    const PhoneNumberType type = getNumberTypeHelper(e.number, e.metadata);
    EXPECT_TRUE(typeFits(e, type)) << "classified as " << type;
    if (e.metadata->same_mobile_and_fixed_line_pattern() &&
        (e.type == FIXED_LINE || e.type == MOBILE)) {
      EXPECT_EQ(type, FIXED_LINE_OR_MOBILE);
    }

    std::vector<PhoneNumberFormat> styles = {INTERNATIONAL};
    // A non-geographic number cannot be dialled nationally: there is no region to dial from.
    if (e.region != "001") styles.push_back(NATIONAL);
    for (PhoneNumberFormat style : styles) {
      const std::string formatted = Format(expected, style);
      SCOPED_TRACE("formatted '" + formatted + "'");
      PhoneNumber parsed;
      if (const Error* err = Parse(formatted, e.region, &parsed); err != nullptr) {
        ADD_FAILURE() << "parse failed: " << err->text();
        continue;
      }
      EXPECT_EQ(parsed.country_code(), expected.country_code());
      EXPECT_EQ(parsed.national_number(), expected.national_number());
      EXPECT_EQ(GetNationalSignificantNumber(parsed), e.number);
      EXPECT_TRUE(IsPossibleNumber(parsed));
      EXPECT_TRUE(IsValidNumber(parsed));
      const std::string found = GetRegionCodeForNumber(parsed);
      EXPECT_TRUE(regionFits(e, parsed, found)) << "region " << found;
      ++checked;
    }
  }
  RecordProperty("examples", static_cast<int>(examples.size()));
  RecordProperty("round_trips", checked);
}

std::string describe(const PhoneNumber& n) {
  return "+" + std::to_string(n.country_code()) + " " + GetNationalSignificantNumber(n);
}

// A number dialled nationally is dialled the same way from anywhere under its calling code,
// so a sibling's rule for its own short local numbers must leave it alone: an island of
// calling code 1 puts its area code before seven digits, never before the first seven of
// another area's ten.
TEST(RoundTrip, NationalFormReadsAlikeFromEverySiblingRegion) {
  std::vector<std::string> faults;
  int checked = 0;
  for (const Example& e : allExamples()) {
    if (e.region == "001") continue;
    auto siblings = CountryCodeToRegion->find(e.metadata->country_code());
    if (siblings == CountryCodeToRegion->end() || siblings->second.size() < 2) continue;
    const PhoneNumber number = exampleNumber(e);
    if (!IsValidNumberForRegion(number, e.region)) continue;
    const std::string typed = Format(number, NATIONAL);
    const std::string what = e.region + " " + e.className + " typed '" + typed + "'";

    PhoneNumber own;
    if (const Error* err = Parse(typed, e.region, &own); err != nullptr) {
      faults.push_back(what + " with its own region: " + std::string(err->text()));
      continue;
    }
    const std::string want = describe(own);
    for (const std::string& sibling : siblings->second) {
      if (sibling == e.region) continue;
      ++checked;
      PhoneNumber parsed;
      const Error* err = Parse(typed, sibling, &parsed);
      const std::string got = err != nullptr ? std::string(err->text()) : describe(parsed);
      if (got != want) {
        faults.push_back(what + " with default " + sibling + ": got " + got + ", want " + want);
      }
    }
  }
  // Calling codes 1, 7 and 44 among others have several regions with examples.
  ASSERT_GT(checked, 0);
  std::string list;
  for (const std::string& f : faults) list += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << checked << " parses differ:" << list;
  RecordProperty("sibling_parses", checked);
}

}  // namespace
}  // namespace i18n::telvora
