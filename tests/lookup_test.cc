#include "telvora/lookup.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace i18n::telvora {
namespace {

using testing::metadataFromText;
using testing::ScopedMetadata;

class LookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildTablesAndPatterns(); }
  void SetUp() override {
    // Fixtures stand in for the embedded entries, so the lookups are tested on either.
    us_ = std::make_unique<ScopedMetadata>(metadataFromText(testing::kUsRules));
    gb_ = std::make_unique<ScopedMetadata>(metadataFromText(testing::kGbRules));
    e800_ = std::make_unique<ScopedMetadata>(metadataFromText(testing::kNonGeo800Rules));
  }
  void TearDown() override {
    e800_.reset();
    gb_.reset();
    us_.reset();
  }
  std::unique_ptr<ScopedMetadata> us_, gb_, e800_;
};

TEST_F(LookupTest, RegionCodesAreExactBytes) {
  EXPECT_TRUE(isValidRegionCode("US"));
  EXPECT_TRUE(isValidRegionCode("GB"));
  for (const char* code : {"us", "", "001", "ZZ", "001 ", " US", "US "}) {
    EXPECT_FALSE(isValidRegionCode(code)) << '"' << code << '"';
  }
  EXPECT_FALSE(isValidRegionCode(std::string_view("US\0", 3)));
}

TEST_F(LookupTest, CallingCodesOfTheTable) {
  for (int64_t code : {1, 44, 800, 979}) EXPECT_TRUE(hasValidCountryCallingCode(code)) << code;
  for (int64_t code : {int64_t{0}, int64_t{999}, int64_t{-1}, int64_t{1000}, (int64_t{1} << 32) | 1}) {
    EXPECT_FALSE(hasValidCountryCallingCode(code)) << code;
  }
}

TEST_F(LookupTest, MetadataByRegionOrCallingCode) {
  const PhoneMetadata* e800 = getMetadataForRegionOrCallingCode(800, "001");
  ASSERT_NE(e800, nullptr);
  EXPECT_EQ(e800->country_code(), 800);
  EXPECT_EQ(e800->id(), "001");
  for (int64_t code : {1, 44, 0, 999, -800}) {
    EXPECT_EQ(getMetadataForRegionOrCallingCode(code, "001"), nullptr) << code;
  }
  EXPECT_EQ(getMetadataForRegionOrCallingCode(800, "001 "), nullptr);

  const PhoneMetadata* us = getMetadataForRegionOrCallingCode(1, "US");
  ASSERT_NE(us, nullptr);
  EXPECT_EQ(us->id(), "US");
  EXPECT_EQ(us->international_prefix(), "011");
  // The calling code plays no part for a region.
  EXPECT_EQ(getMetadataForRegionOrCallingCode(44, "US"), us);
  for (const char* code : {"us", "", "ZZ"}) {
    EXPECT_EQ(getMetadataForRegionOrCallingCode(1, code), nullptr) << code;
  }
  EXPECT_EQ(getMetadataForRegion("001"), nullptr);
  EXPECT_EQ(getMetadataForNonGeographicalRegion(1), nullptr);
  EXPECT_EQ(getMetadataForNonGeographicalRegion(800), e800);
}

TEST_F(LookupTest, MainRegionAndCallingCodeOfARegion) {
  struct Case {
    int64_t code;
    const char* region;
  };
  const Case cases[] = {{1, "US"},   {7, "RU"},    {39, "IT"},  {44, "GB"}, {212, "MA"},
                        {262, "RE"}, {599, "CW"},  {49, "DE"},  {800, "001"}, {979, "001"},
                        {0, "ZZ"},   {2, "ZZ"},    {999, "ZZ"}, {-1, "ZZ"}};
  for (const Case& c : cases) EXPECT_EQ(GetRegionCodeForCountryCode(c.code), c.region) << c.code;

  EXPECT_EQ(getCountryCodeForValidRegion("US"), 1);
  EXPECT_EQ(getCountryCodeForValidRegion("GB"), 44);
  for (const char* code : {"001", "ZZ", "", "gb"}) {
    EXPECT_EQ(getCountryCodeForValidRegion(code), 0) << code;
  }
}

TEST_F(LookupTest, NationalSignificantNumberKeepsLeadingZeros) {
  struct Case {
    uint64_t national;
    bool flag;
    int32_t zeros;  // 0 here means the field is absent
    bool setZeros;
    const char* expected;
  };
  const Case cases[] = {
      {0, false, 0, false, "0"},
      {123, true, 0, false, "0123"},
      {123, true, 1, true, "0123"},
      {123, true, 2, true, "00123"},
      {123, true, 3, true, "000123"},
      {123, true, 0, true, "123"},
      {123, false, 3, true, "123"},
      {0, true, 2, true, "000"},
      {0, true, 0, false, "00"},
      {std::numeric_limits<uint64_t>::max(), false, 0, false, "18446744073709551615"},
      // Counts the parser never stores: nothing negative, nothing beyond a number's length.
      {5, true, -4, true, "5"},
      {5, true, std::numeric_limits<int32_t>::max(), true, "000000000000000005"},
  };
  for (const Case& c : cases) {
    PhoneNumber number;
    number.set_country_code(39);
    number.set_national_number(c.national);
    if (c.flag) number.set_italian_leading_zero(true);
    if (c.setZeros) number.set_number_of_leading_zeros(c.zeros);
    EXPECT_EQ(GetNationalSignificantNumber(number), c.expected) << number.ShortDebugString();
  }
  EXPECT_EQ(GetNationalSignificantNumber(nullptr), "0");
}

}  // namespace
}  // namespace i18n::telvora
