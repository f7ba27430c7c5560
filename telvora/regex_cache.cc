#include "telvora/regex_cache.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <re2/re2.h>

namespace i18n::telvora {

RegexMap* regexCache = nullptr;
std::shared_mutex regCacheMutex;

namespace {

// Patterns that a later insertion replaced. Kept, so that a pattern handed out as a plain
// pointer never dangles; only racing first uses of one text add to it. Guarded by
// regCacheMutex.
std::vector<std::shared_ptr<const re2::RE2>>& replacedPatterns() {
  static auto* replaced = new std::vector<std::shared_ptr<const re2::RE2>>();
  return *replaced;
}

enum Form : int { kRaw = 0, kWholeText = 1, kPrefix = 2 };

// The compiled forms of one permanent text, each filled at its first use, in an
// open-addressed table from the text's address and length to its forms, laid out once at
// start-up. One slot per 32 bytes, so that a use costs one cache line. Several threads may
// fill one form at once; each stores a pattern compiled from the same key, so any will do.
struct alignas(32) Slot {
  // The address shifted up and the length below it; 0: free.
  uint64_t key = 0;
  std::atomic<const re2::RE2*> form[3] = {};
};
static_assert(sizeof(Slot) == 32);

constexpr size_t kLengthBits = 16;
// Longer texts get no handle (the longest metadata text is a few thousand bytes).
constexpr size_t kMaxHandledLength = (size_t{1} << kLengthBits) - 1;

// Whether the text's address and length fit a key together (user-space addresses fit in 48
// bits unless a mapping asked for more); a text that does not has no handle.
bool fitsSlotKey(std::string_view text) {
  return text.size() <= kMaxHandledLength &&
         (reinterpret_cast<uintptr_t>(text.data()) >> (64 - kLengthBits)) == 0;
}

uint64_t slotKey(std::string_view text) {
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text.data())) << kLengthBits) |
         text.size();
}

struct HandleTable {
  std::unique_ptr<Slot[]> slots;
  size_t mask = 0;
  unsigned shift = 0;
  size_t count = 0;
};

const HandleTable* handleTable = nullptr;

// The empty text is the same key at any address, so it needs no table.
Slot emptyTextHandles;

size_t slotOf(uint64_t key, unsigned shift) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

Slot* handlesOf(std::string_view p) {
  if (p.empty()) return &emptyTextHandles;
  const HandleTable* table = handleTable;
  if (table == nullptr || !fitsSlotKey(p)) return nullptr;
  const uint64_t key = slotKey(p);
  for (size_t i = slotOf(key, table->shift);; i = (i + 1) & table->mask) {
    Slot& slot = table->slots[i];
    // A view of only a part of a permanent text has another length: no handle.
    if (slot.key == key) return &slot;
    if (slot.key == 0) return nullptr;
  }
}

// Nothing that runs while a key is in use builds another key, and a request never suspends
// inside a lookup, so one buffer per thread suffices.
std::string& keyBuffer() {
  thread_local std::string key;
  return key;
}

// The longest pattern text whose key the thread's buffer holds; the embedded plan's are all
// shorter.
constexpr std::size_t kKeptKeyBytes = 4096;

const re2::RE2* lookUpOrCompile(std::string_view key) {
  auto found = readFromRegexCache(key);
  if (found.second) return found.first.get();
  auto compiled = compilePattern(std::string(key));
  writeToRegexCache(key, compiled);
  return compiled.get();
}

template <Form form>
const re2::RE2* cachedIn(std::string_view p) {
  Slot* handles = handlesOf(p);
  if (handles != nullptr) {
    if (const re2::RE2* re = handles->form[form].load(std::memory_order_acquire)) return re;
  }
  const re2::RE2* re;
  if constexpr (form == kRaw) {
    re = lookUpOrCompile(p);
  } else {
    // An outsized text (a caller's metadata may hold one) gets a key of its own, so that the
    // thread's buffer never grows past the common sizes and pins that for the thread's life.
    std::string outsized;
    std::string& key = p.size() > kKeptKeyBytes ? outsized : keyBuffer();
    key.assign("^(?:").append(p).append(form == kWholeText ? ")$" : ")");
    re = lookUpOrCompile(key);
  }
  if (handles != nullptr) handles->form[form].store(re, std::memory_order_release);
  return re;
}

}  // namespace

std::pair<std::shared_ptr<const re2::RE2>, bool> readFromRegexCache(std::string_view key) {
  std::shared_lock lock(regCacheMutex);
  auto it = regexCache->find(key);
  if (it == regexCache->end()) return {nullptr, false};
  return {it->second, true};
}

void writeToRegexCache(std::string_view key, std::shared_ptr<const re2::RE2> value) {
  std::unique_lock lock(regCacheMutex);
  auto [it, inserted] = regexCache->try_emplace(std::string(key), value);
  if (inserted) return;
  replacedPatterns().push_back(std::move(it->second));
  it->second = std::move(value);
}

std::shared_ptr<const re2::RE2> compilePattern(const std::string& key) {
  auto compiled = std::make_shared<const re2::RE2>(key, re2::RE2::Quiet);
  if (!compiled->ok()) {
    throw PatternCompileError("regexp: Compile(`" + key + "`): " + compiled->error());
  }
  return compiled;
}

const re2::RE2* cachedPattern(std::string_view p) { return cachedIn<kRaw>(p); }
const re2::RE2* cachedWholeTextPattern(std::string_view p) { return cachedIn<kWholeText>(p); }
const re2::RE2* cachedPrefixPattern(std::string_view p) { return cachedIn<kPrefix>(p); }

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

void reservePatternHandles(std::span<const std::string_view> permanentTexts) {
  // At most two thirds full, so that a probe ends after a slot or two.
  size_t capacity = 16;
  unsigned bits = 4;
  while (capacity * 2 < permanentTexts.size() * 3) {
    capacity *= 2;
    ++bits;
  }
  auto* table = new HandleTable();
  table->slots = std::make_unique<Slot[]>(capacity);
  table->mask = capacity - 1;
  table->shift = 64 - bits;
  for (std::string_view text : permanentTexts) {
    if (text.empty() || !fitsSlotKey(text)) continue;
    const uint64_t key = slotKey(text);
    for (size_t i = slotOf(key, table->shift);; i = (i + 1) & table->mask) {
      Slot& slot = table->slots[i];
      if (slot.key == key) break;  // listed twice
      if (slot.key == 0) {
        slot.key = key;
        ++table->count;
        break;
      }
    }
  }
  // Handles are never freed: a table that this one replaces stays as it is.
  handleTable = table;
}

bool hasPatternHandles(std::string_view text) {
  return !text.empty() && handlesOf(text) != nullptr;
}

size_t reservedPatternHandles() { return handleTable == nullptr ? 0 : handleTable->count; }

size_t filledPatternHandles() {
  if (handleTable == nullptr) return 0;
  size_t filled = 0;
  for (size_t i = 0; i <= handleTable->mask; ++i) {
    for (const auto& form : handleTable->slots[i].form) {
      if (form.load(std::memory_order_acquire) != nullptr) {
        ++filled;
        break;
      }
    }
  }
  return filled;
}

}  // namespace i18n::telvora
