// Test helpers for the engine's tests: the startup build, metadata records written in
// protobuf text form, and scoped installation of such records in the metadata indexes that
// restores what was there before. Tests that install fixtures must not run concurrently with
// each other.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "phonemetadata.pb.h"
#include "phonenumber.pb.h"
#include "telvora/metadata_store.h"
#include "telvora/startup.h"

namespace i18n::telvora::testing {

// Register with ::testing::AddGlobalTestEnvironment where every test of a program needs the
// tables and patterns.
class StartupEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { buildTablesAndPatterns(); }
};

inline PhoneMetadata metadataFromText(std::string_view text) {
  PhoneMetadata metadata;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &metadata)) << text;
  return metadata;
}

inline PhoneNumber numberOf(int32_t countryCode, uint64_t nationalNumber,
                            std::string_view extension = "") {
  PhoneNumber number;
  number.set_country_code(countryCode);
  number.set_national_number(nationalNumber);
  if (!extension.empty()) number.set_extension(std::string(extension));
  return number;
}

// Puts metadata under a region code, or under its calling code for region "001", for the
// life of the object.
class ScopedMetadata {
 public:
  explicit ScopedMetadata(const PhoneMetadata& metadata) : metadata_(metadata) {
    if (metadata_.id() == "001") {
      code_ = metadata_.country_code();
      auto& index = *countryCodeToNonGeographicalMetadataMap;
      auto it = index.find(code_);
      hadEntry_ = it != index.end();
      if (hadEntry_) previous_ = it->second;
      index[code_] = &metadata_;
    } else {
      auto& index = *regionToMetadataMap;
      auto it = index.find(metadata_.id());
      hadEntry_ = it != index.end();
      if (hadEntry_) previous_ = it->second;
      index[metadata_.id()] = &metadata_;
      wasSupported_ = supportedRegions->count(metadata_.id()) > 0;
      supportedRegions->insert(metadata_.id());
    }
  }
  ~ScopedMetadata() {
    if (metadata_.id() == "001") {
      if (hadEntry_) {
        (*countryCodeToNonGeographicalMetadataMap)[code_] = previous_;
      } else {
        countryCodeToNonGeographicalMetadataMap->erase(code_);
      }
      return;
    }
    if (hadEntry_) {
      (*regionToMetadataMap)[metadata_.id()] = previous_;
    } else {
      regionToMetadataMap->erase(metadata_.id());
    }
    if (!wasSupported_) supportedRegions->erase(metadata_.id());
  }
  ScopedMetadata(const ScopedMetadata&) = delete;
  ScopedMetadata& operator=(const ScopedMetadata&) = delete;

 private:
  const PhoneMetadata metadata_;
  int64_t code_ = 0;
  bool hadEntry_ = false;
  bool wasSupported_ = false;
  const PhoneMetadata* previous_ = nullptr;
};

// Several records installed as ScopedMetadata installs one, for the life of the object.
// Restores newest first, so that a key given twice gets back its original entry.
class MetadataOverride {
 public:
  MetadataOverride() = default;
  MetadataOverride(const MetadataOverride&) = delete;
  MetadataOverride& operator=(const MetadataOverride&) = delete;
  ~MetadataOverride() {
    while (!installed_.empty()) installed_.pop_back();
  }
  void add(std::string_view text) {
    installed_.push_back(std::make_unique<ScopedMetadata>(metadataFromText(text)));
  }

 private:
  std::vector<std::unique_ptr<ScopedMetadata>> installed_;
};

// Whether the embedded metadata has been loaded (a region with formatting rules is present).
inline bool embeddedMetadataLoaded() {
  auto it = regionToMetadataMap->find("US");
  return it != regionToMetadataMap->end() && it->second != nullptr &&
         it->second->number_format_size() > 0;
}

// Rules as the embedded "US", "GB" and 800 entries hold them, for use before that data loads.
inline constexpr std::string_view kUsRules = R"pb(
  id: "US" country_code: 1 international_prefix: "011" national_prefix: "1"
  same_mobile_and_fixed_line_pattern: true
  general_desc { national_number_pattern: "[2-9]\\d{9}" possible_number_pattern: "\\d{7,10}" }
  number_format { pattern: "(\\d{3})(\\d{4})" format: "$1-$2" }
  number_format { pattern: "(\\d{3})(\\d{3})(\\d{4})" format: "($1) $2-$3" }
  intl_number_format { pattern: "(\\d{3})(\\d{3})(\\d{4})" format: "$1-$2-$3" }
)pb";
inline constexpr std::string_view kGbRules = R"pb(
  id: "GB" country_code: 44 international_prefix: "00" national_prefix: "0"
  number_format {
    pattern: "(7\\d{3})(\\d{6})" format: "$1 $2"
    leading_digits_pattern: "7(?:[1-57-9]|62)"
    leading_digits_pattern: "7(?:[1-57-9]|624)"
    national_prefix_formatting_rule: "0$1"
  }
  number_format {
    pattern: "(\\d{2})(\\d{4})(\\d{4})" format: "$1 $2 $3"
    leading_digits_pattern: "2|5[56]|7[06]"
    national_prefix_formatting_rule: "0$1"
  }
)pb";
inline constexpr std::string_view kNonGeo800Rules = R"pb(
  id: "001" country_code: 800 international_prefix: ""
  same_mobile_and_fixed_line_pattern: true
  general_desc { national_number_pattern: "\\d{8}" possible_number_pattern: "\\d{8}" }
  toll_free { national_number_pattern: "\\d{8}" possible_number_pattern: "\\d{8}" }
  number_format { pattern: "(\\d{4})(\\d{4})" format: "$1 $2" }
)pb";

}  // namespace i18n::telvora::testing
