#include "cmd/quorvane/form.h"

#include <algorithm>
#include <set>

#include "cmd/quorvane/http_head.h"

namespace quorvane {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A token of a media type parameter.
bool isMimeTokenChar(char c) {
  auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7f && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

size_t tokenLength(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && isMimeTokenChar(s[n])) ++n;
  return n;
}

// Consumes "; name=value" at the start of v. Returns false when v holds no such parameter.
bool consumeParam(std::string_view* v, std::string* name) {
  std::string_view s = trimSpace(*v);
  if (s.empty() || s.front() != ';') return false;
  s.remove_prefix(1);
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  size_t n = tokenLength(s);
  if (n == 0) return false;
  name->clear();
  for (char c : s.substr(0, n)) name->push_back(asciiLower(c));
  s.remove_prefix(n);
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  if (s.empty() || s.front() != '=') return false;
  s.remove_prefix(1);
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == '"') {
    size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i)
      if (s[i] == '\\') ++i;
    if (i >= s.size()) return false;
    s.remove_prefix(i + 1);
  } else {
    size_t m = tokenLength(s);
    if (m == 0) return false;
    s.remove_prefix(m);
  }
  *v = s;
  return true;
}

}  // namespace

std::string_view FormValues::get(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  return {};
}

bool queryUnescape(std::string_view in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out->push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out->push_back(c);
    }
  }
  return true;
}

void parseUrlEncoded(std::string_view text, FormValues* out) {
  // Room for every field at once, rather than growing field by field.
  out->reserve(out->all().size() + 1 +
               static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
                 return c == '&' || c == ';';
               })));
  while (!text.empty()) {
    size_t cut = text.find_first_of("&;");
    std::string_view field = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    if (field.empty()) continue;
    size_t eq = field.find('=');
    std::string key, value;
    if (!queryUnescape(field.substr(0, eq), &key)) continue;
    if (eq != std::string_view::npos && !queryUnescape(field.substr(eq + 1), &value)) continue;
    out->add(std::move(key), std::move(value));
  }
}

bool bodyHoldsForm(std::string_view method, std::string_view contentType) {
  if (method != "POST" && method != "PUT" && method != "PATCH") return false;
  if (contentType.empty()) return false;  // counts as application/octet-stream
  size_t semi = contentType.find(';');
  const std::string_view type = trimSpace(contentType.substr(0, semi));
  if (!equalsIgnoreCase(type, "application/x-www-form-urlencoded")) return false;
  // A parameter given twice makes the header unreadable; a malformed one ends the list.
  std::string_view params = semi == std::string_view::npos ? std::string_view() : contentType.substr(semi);
  std::set<std::string> seen;
  std::string name;
  while (consumeParam(&params, &name))
    if (!seen.insert(name).second) return false;
  return true;
}

boost::asio::awaitable<FormValues> readForm(Request& r) {
  FormValues form;
  if (bodyHoldsForm(r.head.method, r.head.headers.get("Content-Type"))) {
    std::string data;
    char buf[16384];
    while (data.size() <= kMaxFormBodyBytes) {
      size_t want = std::min(sizeof buf, kMaxFormBodyBytes + 1 - data.size());
      size_t n = co_await r.body->read(buf, want);
      if (n == 0) break;
      data.append(buf, n);
    }
    if (!r.body->failed() && data.size() <= kMaxFormBodyBytes) parseUrlEncoded(data, &form);
  }
  parseUrlEncoded(r.head.rawQuery, &form);
  co_return form;
}

}  // namespace quorvane
