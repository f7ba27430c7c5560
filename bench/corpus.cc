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
    const PhoneNumberDesc* classes[] = {&m->fixed_line(), &m->mobile(), &m->toll_free(),
                                        &m->premium_rate(), &m->shared_cost(), &m->personal_number(),
                                        &m->voip(), &m->pager(), &m->uan(), &m->voicemail()};
    for (const PhoneNumberDesc* desc : classes) {
      if (!desc->has_example_number()) continue;
      const std::string& nsn = desc->example_number();
      const std::string cc = std::to_string(m->country_code());
      std::string text;
      switch (form++ % 5) {
        case 0: text = grouped(nsn, ' '); break;
        case 1: text = m->national_prefix() + grouped(nsn, '-'); break;
        case 2: text = "(" + nsn.substr(0, 3) + ") " + grouped(nsn.substr(std::min<size_t>(3, nsn.size())), '.'); break;
        case 3: text = "+" + cc + " " + grouped(nsn, ' '); break;
        case 4: {
          std::string idd = plainIdd(*m);
          text = idd.empty() ? "+" + cc + nsn : idd + " " + cc + " " + grouped(nsn, ' ');
          break;
        }
      }
      corpus.push_back({text, m->id()});
    }
  }
  return corpus;
}

}  // namespace bench
