// A fixed, mixed corpus of numbers as people type them, built from the example numbers of the
// embedded numbering plan. Used by the benchmarks; needs buildTablesAndPatterns to have run.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TypedNumber {
  std::string text;    // as a person would type it
  std::string region;  // default region handed to Parse
};

// Every example number of every region, in one of five typed forms chosen in turn: grouped
// national digits, with the national prefix, bracketed area code, "+" with the calling code,
// and the region's international dialling prefix followed by the calling code. Ordered by
// region code, so the corpus is the same on every run. Then the example numbers of the
// non-geographic entities, with "+" and their calling code.
std::vector<TypedNumber> BuildCorpus();

}  // namespace bench
