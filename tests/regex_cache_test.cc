#include "telvora/regex_cache.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "engine_fixture.h"
#include "telvora/format.h"
#include "telvora/number_type.h"

namespace i18n::telvora {
namespace {

using testing::metadataFromText;
using testing::numberOf;
using testing::ScopedMetadata;

class RegexCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildTablesAndPatterns(); }
};

TEST_F(RegexCacheTest, LookupIsByExactText) {
  EXPECT_EQ(readFromRegexCache("never stored").first, nullptr);
  EXPECT_FALSE(readFromRegexCache("never stored").second);

  auto stored = std::make_shared<const re2::RE2>("a[bc]", re2::RE2::Quiet);
  writeToRegexCache("a[bc]", stored);
  auto [found, ok] = readFromRegexCache("a[bc]");
  EXPECT_TRUE(ok);
  EXPECT_EQ(found, stored);
  for (const char* other : {"a[bc] ", "A[bc]", "^(?:a[bc])$", "^(?:a[bc])"}) {
    EXPECT_FALSE(readFromRegexCache(other).second) << other;
  }
}

TEST_F(RegexCacheTest, TheThreeFormsAreThreeEntriesThatBehaveDifferently) {
  const std::string p = "\\d{8}";
  auto raw = cachedPattern(p);
  auto whole = cachedPattern(wholeTextForm(p));
  auto prefix = cachedPattern(prefixForm(p));
  EXPECT_EQ(wholeTextForm(p), "^(?:\\d{8})$");
  EXPECT_EQ(prefixForm(p), "^(?:\\d{8})");
  EXPECT_NE(raw, whole);
  EXPECT_NE(whole, prefix);

  re2::StringPiece match;
  ASSERT_TRUE(raw->Match("123456789", 0, 9, re2::RE2::UNANCHORED, &match, 1));
  EXPECT_EQ(match, "12345678");
  EXPECT_TRUE(re2::RE2::PartialMatch("123456789", *prefix));
  EXPECT_FALSE(re2::RE2::PartialMatch("123456789", *whole));
}

TEST_F(RegexCacheTest, LaterInsertionWinsWhileEarlierHolderKeepsItsPattern) {
  const std::string key = "(\\d)-later-wins";
  auto first = compilePattern(key);
  writeToRegexCache(key, first);
  std::shared_ptr<const re2::RE2> held = readFromRegexCache(key).first;
  auto second = compilePattern(key);
  writeToRegexCache(key, second);
  first.reset();
  EXPECT_EQ(readFromRegexCache(key).first, second);
  // The replaced pattern is still alive and usable for whoever holds it.
  ASSERT_NE(held, second);
  EXPECT_TRUE(re2::RE2::FullMatch("7-later-wins", *held));
}

TEST_F(RegexCacheTest, TextThatDoesNotCompileLeavesNoEntryAndFailsAgain) {
  const std::string key = "(unclosed";
  EXPECT_THROW(cachedPattern(key), PatternCompileError);
  EXPECT_FALSE(readFromRegexCache(key).second);
  try {
    cachedPattern(key);
    ADD_FAILURE() << "no failure raised";
  } catch (const RequestAbort& e) {
    EXPECT_NE(std::string(e.what()).find(key), std::string::npos);
  }
}

TEST_F(RegexCacheTest, EmptyTextIsAnOrdinaryKey) {
  auto empty = cachedPattern("");
  auto whole = cachedPattern(wholeTextForm(""));
  EXPECT_TRUE(readFromRegexCache("").second);
  EXPECT_NE(empty, whole);
  EXPECT_TRUE(re2::RE2::PartialMatch("", *whole));
  EXPECT_FALSE(re2::RE2::PartialMatch("1", *whole));
  EXPECT_TRUE(re2::RE2::PartialMatch("1", *empty));
}

TEST_F(RegexCacheTest, ThreadsMissingTogetherAllGetCorrectResultsAndOneEntry) {
  const std::string key = "^(?:(\\d{3})race(\\d{2}))$";
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&] {
      ready++;
      while (ready.load() < kThreads) {
      }
      auto pattern = cachedPattern(key);
      if (re2::RE2::FullMatch("123race45", *pattern)) correct++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(correct.load(), kThreads);
  EXPECT_EQ(regexCache->count(key), 1u);
}

// Many threads format and classify at once, with rules whose patterns no earlier test has
// compiled, so that their first uses race on misses.
TEST_F(RegexCacheTest, ConcurrentFormattingGivesTheSameTextsAsSerialFormatting) {
  ScopedMetadata us(metadataFromText(testing::kUsRules));
  ScopedMetadata gb(metadataFromText(testing::kGbRules));
  ScopedMetadata e800(metadataFromText(testing::kNonGeo800Rules));
  ScopedMetadata ar(metadataFromText(R"pb(
    id: "AR" country_code: 54
    general_desc { national_number_pattern: "9?11\\d{8}" possible_number_pattern: "\\d{10,11}" }
    mobile { national_number_pattern: "911\\d{8}" possible_number_pattern: "\\d{11}" }
    number_format {
      pattern: "(9)(11)(\\d{4})(\\d{4})" format: "$2 15-$3-$4"
      leading_digits_pattern: "9(?:11)" national_prefix_formatting_rule: "0$1"
    }
    number_format {
      pattern: "(11)(\\d{4})(\\d{4})" format: "$1 $2-$3"
      leading_digits_pattern: "1[1]" national_prefix_formatting_rule: "0$1"
    }
  )pb"));

  const PhoneNumber numbers[] = {
      numberOf(1, 2015550123),  numberOf(1, 5550123, "12"), numberOf(44, 2079460018),
      numberOf(44, 7700900123), numberOf(800, 12345678),    numberOf(54, 91155550123),
      numberOf(54, 1155550123), numberOf(999, 5550123),
  };
  const PhoneNumberFormat styles[] = {E164, INTERNATIONAL, NATIONAL, RFC3966};
  const PhoneMetadata* arMetadata = regionToMetadataMap->at("AR");

  const auto formatAll = [&] {
    std::vector<std::string> out;
    for (const auto& n : numbers) {
      for (auto style : styles) out.push_back(Format(n, style));
    }
    out.push_back(std::to_string(getNumberTypeHelper("91155550123", arMetadata)));
    return out;
  };

  constexpr int kThreads = 12;
  constexpr int kRounds = 40;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> firstRound(kThreads);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      ready++;
      while (ready.load() < kThreads) {
      }
      firstRound[t] = formatAll();
      for (int r = 1; r < kRounds; r++) {
        if (formatAll() != firstRound[t]) mismatches++;
      }
    });
  }
  for (auto& th : threads) th.join();

  const std::vector<std::string> serial = formatAll();
  EXPECT_EQ(serial[5 * 4 + 2], "011 15-5555-0123");
  EXPECT_EQ(serial[6 * 4 + 2], "011 5555-0123");
  EXPECT_EQ(serial.back(), std::to_string(MOBILE));
  EXPECT_EQ(mismatches.load(), 0);
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(firstRound[t], serial) << "thread " << t;
  EXPECT_EQ(regexCache->count("(9)(11)(\\d{4})(\\d{4})"), 1u);
  EXPECT_EQ(regexCache->count("^(?:(9)(11)(\\d{4})(\\d{4}))$"), 1u);
}

}  // namespace
}  // namespace i18n::telvora
