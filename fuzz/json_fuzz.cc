// Fuzzes the JSON writer of the "/parse" replies. The first byte picks the record (even: a
// success reply, odd: an error reply); the next bytes fill its numbers and flags, and the rest,
// cut in two by one more byte, its two texts. Every rendered body is read back by a strict
// reader of its own here, which checks the layout byte for byte, the members and their order,
// that no raw "<", ">", "&", U+2028 or U+2029 and nothing but well-formed UTF-8 is written, and
// that each text reads back as the input with every stray byte turned into U+FFFD.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/quorvane/http_reply.h"
#include "cmd/quorvane/json.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "json_fuzz: %s\n--- text (%zu bytes) ---\n%.*s\n---\n", what, text.size(),
                static_cast<int>(text.size()), text.data());
  std::abort();
}

void check(bool ok, const char* what, std::string_view text) {
  if (!ok) fail(what, text);
}

void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Decodes the code point at s[*i] by value: the sequence length from the lead byte, then the
// value checked against the shortest form, the surrogates and the top of the code space.
// Returns false, leaving *i alone, when no well-formed sequence starts there.
bool decodeAt(std::string_view s, size_t* i, uint32_t* cp) {
  auto b = static_cast<unsigned char>(s[*i]);
  size_t n;
  uint32_t v, min;
  if (b < 0x80) {
    *cp = b;
    ++*i;
    return true;
  } else if ((b & 0xe0) == 0xc0) {
    n = 2, v = b & 0x1f, min = 0x80;
  } else if ((b & 0xf0) == 0xe0) {
    n = 3, v = b & 0x0f, min = 0x800;
  } else if ((b & 0xf8) == 0xf0) {
    n = 4, v = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (s.size() - *i < n) return false;
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[*i + k]);
    if ((c & 0xc0) != 0x80) return false;
    v = (v << 6) | (c & 0x3f);
  }
  if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return false;
  *cp = v;
  *i += n;
  return true;
}

// The text as a reader of the JSON should get it back.
std::string repaired(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    uint32_t cp;
    if (decodeAt(s, &i, &cp)) {
      out += s.substr(start, i - start);
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case digits are never written
}

// Reads one JSON string at the start of *s, consuming it; checks that the writer escaped
// exactly what it must.
std::string readString(std::string_view* s, std::string_view whole) {
  check(!s->empty() && s->front() == '"', "string does not start with a quotation mark", whole);
  s->remove_prefix(1);
  std::string out;
  for (;;) {
    check(!s->empty(), "string not closed", whole);
    auto c = static_cast<unsigned char>(s->front());
    if (c == '"') {
      s->remove_prefix(1);
      return out;
    }
    check(c >= 0x20, "raw control byte inside a string", whole);
    check(c != '<' && c != '>' && c != '&', "raw <, > or & inside a string", whole);
    if (c != '\\') {
      size_t i = 0;
      uint32_t cp;
      check(decodeAt(*s, &i, &cp), "ill-formed UTF-8 in the output", whole);
      check(cp != 0x2028 && cp != 0x2029, "raw U+2028 or U+2029 in the output", whole);
      out.append(s->data(), i);
      s->remove_prefix(i);
      continue;
    }
    check(s->size() >= 2, "escape cut short", whole);
    char e = (*s)[1];
    s->remove_prefix(2);
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        check(s->size() >= 4, "\\u escape cut short", whole);
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
          int d = hexDigit((*s)[k]);
          check(d >= 0, "bad \\u escape", whole);
          v = v * 16 + static_cast<uint32_t>(d);
        }
        s->remove_prefix(4);
        // Only what must be escaped is: control bytes without a short form, <, >, &, the two
        // separators and the replacement of a stray byte.
        bool needed = (v < 0x20 && v != '\n' && v != '\r' && v != '\t') || v == '<' ||
                      v == '>' || v == '&' || v == 0x2028 || v == 0x2029 || v == 0xfffd;
        check(needed, "needless \\u escape", whole);
        appendUtf8(&out, v);
        break;
      }
      default:
        fail("unknown escape", whole);
    }
  }
}

// Reads an unsigned decimal number: no sign, no leading zero, no fraction or exponent.
uint64_t readUnsigned(std::string_view* s, std::string_view whole) {
  size_t n = 0;
  while (n < s->size() && (*s)[n] >= '0' && (*s)[n] <= '9') ++n;
  check(n > 0 && n <= 20, "not a number", whole);
  check(n == 1 || (*s)[0] != '0', "leading zero", whole);
  std::string digits(s->substr(0, n));
  s->remove_prefix(n);
  errno = 0;
  uint64_t v = std::strtoull(digits.c_str(), nullptr, 10);
  check(errno == 0, "number out of range", whole);
  return v;
}

