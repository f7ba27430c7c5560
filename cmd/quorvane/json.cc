#include "cmd/quorvane/json.h"

#include <stdexcept>

namespace quorvane {
namespace {

// The length of the well-formed UTF-8 sequence at the start of s, or 0 if there is none.
size_t utf8SequenceLength(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t n;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  return n;
}

void appendMember(std::string* out, std::string_view key, std::string_view value, bool last) {
  *out += "    ";
  appendJsonString(out, key);
  *out += ": ";
  *out += value;
  *out += last ? "\n" : ",\n";
}

std::string jsonString(std::string_view text) {
  std::string s;
  appendJsonString(&s, text);
  return s;
}

}  // namespace

void appendJsonString(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': *out += "\\\""; break;
        case '\\': *out += "\\\\"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        case '\t': *out += "\\t"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            *out += "\\u00";
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t n = utf8SequenceLength(text.substr(i));
    if (n == 0) {
      *out += "\\ufffd";
      ++i;
      continue;
    }
    std::string_view seq = text.substr(i, n);
    // Line and paragraph separators end lines in some script parsers.
    if (seq == "\u2028") *out += "\\u2028";
    else if (seq == "\u2029") *out += "\\u2029";
    else *out += seq;
    i += n;
  }
  out->push_back('"');
}

Rendered renderJson(const successResponse& b) {
  Rendered r;
  r.text = "{\n";
  appendMember(&r.text, "national_number", std::to_string(b.NationalNumber), false);
  appendMember(&r.text, "country_code", std::to_string(b.CountryCode), false);
  appendMember(&r.text, "is_possible", b.IsPossible ? "true" : "false", false);
  appendMember(&r.text, "is_valid", b.IsValid ? "true" : "false", false);
  appendMember(&r.text, "international_formatted", jsonString(b.InternationalFormatted), false);
  appendMember(&r.text, "national_formatted", jsonString(b.NationalFormatted), true);
  r.text += "}";
  return r;
}

Rendered renderJson(const errorResponse& b) {
  Rendered r;
  r.text = "{\n";
  appendMember(&r.text, "Message", jsonString(b.Message), false);
  appendMember(&r.text, "Error", jsonString(b.Error), true);
  r.text += "}";
  return r;
}

void writeRendered(ResponseWriter& w, int64_t status, const Rendered& rendered) {
  if (!rendered.ok) {
    writeTextError(w, rendered.failure, 500);
    return;
  }
  if (status < 100 || status > 999) throw std::invalid_argument("invalid status code");
  w.header().set("Content-Type", "application/json");
  w.writeHeader(static_cast<int>(status));
  w.write(rendered.text);
}

}  // namespace quorvane
