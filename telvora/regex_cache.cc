#include "telvora/regex_cache.h"

#include <mutex>

#include <re2/re2.h>

namespace i18n::telvora {

std::unordered_map<std::string, std::shared_ptr<const re2::RE2>>* regexCache = nullptr;
std::shared_mutex regCacheMutex;

std::pair<std::shared_ptr<const re2::RE2>, bool> readFromRegexCache(const std::string& key) {
  std::shared_lock lock(regCacheMutex);
  auto it = regexCache->find(key);
  if (it == regexCache->end()) return {nullptr, false};
  return {it->second, true};
}

void writeToRegexCache(const std::string& key, std::shared_ptr<const re2::RE2> value) {
  std::unique_lock lock(regCacheMutex);
  (*regexCache)[key] = std::move(value);
}

std::shared_ptr<const re2::RE2> compilePattern(const std::string& key) {
  auto compiled = std::make_shared<const re2::RE2>(key, re2::RE2::Quiet);
  if (!compiled->ok()) {
    throw PatternCompileError("regexp: Compile(`" + key + "`): " + compiled->error());
  }
  return compiled;
}

std::shared_ptr<const re2::RE2> cachedPattern(const std::string& key) {
  auto [found, ok] = readFromRegexCache(key);
  if (ok) return found;
  auto compiled = compilePattern(key);
  writeToRegexCache(key, compiled);
  return compiled;
}

std::string wholeTextForm(std::string_view p) {
  std::string s;
  s.reserve(p.size() + 6);
  s.append("^(?:").append(p).append(")$");
  return s;
}

std::string prefixForm(std::string_view p) {
  std::string s;
  s.reserve(p.size() + 5);
  s.append("^(?:").append(p).append(")");
  return s;
}

}  // namespace i18n::telvora
