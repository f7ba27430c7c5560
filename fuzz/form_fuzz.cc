// Fuzzes the form reader. The first byte picks the method, the "Content-Type" from a fixed
// table and whether the body breaks off; the second the size of the slices in which the body
// arrives; the third where the rest is cut into the body and the query. readForm runs on an
// io_context of its own, and what it returns is checked against a plain reading of the same
// bytes: the fields in order, body first and only when the body counts, and every lookup giving
// the first value of its key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "cmd/quorvane/form.h"
#include "cmd/quorvane/http_request.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void fail(const char* what, std::string_view body, std::string_view query) {
  std::fprintf(stderr, "form_fuzz: %s\nbody: %.*s\nquery: %.*s\n", what,
               static_cast<int>(body.size()), body.data(), static_cast<int>(query.size()),
               query.data());
  std::abort();
}

constexpr std::string_view kMethods[] = {"POST", "PUT", "PATCH", "GET",
                                         "DELETE", "HEAD", "post", "OPTIONS"};

struct ContentType {
  std::string_view value;
  bool form;
};
constexpr ContentType kContentTypes[] = {
    {"application/x-www-form-urlencoded", true},
    {"application/x-www-form-urlencoded; charset=utf-8", true},
    {"Application/X-WWW-Form-Urlencoded", true},
    {" application/x-www-form-urlencoded ;charset=\"utf-8\"", true},
    {"application/x-www-form-urlencoded; a=1; A=2", false},
    {"multipart/form-data; boundary=x", false},
    {"application/json", false},
    {"", false},
    {"application/x-www-form-urlencoded;", true},
    {"application/x-www-form-urlencodedx", false},
    {"text/plain", false},
    {"application/x-www-form-urlencoded; q=\"a;b\"; q=c", false},
    {"application/x-www-form-urlencoded; a=1; b=2", true},
    {"application/x-www-form-urlencoded ; charset = utf-8", true},
    {"x-www-form-urlencoded", false},
    {"application/x-www-form-urlencoded; charset", true},
};

// A body that hands out its bytes `step` at a time and, if asked to, breaks off halfway.
class SlicedBody : public quorvane::RequestBody {
 public:
  SlicedBody(std::string_view data, size_t step, bool breaks)
      : data_(breaks ? data.substr(0, data.size() / 2) : data), step_(step), breaks_(breaks) {}

  boost::asio::awaitable<size_t> read(char* dst, size_t n) override {
    size_t k = std::min({n, step_, data_.size()});
    std::memcpy(dst, data_.data(), k);
    data_.remove_prefix(k);
    co_return k;
  }
  bool ended() const override { return data_.empty() && !breaks_; }
  bool failed() const override { return data_.empty() && breaks_; }

 private:
  std::string_view data_;
  size_t step_;
  bool breaks_;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> decode(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    if (s[0] == '%') {
      if (s.size() < 3 || hexValue(s[1]) < 0 || hexValue(s[2]) < 0) return std::nullopt;
      out.push_back(static_cast<char>(hexValue(s[1]) << 4 | hexValue(s[2])));
      s.remove_prefix(3);
    } else {
      out.push_back(s[0] == '+' ? ' ' : s[0]);
      s.remove_prefix(1);
    }
  }
  return out;
}

void plainReading(std::string_view text, Pairs* out) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '&' && text[i] != ';') continue;
    std::string_view field = text.substr(start, i - start);
    start = i + 1;
    if (field.empty()) continue;
    size_t eq = field.find('=');
    std::optional<std::string> key = decode(field.substr(0, eq));
    std::optional<std::string> value =
        eq == std::string_view::npos ? std::string() : decode(field.substr(eq + 1));
    if (key && value) out->emplace_back(std::move(*key), std::move(*value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t pick = data[0];
  size_t step = data[1] + 1u;
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t cut = rest.size() * data[2] / 255;
  std::string_view body = rest.substr(0, cut), query = rest.substr(cut);

  std::string_view method = kMethods[pick & 7];
  const ContentType& type = kContentTypes[(pick >> 3) & 15];
  bool breaks = pick & 0x80;

  bool methodReadsBody = method == "POST" || method == "PUT" || method == "PATCH";
  if (quorvane::bodyHoldsForm(method, type.value) != (methodReadsBody && type.form))
    fail("bodyHoldsForm decided against the table", type.value, method);
  // Any "Content-Type" at all: the decision must not crash.
  quorvane::bodyHoldsForm("POST", rest);

  quorvane::Request request;
  request.head.method = std::string(method);
  request.head.headers.add("Content-Type", std::string(type.value));
  request.head.rawQuery = std::string(query);
  request.head.hasQuery = true;
  SlicedBody reader(body, step, breaks);
  request.body = &reader;

  static boost::asio::io_context io;
  io.restart();
  std::optional<quorvane::FormValues> got;
  boost::asio::co_spawn(io, quorvane::readForm(request),
                        [&](std::exception_ptr e, quorvane::FormValues v) {
                          if (e) fail("readForm threw", body, query);
                          got = std::move(v);
                        });
  io.run();
  if (!got) fail("readForm did not finish", body, query);

  Pairs want;
  if (methodReadsBody && type.form && !breaks) plainReading(body, &want);
  plainReading(query, &want);
  if (got->all() != want) fail("values differ from a plain reading", body, query);
  for (const auto& pair : want) {
    auto first = std::find_if(want.begin(), want.end(),
                              [&](const auto& p) { return p.first == pair.first; });
    if (got->get(pair.first) != first->second)
      fail("a lookup did not give the first value", body, query);
  }

  // The fields of the whole input, as one text.
  quorvane::FormValues all;
  quorvane::parseUrlEncoded(rest, &all);
  Pairs wantAll;
  plainReading(rest, &wantAll);
  if (all.all() != wantAll) fail("parseUrlEncoded differs from a plain reading", rest, "");
  std::string unescaped;
  if (quorvane::queryUnescape(rest, &unescaped) != decode(rest).has_value())
    fail("queryUnescape disagrees on whether the text decodes", rest, "");
  return 0;
}
