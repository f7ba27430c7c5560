// The reader of URL-encoded forms: the values of the request target's query and, for POST,
// PUT and PATCH requests declared "application/x-www-form-urlencoded", of the body. Body
// values come before query values; a lookup gives the first value of a key.
//
// Called by the "/parse" handler. Pure functions apart from readForm, which reads the
// request's body on the request's own connection task.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cmd/quorvane/http_request.h"

namespace quorvane {

// A URL-encoded body longer than this adds no values at all.
inline constexpr std::size_t kMaxFormBodyBytes = 10 << 20;

class FormValues {
 public:
  void add(std::string key, std::string value) {
    values_.emplace_back(std::move(key), std::move(value));
  }
  void reserve(std::size_t n) { values_.reserve(n); }
  // The first value of `key` (letter case counts), or the empty text.
  std::string_view get(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& all() const { return values_; }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// Decodes "+" to a blank and "%XX" to its byte; fails on a "%" without two hex digits.
bool queryUnescape(std::string_view in, std::string* out);

// Appends the fields of `text` in order. Fields are separated by "&" or ";"; a field that
// does not decode is dropped, the others stay.
void parseUrlEncoded(std::string_view text, FormValues* out);

// Whether the form reader takes the body of a request with this method and "Content-Type".
bool bodyHoldsForm(std::string_view method, std::string_view contentType);

// Reads the request's form values, body first. Failures are not reported: a body that is too
// long or cannot be read to its end adds nothing.
boost::asio::awaitable<FormValues> readForm(Request& r);

}  // namespace quorvane
