// Fuzzes Parse and what the service does with a parsed number. The first input byte picks the
// default region: an index into a fixed list of regions, or, past its end, the next two bytes
// taken as the region code as they stand (so unsupported and ill-formed codes are reached too).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "telvora/telvora.h"

namespace {

constexpr std::string_view kRegions[] = {"US", "GB", "DE", "FR", "IT", "BR", "AR", "MX",
                                         "IN", "JP", "CN", "RU", "AU", "NZ", "ZA", "CA",
                                         "001", "", "ZZ", "us"};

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
  i18n::telvora::PhoneNumber number;
  if (i18n::telvora::Parse(input, region, &number) == nullptr) {
    i18n::telvora::IsPossibleNumber(number);
    i18n::telvora::IsValidNumber(number);
    for (auto style : {i18n::telvora::E164, i18n::telvora::INTERNATIONAL, i18n::telvora::NATIONAL,
                       i18n::telvora::RFC3966})
      i18n::telvora::Format(number, style);
  }
  return 0;
}