bool readBool(std::string_view* s, std::string_view whole) {
  if (s->substr(0, 4) == "true") {
    s->remove_prefix(4);
    return true;
  }
  check(s->substr(0, 5) == "false", "not a boolean", whole);
  s->remove_prefix(5);
  return false;
}

void expect(std::string_view* s, std::string_view lit, const char* what, std::string_view whole) {
  check(s->substr(0, lit.size()) == lit, what, whole);
  s->remove_prefix(lit.size());
}

// One member line up to its value: four blanks, the key, a colon and one blank.
void memberStart(std::string_view* s, std::string_view key, std::string_view whole) {
  expect(s, "    ", "member not indented by four blanks", whole);
  check(readString(s, whole) == key, "wrong key or key out of order", whole);
  expect(s, ": ", "no colon and blank after the key", whole);
}

void memberEnd(std::string_view* s, bool last, std::string_view whole) {
  expect(s, last ? "\n" : ",\n", "member line not ended as it should be", whole);
}

// The reply as the client gets it, through the response writer.
void checkWritten(const quorvane::Rendered& r, std::string_view text) {
  quorvane::ResponseWriter w;
  quorvane::writeRendered(w, 200, r);
  check(w.status() == 200, "status not sent", text);
  check(w.sentHeader().get("Content-Type") == "application/json", "wrong content type", text);
  check(w.body() == text, "body differs from the rendered text", text);
}

struct Input {
  std::string_view rest;
  uint8_t byte() {
    if (rest.empty()) return 0;
    auto b = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  uint64_t bytes(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | byte();
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  bool success = (in.byte() & 1) == 0;
  if (success) {
    quorvane::successResponse b;
    b.NationalNumber = in.bytes(8);
    b.CountryCode = static_cast<int32_t>(static_cast<uint32_t>(in.bytes(4)));
    uint8_t flags = in.byte();
    b.IsPossible = flags & 1;
    b.IsValid = flags & 2;
    uint8_t share = in.byte();
    size_t cut = in.rest.size() * share / 255;
    b.InternationalFormatted = std::string(in.rest.substr(0, cut));
    b.NationalFormatted = std::string(in.rest.substr(cut));

    quorvane::Rendered r = quorvane::renderJson(b);
    check(r.ok, "rendering failed", r.failure);
    std::string_view t = r.text, s = t;
    expect(&s, "{\n", "no opening brace line", t);
    memberStart(&s, "national_number", t);
    check(readUnsigned(&s, t) == b.NationalNumber, "national_number differs", t);
    memberEnd(&s, false, t);
    memberStart(&s, "country_code", t);
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    uint64_t magnitude = readUnsigned(&s, t);
    check(!(negative && magnitude == 0), "negative zero", t);
    int64_t cc = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    check(cc == b.CountryCode, "country_code differs", t);
    memberEnd(&s, false, t);
    memberStart(&s, "is_possible", t);
    check(readBool(&s, t) == b.IsPossible, "is_possible differs", t);
    memberEnd(&s, false, t);
    memberStart(&s, "is_valid", t);
    check(readBool(&s, t) == b.IsValid, "is_valid differs", t);
    memberEnd(&s, false, t);
    memberStart(&s, "international_formatted", t);
    check(readString(&s, t) == repaired(b.InternationalFormatted),
          "international_formatted does not read back", t);
    memberEnd(&s, false, t);
    memberStart(&s, "national_formatted", t);
    check(readString(&s, t) == repaired(b.NationalFormatted), "national_formatted does not read back",
          t);
    memberEnd(&s, true, t);
    check(s == "}", "text does not end with the closing brace", t);
    checkWritten(r, t);
  } else {
    quorvane::errorResponse b;
    uint8_t share = in.byte();
    size_t cut = in.rest.size() * share / 255;
    b.Message = std::string(in.rest.substr(0, cut));
    b.Error = std::string(in.rest.substr(cut));

    quorvane::Rendered r = quorvane::renderJson(b);
    check(r.ok, "rendering failed", r.failure);
    std::string_view t = r.text, s = t;
    expect(&s, "{\n", "no opening brace line", t);
    memberStart(&s, "Message", t);
    check(readString(&s, t) == repaired(b.Message), "Message does not read back", t);
    memberEnd(&s, false, t);
    memberStart(&s, "Error", t);
    check(readString(&s, t) == repaired(b.Error), "Error does not read back", t);
    memberEnd(&s, true, t);
    check(s == "}", "text does not end with the closing brace", t);
    checkWritten(r, t);
  }

  // The string writer alone, on the whole input, appended to text already there.
  std::string out = "x";
  quorvane::appendJsonString(&out, std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view s = std::string_view(out).substr(1);
  check(readString(&s, out) == repaired(std::string_view(reinterpret_cast<const char*>(data), size)),
        "appendJsonString does not read back", out);
  check(s.empty(), "bytes after the string", out);
  return 0;
}
