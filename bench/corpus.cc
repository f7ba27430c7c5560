#include "corpus.h"

#include <algorithm>
#include <string_view>

#include "phonemetadata.pb.h"
#include "telvora/metadata_store.h"

namespace bench {
namespace {

using i18n::telvora::PhoneMetadata;
using i18n::telvora::PhoneNumberDesc;

// Splits digits into blocks of three with the given separator, the last block taking the rest.
std::string grouped(std::string_view digits, char sep) {
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 3) {
    if (!out.empty()) out += sep;
    size_t n = digits.size() - i <= 4 ? digits.size() - i : 3;
    out.append(digits.substr(i, n));
    if (n != 3) break;
  }
  return out;
}

// The plain international dialling prefix of a region, when its pattern is a plain digit text.
std::string plainIdd(const PhoneMetadata& m) {
  const std::string& idd = m.has_preferred_international_prefix()
                               ? m.preferred_international_prefix()
                               : m.international_prefix();
  if (idd.empty() || !std::all_of(idd.begin(), idd.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  return idd;
}

// The example numbers of an entry, one per number class that has one.
std::vector<std::string> exampleNumbers(const PhoneMetadata& m) {
  const PhoneNumberDesc* classes[] = {&m.fixed_line(), &m.mobile(), &m.toll_free(),
                                      &m.premium_rate(), &m.shared_cost(), &m.personal_number(),
                                      &m.voip(), &m.pager(), &m.uan(), &m.voicemail()};
  std::vector<std::string> out;
  for (const PhoneNumberDesc* desc : classes) {
    if (desc->has_example_number()) out.push_back(desc->example_number());
  }
  return out;
}

}  // namespace

std::vector<TypedNumber> BuildCorpus() {
  std::vector<const PhoneMetadata*> entries;
  for (const auto& [region, metadata] : *i18n::telvora::regionToMetadataMap)
    entries.push_back(metadata);
  std::sort(entries.begin(), entries.end(),
            [](const PhoneMetadata* a, const PhoneMetadata* b) { return a->id() < b->id(); });

  std::vector<TypedNumber> corpus;
  size_t form = 0;
  for (const PhoneMetadata* m : entries) {
    for (const std::string& nsn : exampleNumbers(*m)) {
      const std::string cc = std::to_string(m->country_code());
      std::string text;
      switch (form++ % 5) {
        case 0: text = grouped(nsn, ' '); break;
        case 1: text = m->national_prefix() + grouped(nsn, '-'); break;
        case 2: {
          const size_t area = std::min<size_t>(3, nsn.size());
          text.append("(").append(nsn, 0, area).append(") ");
          text += grouped(std::string_view(nsn).substr(area), '.');
          break;
        }
        case 3: text.append("+").append(cc).append(" ") += grouped(nsn, ' '); break;
        case 4: {
          std::string idd = plainIdd(*m);
          if (idd.empty()) {
            text.append("+").append(cc).append(nsn);
          } else {
            text.append(idd).append(" ").append(cc).append(" ") += grouped(nsn, ' ');
          }
          break;
        }
      }
      corpus.push_back({text, m->id()});
    }
  }

  // The non-geographic entities are only ever reached with "+" and their calling code; the
  // default region is one that names no region, as a client without a country would send.
  std::vector<const PhoneMetadata*> entities;
  for (const auto& [code, metadata] : *i18n::telvora::countryCodeToNonGeographicalMetadataMap)
    entities.push_back(metadata);
  std::sort(entities.begin(), entities.end(), [](const PhoneMetadata* a, const PhoneMetadata* b) {
    return a->country_code() < b->country_code();
  });
  for (const PhoneMetadata* m : entities) {
    for (const std::string& nsn : exampleNumbers(*m)) {
      std::string text("+");
      text.append(std::to_string(m->country_code())).append(" ") += grouped(nsn, ' ');
      corpus.push_back({text, "ZZ"});
    }
  }
  return corpus;
}

}  // namespace bench
