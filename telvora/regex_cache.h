// The process-wide cache of compiled metadata patterns: pattern text to compiled pattern,
// never evicted. Guarded by regCacheMutex: lookups take the shared mode, insertions the
// exclusive mode; compilation happens outside the lock.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace re2 {
class RE2;
}

namespace i18n::telvora {

// Created empty by buildTablesAndPatterns.
extern std::unordered_map<std::string, std::shared_ptr<const re2::RE2>>* regexCache;
extern std::shared_mutex regCacheMutex;

}  // namespace i18n::telvora
