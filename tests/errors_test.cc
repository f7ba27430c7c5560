/*
 * Checks the engine's error values, which are pointers compared by address and not by text. The
 * suite runs the startup build first; one test then compares each text and its length, and the
 * other compares the pointers with one another and across a second build.
 */
#include "telvora/errors.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "telvora/startup.h"

namespace i18n::telvora {
namespace {

static_assert(!std::is_copy_constructible_v<Error> && !std::is_copy_assignable_v<Error>,
              "a copied error would be a different failure under identity comparison");

class ErrorsTest : public ::testing::Test {
 protected:
  // The tests copy the error pointers into local tables as they start, so the build must have run
  // by then. gtest calls this once, before the first test.
  static void SetUpTestSuite() { buildTablesAndPatterns(); }
};

TEST_F(ErrorsTest, TextsAreExact) {
  struct Case {
    const Error* error;
    std::string_view text;
    // A count of its own, so that the same edit made to both copies of the text still fails.
    size_t bytes;
  } cases[] = {
      {ErrEmptyMetadata, "empty metadata", 14},
      {ErrTooShortAfterIDD,
       "Phone number had an IDD, but after this was not long enough to be a viable phone number.",
       88},
      {ErrInvalidCountryCode, "invalid country code", 20},
      {ErrNotANumber, "The phone number supplied is not a number.", 42},
      {ErrTooShortNSN, "The string supplied is too short to be a phone number.", 54},
      {ErrNumTooLong, "The string supplied is too long to be a phone number.", 53},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.error, nullptr) << c.text;
    EXPECT_EQ(c.error->text(), c.text);
    EXPECT_EQ(c.error->text().size(), c.bytes) << c.text;
  }
}

TEST_F(ErrorsTest, ValuesAreDistinctAndKeepTheirIdentity) {
  const Error* all[] = {ErrEmptyMetadata, ErrTooShortAfterIDD, ErrInvalidCountryCode,
                        ErrNotANumber,    ErrTooShortNSN,      ErrNumTooLong};
  for (size_t i = 0; i < std::size(all); ++i) {
    EXPECT_NE(all[i], nullptr);
    for (size_t j = i + 1; j < std::size(all); ++j) EXPECT_NE(all[i], all[j]) << i << " " << j;
  }

  const Error* before = ErrInvalidCountryCode;
  buildTablesAndPatterns();
  EXPECT_EQ(ErrInvalidCountryCode, before);

  // An equal text is not the same failure.
  Error lookalike("invalid country code");
  EXPECT_EQ(lookalike.text(), ErrInvalidCountryCode->text());
  EXPECT_NE(&lookalike, ErrInvalidCountryCode);
}

}  // namespace
}  // namespace i18n::telvora
