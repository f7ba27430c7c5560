// The process-wide cache of compiled metadata patterns: pattern text (compared byte for byte)
// to a shared, immutable compiled pattern, never evicted. Every metadata pattern the engine
// matches comes through here, filed under exactly the text that was compiled: the raw text,
// its whole-text form "^(?:p)$" or its prefix form "^(?:p)". Constant patterns never do.
//
// Thread-safety: regCacheMutex guards regexCache and nothing else. A lookup holds the shared
// mode, an insertion the exclusive mode, each for one map access; compilation happens outside
// the lock, so two requests may compile one text and the later insertion wins. A caller keeps
// its pattern alive through its own reference, so a replaced entry stays valid for it.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "telvora/request_abort.h"

namespace re2 {
class RE2;
}

namespace i18n::telvora {

// Created empty by buildTablesAndPatterns.
extern std::unordered_map<std::string, std::shared_ptr<const re2::RE2>>* regexCache;
extern std::shared_mutex regCacheMutex;

// The pattern stored under key and true, or nullptr and false.
std::pair<std::shared_ptr<const re2::RE2>, bool> readFromRegexCache(const std::string& key);
// Stores value under key, replacing an earlier entry.
void writeToRegexCache(const std::string& key, std::shared_ptr<const re2::RE2> value);

// Compiles key with RE2's quiet options, holding no lock. A text that does not compile
// raises PatternCompileError, which ends the running request; nothing is stored then.
std::shared_ptr<const re2::RE2> compilePattern(const std::string& key);

// The way every user reaches a metadata pattern: look key up; on a miss compile it, store it
// under key and use the pattern just compiled.
std::shared_ptr<const re2::RE2> cachedPattern(const std::string& key);

// The key forms of a metadata pattern text p.
std::string wholeTextForm(std::string_view p);  // "^(?:" + p + ")$"
std::string prefixForm(std::string_view p);     // "^(?:" + p + ")"

// cachedPattern(wholeTextForm(p)) and cachedPattern(prefixForm(p)). The key is built in a
// buffer of the calling thread, not a new string: a request looks up some thirty keys.
std::shared_ptr<const re2::RE2> cachedWholeTextPattern(std::string_view p);
std::shared_ptr<const re2::RE2> cachedPrefixPattern(std::string_view p);

}  // namespace i18n::telvora
