/*
 * Exercises form reading at three levels: splitting URL-encoded text into ordered pairs, deciding
 * from method and content type whether a body holds a form, and running readForm on a whole
 * request. The request tests hand a FakeBody to the read helper, which parses a real request head
 * and drives the coroutine to its end. The bytes the body has given out then show whether it was
 * touched and where reading stopped.
 */
#include "cmd/quorvane/form.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs parsed(std::string_view text) {
  FormValues v;
  parseUrlEncoded(text, &v);
  return v.all();
}

TEST(UrlEncoded, FieldsKeysAndValues) {
  EXPECT_EQ(parsed("a=1&b=2;c=3"), (Pairs{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // Empty pieces vanish, a piece without an equals sign gets an empty value, an empty key is kept,
  // and only the first equals sign splits, so b=c=d gives c=d.
  EXPECT_EQ(parsed("&&a&=x&b=c=d;"), (Pairs{{"a", ""}, {"", "x"}, {"b", "c=d"}}));
  EXPECT_EQ(parsed("p=%2B1+2%3b&q=%e2%82%ac"), (Pairs{{"p", "+1 2;"}, {"q", "\xe2\x82\xac"}}));
  // A broken escape drops its field alone.
  EXPECT_EQ(parsed("phone=%zz&x=%4&y=%&z=ok"), (Pairs{{"z", "ok"}}));
  EXPECT_EQ(parsed("%zz=1&k=v"), (Pairs{{"k", "v"}}));
  // Bytes are not checked for UTF-8.
  EXPECT_EQ(parsed("a=%ff"), (Pairs{{"a", "\xff"}}));
}

TEST(UrlEncoded, LookupGivesTheFirstValueAndCountsCase) {
  FormValues v;
  parseUrlEncoded("phone=&phone=2&Country=US", &v);
  // The first phone wins although it is empty. An absent key also gives an empty string, as the
  // next line shows.
  EXPECT_EQ(v.get("phone"), "");
  EXPECT_EQ(v.get("country"), "");
  EXPECT_EQ(v.get("Country"), "US");
}

TEST(UrlEncoded, WhichBodiesHoldAForm) {
  // Case counts in the method but not in the type. A repeated parameter name, compared without
  // case, rules the type out, unless a malformed parameter has ended the list before the repeat.
  struct Case {
    const char* method;
    const char* type;
    bool form;
  } cases[] = {
      {"POST", "application/x-www-form-urlencoded", true},
      {"PUT", " Application/X-WWW-Form-Urlencoded ; charset=utf-8", true},
      {"PATCH", "application/x-www-form-urlencoded;", true},
      {"POST", "application/x-www-form-urlencoded; a=1; b=\"x;y\"", true},
      {"POST", "application/x-www-form-urlencoded; charset=a; CHARSET=b", false},
      {"POST", "application/x-www-form-urlencoded; bad; a=1; a=2", true},  // the list ends early
      {"POST", "multipart/form-data; boundary=x", false},
      {"POST", "application/json", false},
      {"POST", "", false},
      {"GET", "application/x-www-form-urlencoded", false},
      {"DELETE", "application/x-www-form-urlencoded", false},
      {"post", "application/x-www-form-urlencoded", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyHoldsForm(c.method, c.type), c.form) << c.method << " " << c.type;
}

// A body held in memory, read in small slices.
class FakeBody final : public RequestBody {
 public:
  explicit FakeBody(std::string data, bool failAtEnd = false)
      : data_(std::move(data)), failAtEnd_(failAtEnd) {}
  boost::asio::awaitable<std::size_t> read(char* dst, std::size_t n) override {
    if (pos_ == data_.size()) {
      // Failure shows only on the read after the last byte, so a reader holding all the data must
      // still find out how the body ended.
      if (failAtEnd_) failed_ = true;
      co_return 0;
    }
    // At most 7000 bytes a call, so that larger bodies arrive in several slices.
    std::size_t k = std::min({n, data_.size() - pos_, std::size_t{7000}});
    std::memcpy(dst, data_.data() + pos_, k);
    pos_ += k;
    co_return k;
  }
  bool ended() const override { return pos_ == data_.size() && !failAtEnd_; }
  bool failed() const override { return failed_; }
  std::size_t consumed() const { return pos_; }

 private:
  std::string data_;
  bool failAtEnd_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

FormValues read(const std::string& method, const std::string& type, const std::string& query,
                FakeBody* body) {
  Request r;
  std::string head = method + " /parse" + (query.empty() ? "" : "?" + query) + " HTTP/1.1\r\nHost: h\r\n";
  if (!type.empty()) head += "Content-Type: " + type + "\r\n";
  std::string reason;
  EXPECT_TRUE(parseRequestHead(head + "\r\n", &r.head, &reason));
  r.body = body;
  FormValues out;
  boost::asio::io_context io;
  // The coroutine refers to r and out on this frame, so the frame must last until run has finished
  // it.
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { out = co_await readForm(r); },
                        boost::asio::detached);
  io.run();
  return out;
}

const char* kForm = "application/x-www-form-urlencoded";

TEST(ReadForm, BodyValuesComeBeforeQueryValues) {
  FakeBody body("phone=&country=DE");
  FormValues v = read("POST", kForm, "phone=2015550123&country=US&x=1", &body);
  EXPECT_EQ(v.all(), (Pairs{{"phone", ""}, {"country", "DE"}, {"phone", "2015550123"},
                           {"country", "US"}, {"x", "1"}}));
}

TEST(ReadForm, OtherMethodsAndTypesLeaveTheBodyUnread) {
  FakeBody get("phone=1");
  EXPECT_EQ(read("GET", kForm, "a=b", &get).all(), (Pairs{{"a", "b"}}));
  EXPECT_EQ(get.consumed(), 0u);
  FakeBody json("phone=1");
  EXPECT_EQ(read("POST", "application/json", "", &json).all(), Pairs{});
  EXPECT_EQ(json.consumed(), 0u);
}

TEST(ReadForm, TenMebibytesAtMost) {
  // The text before the padding is 12 bytes long, which brings the body to the limit exactly.
  std::string atLimit = "phone=1&pad=" + std::string(kMaxFormBodyBytes - 12, 'a');
  ASSERT_EQ(atLimit.size(), kMaxFormBodyBytes);
  FakeBody exact(atLimit);
  EXPECT_EQ(read("POST", kForm, "", &exact).get("phone"), "1");

  FakeBody over(atLimit + "a");
  // One byte over drops the whole body, phone=1 included, while the query still counts.
  FormValues v = read("POST", kForm, "q=1", &over);
  EXPECT_EQ(v.all(), (Pairs{{"q", "1"}}));
  // Reading stops one byte past the limit: the rest is left for the connection to drop.
  FakeBody far(atLimit + std::string(1000000, 'a'));
  read("POST", kForm, "", &far);
  // The one extra byte tells a body that is too long from one that just fits.
  EXPECT_EQ(far.consumed(), kMaxFormBodyBytes + 1);
}

TEST(ReadForm, ABodyThatCannotBeReadToItsEndAddsNothing) {
  FakeBody broken("phone=1", /*failAtEnd=*/true);
  EXPECT_EQ(read("POST", kForm, "country=US", &broken).all(), (Pairs{{"country", "US"}}));
}

}  // namespace
}  // namespace quorvane
