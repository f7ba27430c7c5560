// The engine's lookups over the start-up tables: supported regions, known calling codes, the
// PhoneMetadata of a region or of a non-geographic calling code, the main region of a calling
// code and the calling code of a region; and the national significant number of a number.
//
// Everything read here (CountryCodeToRegion, supportedRegions and the metadata indexes) is
// read-only after start-up, so any number of threads may call these at once without locks.
// A PhoneMetadata handed out is the index's own record: callers only read it. Calling codes
// travel as signed 64-bit integers; a 32-bit field is widened with its sign.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace i18n::telvora {

class PhoneMetadata;
class PhoneNumber;

// Region code of a calling code that no region has.
inline constexpr std::string_view UNKNOWN_REGION = "ZZ";

// True when regionCode is not empty and a supported region (exact bytes; "001" is none).
bool isValidRegionCode(std::string_view regionCode);
// True when CountryCodeToRegion lists the calling code (non-geographic ones included).
bool hasValidCountryCallingCode(int64_t countryCallingCode);

// The region's metadata, or nullptr unless isValidRegionCode holds.
const PhoneMetadata* getMetadataForRegion(std::string_view regionCode);
// The non-geographic entity's metadata, or nullptr (also for every geographic calling code).
const PhoneMetadata* getMetadataForNonGeographicalRegion(int64_t countryCallingCode);
// For region "001" the entity of the calling code, else the region's metadata (the calling
// code then plays no part).
const PhoneMetadata* getMetadataForRegionOrCallingCode(int64_t countryCallingCode,
                                                       std::string_view regionCode);

// The main region of a calling code (first of its list; "001" for a non-geographic one), or
// "ZZ" when the table does not list it.
std::string GetRegionCodeForCountryCode(int64_t countryCallingCode);
// The calling code of a region that has metadata, else 0.
int64_t getCountryCodeForValidRegion(std::string_view regionCode);

// The leading zeros (when the Italian-leading-zero flag is set) and the decimal national
// number. Without a number: "0".
std::string GetNationalSignificantNumber(const PhoneNumber* number);
std::string GetNationalSignificantNumber(const PhoneNumber& number);

}  // namespace i18n::telvora
