// Fuzzes Parse and what the service does with a parsed number, checking what the service relies
// on: a failure is one of the fixed error values, a success has a known calling code and both
// fields set, and the E164 and international forms start with that calling code.
// The first input byte picks the default region: an index into a fixed list of regions, or, past
// its end, the next two bytes taken as the region code as they stand (so unsupported and
// ill-formed codes are reached too).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "telvora/countrycode_to_region.h"
#include "telvora/telvora.h"

namespace {

constexpr std::string_view kRegions[] = {"US", "GB", "DE", "FR", "IT", "BR", "AR", "MX",
                                         "IN", "JP", "CN", "RU", "AU", "NZ", "ZA", "CA",
                                         "001", "", "ZZ", "us"};

[[noreturn]] void fail(const char* what, std::string_view region, std::string_view input) {
  std::fprintf(stderr, "parse_fuzz: %s\nregion: \"%.*s\"\ninput: \"%.*s\"\n", what,
               static_cast<int>(region.size()), region.data(), static_cast<int>(input.size()),
               input.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    i18n::telvora::buildTablesAndPatterns();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t pick = static_cast<uint8_t>(input[0]);
  input.remove_prefix(1);
  std::string region;
  if (pick < std::size(kRegions)) {
    region = kRegions[pick];
  } else if (input.size() >= 2) {
    region = std::string(input.substr(0, 2));
    input.remove_prefix(2);
  }
  namespace t = i18n::telvora;
  t::PhoneNumber number;
  const t::Error* err = t::Parse(input, region, &number);
  if (err != nullptr) {
    // Only the fixed values, and never a national number with them.
    if (err != t::ErrNotANumber && err != t::ErrInvalidCountryCode && err != t::ErrTooShortNSN &&
        err != t::ErrTooShortAfterIDD && err != t::ErrNumTooLong)
      fail("Parse failed with a value that is not one of its errors", region, input);
    if (number.has_national_number()) fail("a failed Parse set the national number", region, input);
    return 0;
  }
  if (!number.has_country_code() || !number.has_national_number())
    fail("a successful Parse left a field unset", region, input);
  if (number.country_code() == 0 || t::CountryCodeToRegion->count(number.country_code()) == 0)
    fail("a successful Parse gave an unknown calling code", region, input);
  t::IsPossibleNumber(number);
  t::IsValidNumber(number);
  const std::string cc = std::to_string(number.country_code());
  std::string e164 = t::Format(number, t::E164);
  if (e164.compare(0, cc.size() + 1, "+" + cc) != 0 ||
      e164.find_first_not_of("0123456789", 1) != std::string::npos)
    fail(("E164 form is not + and digits: " + e164).c_str(), region, input);
  std::string intl = t::Format(number, t::INTERNATIONAL);
  if (intl.compare(0, cc.size() + 2, "+" + cc + " ") != 0)
    fail(("international form does not start with the calling code: " + intl).c_str(), region,
         input);
  t::Format(number, t::NATIONAL);
  t::Format(number, t::RFC3966);
  return 0;
}
