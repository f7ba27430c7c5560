#include "cmd/quorvane/handlers.h"

#include <string>

#include "cmd/quorvane/form.h"
#include "cmd/quorvane/json.h"
#include "telvora/telvora.h"

namespace quorvane {

namespace tv = i18n::telvora;

const std::string_view indexPage =
    "\n"
    "<html>\n"
    "  <title>Quorvane</title>\n"
    "  <body>\n"
    "\t<form>\n"
    "\t  <input type=\"text\" name=\"phone\" value=\"2015550123\" />\n"
    "\t  <input type=\"text\" name=\"country\" value=\"US\" />\n"
    "\t  <input type=\"submit\" value=\"Submit\" />\n"
    "\t</form>\n"
    "  </body>\n"
    "</html>\n";

boost::asio::awaitable<void> parse(ResponseWriter& w, Request& r) {
  FormValues form = co_await readForm(r);
  const std::string_view phone = form.get("phone");
  if (phone.empty()) {
    writeResponse(w, 400, errorResponse{"missing body", "missing 'phone' parameter"});
    co_return;
  }
  const std::string_view country = form.get("country");

  tv::PhoneNumber number;
  if (const tv::Error* err = tv::Parse(phone, country, &number); err != nullptr) {
    writeResponse(w, 400, errorResponse{"error parsing phone", std::string(err->text())});
    co_return;
  }
  successResponse reply;
  reply.IsPossible = tv::IsPossibleNumber(number);
  reply.IsValid = tv::IsValidNumber(number);
  reply.NationalFormatted = tv::Format(number, tv::NATIONAL);
  reply.InternationalFormatted = tv::Format(number, tv::INTERNATIONAL);
  reply.NationalNumber = number.national_number();
  reply.CountryCode = number.country_code();
  writeResponse(w, 200, reply);
}

boost::asio::awaitable<void> index(ResponseWriter& w, Request&) {
  w.writeHeader(200);
  w.write(indexPage);
  co_return;
}

}  // namespace quorvane
