#include "telvora/metadata_store.h"

namespace i18n::telvora {

std::unordered_map<std::string, const PhoneMetadata*>* regionToMetadataMap = nullptr;
std::unordered_map<int64_t, const PhoneMetadata*>* countryCodeToNonGeographicalMetadataMap =
    nullptr;
std::unordered_set<std::string>* supportedRegions = nullptr;

void registerMetadataTypes() {}
void registerMetadataSchemaFile() {}
void registerNumberTypes() {}
void registerNumberSchemaFile() {}
void loadMetadataAndRegions() {}

}  // namespace i18n::telvora
