// The calling-code table: each of the 215 country calling codes the library knows, mapped to
// the ordered list of region codes sharing it, main region first and the others in
// alphabetical order. The nine non-geographic calling codes map to the single entry "001".
//
// Built once by buildTablesAndPatterns (its first step); read-only afterwards and read by any
// number of threads without locks. A calling code that is not a key is an ordinary answer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace i18n::telvora {

extern const std::unordered_map<int64_t, std::vector<std::string>>* CountryCodeToRegion;

// Start-up step, called only by buildTablesAndPatterns.
void buildCountryCodeToRegion();

}  // namespace i18n::telvora
