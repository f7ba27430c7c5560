#include "telvora/regex_cache.h"

namespace i18n::telvora {

std::unordered_map<std::string, std::shared_ptr<const re2::RE2>>* regexCache = nullptr;
std::shared_mutex regCacheMutex;

}  // namespace i18n::telvora
