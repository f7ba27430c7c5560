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
  auto found = readFromRegexCache(key);
  if (found.second) return std::move(found.first);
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

namespace {

// Nothing that runs while a key is in use looks up another key, and a request never
// suspends inside a lookup, so one buffer per thread suffices.
std::string& keyBuffer() {
  thread_local std::string key;
  return key;
}

}  // namespace

std::shared_ptr<const re2::RE2> cachedWholeTextPattern(std::string_view p) {
  std::string& key = keyBuffer();
  key.assign("^(?:").append(p).append(")$");
  return cachedPattern(key);
}

std::shared_ptr<const re2::RE2> cachedPrefixPattern(std::string_view p) {
  std::string& key = keyBuffer();
  key.assign("^(?:").append(p).append(")");
  return cachedPattern(key);
}

}  // namespace i18n::telvora
