#include "telvora/countrycode_to_region.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "telvora/startup.h"

namespace i18n::telvora {
namespace {

using ::testing::ElementsAre;

class CountryCodeToRegionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildTablesAndPatterns(); }

  static std::vector<std::string> regions(int64_t callingCode) {
    auto it = CountryCodeToRegion->find(callingCode);
    return it == CountryCodeToRegion->end() ? std::vector<std::string>{} : it->second;
  }
};

TEST_F(CountryCodeToRegionTest, Sizes) {
  ASSERT_NE(CountryCodeToRegion, nullptr);
  EXPECT_EQ(CountryCodeToRegion->size(), 215u);

  size_t texts = 0;
  std::set<std::string> distinct;
  std::map<size_t, int> listsBySize;
  std::map<size_t, int> keysByDigits;
  for (const auto& [code, list] : *CountryCodeToRegion) {
    texts += list.size();
    ++listsBySize[list.size()];
    ++keysByDigits[std::to_string(code).size()];
    for (const std::string& region : list) {
      if (region != "001") {
        EXPECT_EQ(region.size(), 2u);
        EXPECT_TRUE(std::all_of(region.begin(), region.end(), [](char c) {
          return c >= 'A' && c <= 'Z';
        })) << region;
        EXPECT_TRUE(distinct.insert(region).second) << region << " twice";
      }
    }
  }
  EXPECT_EQ(texts, 254u);
  EXPECT_EQ(distinct.size(), 245u);
  EXPECT_EQ(listsBySize, (std::map<size_t, int>{{1, 203}, {2, 8}, {3, 2}, {4, 1}, {25, 1}}));
  EXPECT_EQ(keysByDigits, (std::map<size_t, int>{{1, 2}, {2, 44}, {3, 169}}));
}

TEST_F(CountryCodeToRegionTest, MainRegionFirstOthersSorted) {
  EXPECT_THAT(regions(1), ElementsAre("US", "AG", "AI", "AS", "BB", "BM", "BS", "CA", "DM", "DO",
                                      "GD", "GU", "JM", "KN", "KY", "LC", "MP", "MS", "PR", "SX",
                                      "TC", "TT", "VC", "VG", "VI"));
  EXPECT_THAT(regions(599), ElementsAre("CW", "BQ"));
  EXPECT_THAT(regions(590), ElementsAre("GP", "BL", "MF"));
  EXPECT_THAT(regions(358), ElementsAre("FI", "AX"));
  EXPECT_THAT(regions(7), ElementsAre("RU", "KZ"));
  EXPECT_THAT(regions(212), ElementsAre("MA", "EH"));
  EXPECT_THAT(regions(44), ElementsAre("GB", "GG", "IM", "JE"));
  EXPECT_THAT(regions(61), ElementsAre("AU", "CC", "CX"));
  EXPECT_THAT(regions(39), ElementsAre("IT", "VA"));
  EXPECT_THAT(regions(47), ElementsAre("NO", "SJ"));
  EXPECT_THAT(regions(262), ElementsAre("RE", "YT"));
  EXPECT_THAT(regions(290), ElementsAre("SH", "TA"));
  EXPECT_THAT(regions(49), ElementsAre("DE"));
  EXPECT_THAT(regions(247), ElementsAre("AC"));
  EXPECT_THAT(regions(383), ElementsAre("XK"));
  EXPECT_THAT(regions(998), ElementsAre("UZ"));

  std::set<int64_t> shared;
  for (const auto& [code, list] : *CountryCodeToRegion) {
    if (list.size() > 1) {
      shared.insert(code);
      EXPECT_TRUE(std::is_sorted(list.begin() + 1, list.end())) << code;
    }
  }
  EXPECT_EQ(shared, (std::set<int64_t>{1, 7, 39, 44, 47, 61, 212, 262, 290, 358, 590, 599}));
}

TEST_F(CountryCodeToRegionTest, NonGeographicCodes) {
  std::set<int64_t> nonGeo;
  for (const auto& [code, list] : *CountryCodeToRegion) {
    if (std::find(list.begin(), list.end(), "001") != list.end()) {
      nonGeo.insert(code);
      EXPECT_THAT(list, ElementsAre("001")) << code;
    }
  }
  EXPECT_EQ(nonGeo, (std::set<int64_t>{800, 808, 870, 878, 881, 882, 883, 888, 979}));
}

TEST_F(CountryCodeToRegionTest, NonKeys) {
  for (int64_t code : {0, 2, 21, 35, 37, 38, 210, 999, 1000, -1, -44, 1001}) {
    EXPECT_EQ(CountryCodeToRegion->count(code), 0u) << code;
  }
}

// Calling-code extraction relies on it: of the first one, two and three digits of a number at
// most one can be a key.
TEST_F(CountryCodeToRegionTest, NoKeyIsAPrefixOfAnother) {
  for (const auto& [a, listA] : *CountryCodeToRegion) {
    EXPECT_GE(a, 1);
    EXPECT_LE(a, 998);
    const std::string textA = std::to_string(a);
    for (const auto& [b, listB] : *CountryCodeToRegion) {
      if (a != b) {
        EXPECT_FALSE(std::to_string(b).starts_with(textA)) << a << " prefixes " << b;
      }
    }
  }
  int keys = 0;
  for (int64_t code : {8, 80, 800}) keys += CountryCodeToRegion->count(code);
  EXPECT_EQ(keys, 1);
}

}  // namespace
}  // namespace i18n::telvora
