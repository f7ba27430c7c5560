/*
 * Builds the two reply bodies as indented JSON text and sends a rendered body through the response
 * writer. Each renderer appends its members in a fixed order to one string, while small helpers
 * handle indentation, quoting and the comma or line end. Keys and string values alike pass through
 * one escaping routine, which also replaces ill-formed UTF-8.
 */
#include "cmd/quorvane/json.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "telvora/utf8.h"

namespace quorvane {
namespace {

// Members are written straight into the reply text: no value is built on its own first.
void appendKey(std::string* out, std::string_view key) {
  *out += "    ";
  appendJsonString(out, key);
  *out += ": ";
}

// JSON forbids a comma after the final member, so the last call for an object, and no other, must
// pass true.
void appendEnd(std::string* out, bool last) { *out += last ? "\n" : ",\n"; }

// Ends with a comma in every case, so a number cannot be the last member of an object;
// appendBoolMember has the same limit.
template <typename Int>
void appendNumberMember(std::string* out, std::string_view key, Int value) {
  appendKey(out, key);
  // The longest values in use take 20 characters for a uint64_t and 11 for an int32_t, so to_chars
  // cannot run out of room.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, end);
  appendEnd(out, false);
}

void appendBoolMember(std::string* out, std::string_view key, bool value) {
  appendKey(out, key);
  *out += value ? "true" : "false";
  appendEnd(out, false);
}

void appendStringMember(std::string* out, std::string_view key, std::string_view value,
                        bool last) {
  appendKey(out, key);
  appendJsonString(out, value);
  appendEnd(out, last);
}

// An ASCII byte that a JSON string holds as it is.
bool isPlainJsonByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void appendJsonString(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // A run of bytes that stand for themselves goes in at once.
    size_t plain = i;
    while (plain < text.size() && isPlainJsonByte(static_cast<unsigned char>(text[plain]))) ++plain;
    out->append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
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
    // An encoded U+FFFD in the input is three bytes wide, so it fails the width test below and is
    // copied unchanged.
    auto [rune, n] = i18n::telvora::decodeRune(text, i);
    // One byte wide, U+FFFD marks a byte at which no well-formed sequence starts.
    if (rune == 0xFFFD && n == 1) {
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
  r.text.reserve(192 + b.InternationalFormatted.size() + b.NationalFormatted.size());
  r.text = "{\n";
  appendNumberMember(&r.text, "national_number", b.NationalNumber);
  appendNumberMember(&r.text, "country_code", b.CountryCode);
  appendBoolMember(&r.text, "is_possible", b.IsPossible);
  appendBoolMember(&r.text, "is_valid", b.IsValid);
  appendStringMember(&r.text, "international_formatted", b.InternationalFormatted, false);
  appendStringMember(&r.text, "national_formatted", b.NationalFormatted, true);
  r.text += "}";
  return r;
}

Rendered renderJson(const errorResponse& b) {
  Rendered r;
  r.text = "{\n";
  appendStringMember(&r.text, "Message", b.Message, false);
  appendStringMember(&r.text, "Error", b.Error, true);
  r.text += "}";
  return r;
}

void writeRendered(ResponseWriter& w, int64_t status, const Rendered& rendered) {
  if (!rendered.ok) {
    writeTextError(w, rendered.failure, 500);
    return;
  }
  // Checked at 64 bits, before the cast and before any header is set: 4294967496 would otherwise
  // narrow to 200.
  if (status < 100 || status > 999) throw std::invalid_argument("invalid status code");
  w.header().set("Content-Type", "application/json");
  w.writeHeader(static_cast<int>(status));
  w.write(rendered.text);
}

}  // namespace quorvane
