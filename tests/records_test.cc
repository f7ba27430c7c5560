// The schema records as the rest of the library relies on them: presence and defaults of
// PhoneNumber, the text form of the calling-code source, and decoding a metadata message
// (what must fail, what must be kept).
#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "phonemetadata.pb.h"
#include "phonenumber.pb.h"
#include "tests/gzip_fixture.h"
#include "telvora/errors.h"
#include "telvora/metadata_store.h"
#include "telvora/startup.h"

namespace i18n::telvora {
namespace {

// GoogleTest calls the static setup once, before the first test of this suite. A new test needs
// TEST_F with this fixture to be sure that the tables are built.
class RecordsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { buildTablesAndPatterns(); }
};

using testing::gzipBytes;

// Wire helpers: a length-delimited field (values under 128 bytes) and a varint field.
std::string encodeVarint(uint64_t value) {
  // Seven bits go into each byte, lowest first, and the high bit says that more follow. 300 gives
  // 0xAC 0x02: the low seven bits 0x2C with the high bit set, then 300 >> 7 = 2. Zero skips the
  // loop and still produces one byte, as the format requires.
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}
// The tag is the field number shifted left by three, with wire type 2 in the low bits. Field 9
// gives 0x4A; field 19 gives 154, which needs the two bytes 0x9A 0x01.
std::string lengthDelimited(int number, const std::string& value) {
  return encodeVarint(static_cast<uint64_t>(number) << 3 | 2) + encodeVarint(value.size()) +
         value;
}
// Wire type 0 leaves the low three bits of the tag clear, so field 10 starts with 0x50.
std::string varint(int number, uint64_t value) {
  return encodeVarint(static_cast<uint64_t>(number) << 3) + encodeVarint(value);
}

// A collection holding one entry whose encoding is entryBytes.
std::string collectionWith(const std::string& entryBytes) {
  return lengthDelimited(1, entryBytes);
}

// Wraps the bytes in sound gzip, so that a failure in these tests comes from the message and not
// from the compression.
const Error* decode(const std::string& inflated, PhoneMetadataCollection* collection) {
  return decodeCompressedMetadata(gzipBytes(inflated), collection);
}

TEST_F(RecordsTest, PhoneNumberDefaultsStandForAbsenceOnly) {
  PhoneNumber number;
  EXPECT_EQ(number.country_code(), 0);
  EXPECT_EQ(number.national_number(), 0u);
  EXPECT_EQ(number.extension(), "");
  EXPECT_FALSE(number.italian_leading_zero());
  // The default is 1, not 0, which lets a number with one leading zero carry the flag without a
  // count.
  EXPECT_EQ(number.number_of_leading_zeros(), 1);
  EXPECT_EQ(number.raw_input(), "");

  // Each of these setters stores a value that looks empty. The fields must still count as present,
  // and the stored 0 must win over the default of 1.
  number.set_number_of_leading_zeros(0);
  number.set_country_code(0);
  number.set_italian_leading_zero(false);
  EXPECT_EQ(number.number_of_leading_zeros(), 0);
  EXPECT_TRUE(number.has_country_code());
  EXPECT_TRUE(number.has_italian_leading_zero());
  number.set_number_of_leading_zeros(3);
  EXPECT_EQ(number.number_of_leading_zeros(), 3);

  number.set_extension("12");
  number.set_raw_input("+1 2");
  number.set_country_code_source(PhoneNumber::FROM_DEFAULT_COUNTRY);
  number.Clear();
  // A present field takes up bytes even when it holds its default value, so size zero proves that
  // none is left.
  EXPECT_EQ(number.ByteSizeLong(), 0u);
  EXPECT_FALSE(number.has_country_code());
  EXPECT_FALSE(number.has_country_code_source());
  EXPECT_EQ(number.number_of_leading_zeros(), 1);
  EXPECT_EQ(number.ShortDebugString(), "");
}

TEST_F(RecordsTest, PhoneNumberTextNamesEveryPresentField) {
  PhoneNumber number;
  // The quote inside the value checks that the text form escapes it; unescaped, it would end the
  // string early.
  number.set_raw_input("a\"b");
  number.set_number_of_leading_zeros(2);
  number.set_italian_leading_zero(true);
  number.set_national_number(123);
  number.set_country_code(44);
  number.set_country_code_source(PhoneNumber::FROM_DEFAULT_COUNTRY);
  std::string text = number.ShortDebugString();
  // Each field is searched for by itself, so the test does not depend on their order or on the
  // spacing between them.
  for (const char* name : {"country_code: 44", "national_number: 123",
                           "italian_leading_zero: true", "number_of_leading_zeros: 2"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
  }
  EXPECT_NE(text.find("FROM_DEFAULT_COUNTRY"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("a\"b")"), std::string::npos) << text;
}

// Values with a name in the enum print as that name; others, negative ones included, print as
// plain decimal instead of failing.
TEST_F(RecordsTest, CountryCodeSourceText) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, "FROM_NUMBER_WITH_PLUS_SIGN"},
      {5, "FROM_NUMBER_WITH_IDD"},
      {10, "FROM_NUMBER_WITHOUT_PLUS_SIGN"},
      {20, "FROM_DEFAULT_COUNTRY"},
      {0, "0"},
      {2, "2"},
      {-7, "-7"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(String(value), text) << value;
  EXPECT_EQ(String(PhoneNumber::FROM_NUMBER_WITH_IDD), "FROM_NUMBER_WITH_IDD");
}

TEST_F(RecordsTest, DecodesEntriesInWireOrderAndKeepsUndeclaredFields) {
  // Entry US: a general description with an undeclared field 1 in it, and one format with
  // five leading-digits patterns.
  std::string desc = lengthDelimited(2, "\\d{3}") + varint(1, 7) + lengthDelimited(3, "\\d{3}");
  std::string format = lengthDelimited(1, "(\\d)") + lengthDelimited(2, "$1");
  for (const char* leading : {"800", "8001", "80011", "800111", "8001111"}) {
    // Every append is a further occurrence of repeated field 3, so the patterns must come back in
    // this order.
    format += lengthDelimited(3, leading);
  }
  std::string us = lengthDelimited(1, desc) + lengthDelimited(9, "US") + varint(10, 1) +
                   lengthDelimited(19, format);
  std::string gb = lengthDelimited(9, "GB") + varint(10, 44);

  PhoneMetadataCollection collection;
  // Decoding has to replace what the collection held. If it merged instead, the size below would
  // be 3 and "stale" would come first.
  collection.add_metadata()->set_id("stale");
  ASSERT_EQ(decode(collectionWith(us) + collectionWith(gb), &collection), nullptr);
  ASSERT_EQ(collection.metadata_size(), 2);
  const PhoneMetadata& first = collection.metadata(0);
  EXPECT_EQ(first.id(), "US");
  EXPECT_EQ(collection.metadata(1).id(), "GB");
  EXPECT_EQ(first.general_desc().national_number_pattern(), "\\d{3}");
  EXPECT_EQ(first.general_desc().possible_number_pattern(), "\\d{3}");
  // The one unknown field is the varint 1 placed between the two patterns. It must be kept, and it
  // must not stop the pattern after it from being read.
  EXPECT_EQ(first.general_desc().GetReflection()->GetUnknownFields(first.general_desc())
                .field_count(), 1);
  ASSERT_EQ(first.number_format_size(), 1);
  std::vector<std::string> leading(first.number_format(0).leading_digits_pattern().begin(),
                                   first.number_format(0).leading_digits_pattern().end());
  EXPECT_EQ(leading, (std::vector<std::string>{"800", "8001", "80011", "800111", "8001111"}));
  EXPECT_FALSE(first.has_preferred_extn_prefix());
  EXPECT_FALSE(first.same_mobile_and_fixed_line_pattern());

  // Works on a copy because first refers into the collection. Clear has to drop the unknown fields
  // along with the declared ones.
  PhoneMetadata copy = first;
  copy.Clear();
  EXPECT_EQ(copy.ByteSizeLong(), 0u);
  EXPECT_EQ(copy.GetReflection()->GetUnknownFields(copy).field_count(), 0);
  EXPECT_FALSE(copy.has_general_desc());
  EXPECT_EQ(copy.number_format_size(), 0);
}

TEST_F(RecordsTest, PackedAndUnpackedLengthsDecodeAlike) {
  // Field 9 is possible_length inside the description and id in the entry around it. Here each
  // length has its own tag; the packed form below puts both values, 8 and 10, behind a single tag
  // and byte count.
  std::string unpacked = varint(9, 8) + varint(9, 10);
  std::string packed = lengthDelimited(9, std::string("\x08\x0a", 2));
  for (const std::string& lengths : {unpacked, packed}) {
    std::string entry = lengthDelimited(1, lengths) + lengthDelimited(9, "AA");
    PhoneMetadataCollection collection;
    ASSERT_EQ(decode(collectionWith(entry), &collection), nullptr);
    const auto& got = collection.metadata(0).general_desc().possible_length();
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), (std::vector<int>{8, 10}));
  }
}

// Each reason is a piece of the error text that names the place of the fault. In the id row a
// proper id follows the wrongly typed one, and decoding must fail all the same. In the truncated
// entry, 0x0a 0x05 announces five bytes and just two follow.
TEST_F(RecordsTest, DecodingFailures) {
  const std::string format = lengthDelimited(1, "(\\d)") + lengthDelimited(2, "$1");
  const struct {
    const char* name;
    std::string inflated;
    const char* reason;
  } cases[] = {
      {"entry without id", collectionWith(varint(10, 1)), "metadata[0].id"},
      {"format without format", collectionWith(lengthDelimited(9, "AA") +
                                               lengthDelimited(19, lengthDelimited(1, "x"))),
       "number_format[0].format"},
      {"country_code sent length-delimited",
       collectionWith(lengthDelimited(9, "AA") + lengthDelimited(10, "1")), "country_code"},
      {"nested pattern sent as varint",
       collectionWith(lengthDelimited(9, "AA") + lengthDelimited(19, format + varint(1, 3))),
       "NumberFormat.pattern"},
      {"id sent as varint", collectionWith(varint(9, 1) + lengthDelimited(9, "AA")), "id"},
      {"truncated entry", std::string("\x0a\x05\x4a\x02", 4), "malformed"},
      {"collection field as varint", varint(1, 1), "PhoneMetadataCollection.metadata"},
  };
  for (const auto& c : cases) {
    PhoneMetadataCollection collection;
    const Error* err = decode(c.inflated, &collection);
    // An assertion, because the next check dereferences the error.
    ASSERT_NE(err, nullptr) << c.name;
    EXPECT_NE(err->text().find(c.reason), std::string::npos) << c.name << ": " << err->text();
  }
}

TEST_F(RecordsTest, DamagedGzipFails) {
  std::string good = gzipBytes(collectionWith(lengthDelimited(9, "AA")));
  PhoneMetadataCollection collection;
  // The undamaged bytes have to decode first, or the failures below would prove nothing about the
  // damage.
  ASSERT_EQ(decodeCompressedMetadata(good, &collection), nullptr);

  std::string badCrc = good;
  // A gzip member ends in eight bytes: the CRC, then the length of the uncompressed data, four
  // bytes each. Offset size - 8 is thus the first CRC byte and size - 1 the last length byte, and
  // flipping one bit in each damages the two checks separately.
  badCrc[badCrc.size() - 8] ^= 0x01;
  std::string badLength = good;
  badLength[badLength.size() - 1] ^= 0x01;
  std::string badMagic = good;
  badMagic[0] = 0x1e;
  // Cutting five bytes leaves the compressed data whole and the trailer incomplete. Two members in
  // a row are valid gzip, but the decoder accepts exactly one.
  const std::pair<const char*, std::string> cases[] = {
      {"corrupt CRC", badCrc},
      {"wrong length", badLength},
      {"not gzip", badMagic},
      {"truncated", good.substr(0, good.size() - 5)},
      {"header only", good.substr(0, 10)},
      {"empty", ""},
      {"data after the member", good + good},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_NE(decodeCompressedMetadata(bytes, &collection), nullptr) << name;
  }
}

}  // namespace
}  // namespace i18n::telvora
