// The "/parse" reply records, their JSON form and writeResponse, which sends one of them as
// the whole reply. The JSON text is indented by four blanks, keeps the members in declaration
// order, escapes "<", ">", "&", U+2028 and U+2029, and repairs ill-formed UTF-8 with U+FFFD,
// one per offending byte; there is no line feed after the closing brace.
//
// Called by the "/parse" handler. Everything here works on the caller's own values; any number
// of tasks may call it at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cmd/quorvane/http_reply.h"

namespace quorvane {

struct successResponse {
  uint64_t NationalNumber = 0;
  int32_t CountryCode = 0;
  bool IsPossible = false;
  bool IsValid = false;
  std::string InternationalFormatted;
  std::string NationalFormatted;
};

struct errorResponse {
  std::string Message;
  std::string Error;
};

// A rendered body, or the text of the failure that stopped the rendering.
struct Rendered {
  bool ok = true;
  std::string text;
  std::string failure;
};

// Appends `text` as a JSON string, quotation marks included.
void appendJsonString(std::string* out, std::string_view text);

Rendered renderJson(const successResponse& body);
Rendered renderJson(const errorResponse& body);

// Sends a rendered body with `status` as "application/json", or, when rendering failed, the
// plain-text 500 reply with the failure's text.
void writeRendered(ResponseWriter& w, int64_t status, const Rendered& rendered);

template <typename Body>
void writeResponse(ResponseWriter& w, int64_t status, const Body& body) {
  writeRendered(w, status, renderJson(body));
}

}  // namespace quorvane
