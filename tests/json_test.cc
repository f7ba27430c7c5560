#include "cmd/quorvane/json.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

std::string jsonQuoted(std::string_view text) {
  std::string out;
  appendJsonString(&out, text);
  return out;
}

TEST(JsonReply, MissingPhoneBodyIsSeventyFiveBytes) {
  Rendered r = renderJson(errorResponse{"missing body", "missing 'phone' parameter"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, "{\n    \"Message\": \"missing body\",\n    \"Error\": \"missing 'phone' parameter\"\n}");
  EXPECT_EQ(r.text.size(), 75u);
}

TEST(JsonReply, EmptySuccessHasEveryMemberInOrder) {
  Rendered r = renderJson(successResponse{});
  EXPECT_EQ(r.text,
            "{\n"
            "    \"national_number\": 0,\n"
            "    \"country_code\": 0,\n"
            "    \"is_possible\": false,\n"
            "    \"is_valid\": false,\n"
            "    \"international_formatted\": \"\",\n"
            "    \"national_formatted\": \"\"\n"
            "}");
  EXPECT_EQ(r.text.size(), 165u);
}

TEST(JsonReply, NumbersAreExact) {
  successResponse s;
  s.NationalNumber = 18446744073709551615ull;
  s.CountryCode = -7;
  s.IsPossible = true;
  s.InternationalFormatted = "I";
  s.NationalFormatted = "N";
  std::string t = renderJson(s).text;
  EXPECT_NE(t.find("\"national_number\": 18446744073709551615,\n"), std::string::npos);
  EXPECT_NE(t.find("\"country_code\": -7,\n"), std::string::npos);
  EXPECT_NE(t.find("\"is_possible\": true,\n"), std::string::npos);
  EXPECT_LT(t.find("\"international_formatted\": \"I\""), t.find("\"national_formatted\": \"N\""));
}

TEST(JsonString, Escapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a<b>c&d", "a\\u003cb\\u003ec\\u0026d"},
      {"/'", "/'"},
      {"\"\\", "\\\"\\\\"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string("\x00\x08\x0c\x1b\x1f", 5), "\\u0000\\u0008\\u000c\\u001b\\u001f"},
      {"\x7f", "\x7f"},
      {"\u2028\u2029", "\\u2028\\u2029"},
      {"\u00e9\uff11\ufffd\U0001F600", "\u00e9\uff11\ufffd\U0001F600"},
      {"{,:}", "{,:}"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonQuoted(c.in), "\"" + c.out + "\"") << c.in;
}

TEST(JsonString, IllFormedUtf8IsRepairedBytewise) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xff", "\\ufffd"},
      {"a\xe2\x82z", "a\\ufffd\\ufffdz"},           // cut after two bytes of three
      {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},    // a surrogate
      {"\xc0\x80", "\\ufffd\\ufffd"},               // overlong
      {"\xe0\x80\x80", "\\ufffd\\ufffd\\ufffd"},    // overlong
      {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // above U+10FFFF
      {"\xf0\x9f\x98", "\\ufffd\\ufffd\\ufffd"},    // four bytes cut short
      {"\x80", "\\ufffd"},
      {"\xe2\x80\xa8x\xe2\x80", "\\u2028x\\ufffd\\ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonQuoted(c.in), "\"" + c.out + "\"");
}

TEST(WriteResponse, JsonTypeAndStatus) {
  ResponseWriter w;
  writeResponse(w, 400, errorResponse{"a", "b"});
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(w.sentHeader().get("Content-Type"), "application/json");
  EXPECT_EQ(w.body(), "{\n    \"Message\": \"a\",\n    \"Error\": \"b\"\n}");
}

TEST(WriteResponse, RenderingFailureBecomesAPlainTextFiveHundred) {
  ResponseWriter w;
  Rendered failed;
  failed.ok = false;
  failed.failure = "json: unsupported value";
  writeRendered(w, 200, failed);
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.sentHeader().get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.sentHeader().get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.body(), "json: unsupported value\n");
}

}  // namespace
}  // namespace quorvane
