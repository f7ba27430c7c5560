// The metadata store: the indexes over the embedded numbering plan, their accessors, the
// schema registration and the start-up loading step.
//
// Written only by start-up, on the start-up thread; read-only afterwards, and read by any
// number of request threads without locks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace i18n::telvora {

class PhoneMetadata;

// Created empty by buildTablesAndPatterns, filled by loadMetadataAndRegions.
extern std::unordered_map<std::string, const PhoneMetadata*>* regionToMetadataMap;
extern std::unordered_map<int64_t, const PhoneMetadata*>* countryCodeToNonGeographicalMetadataMap;
extern std::unordered_set<std::string>* supportedRegions;

// Start-up steps, run by buildTablesAndPatterns in this order.
void registerMetadataTypes();
void registerMetadataSchemaFile();
void registerNumberTypes();
void registerNumberSchemaFile();
void loadMetadataAndRegions();

}  // namespace i18n::telvora
