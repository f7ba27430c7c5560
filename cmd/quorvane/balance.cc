#include "cmd/quorvane/balance.h"

#include <algorithm>

namespace quorvane {

using std::chrono::steady_clock;

namespace {

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint32_t LoopLoad::seen(int64_t nowNs) const {
  int64_t since = sleepingSince.load(std::memory_order_relaxed);
  if (since != 0 && nowNs - since >= std::chrono::nanoseconds(kLoadWindow).count()) return 0;
  return busy.load(std::memory_order_relaxed);
}

bool LoopLoad::admit(int64_t nowNs) {
  int64_t slot = nextArrival.load(std::memory_order_relaxed);
  if (nowNs < slot) return false;
  return nextArrival.compare_exchange_strong(
      slot, nowNs + std::chrono::nanoseconds(kArrivalGap).count(), std::memory_order_relaxed);
}

void LoadMeter::sleeping(bool asleep) {
  out_->sleepingSince.store(asleep ? steadyNanos() : 0, std::memory_order_relaxed);
}

void LoadMeter::tick(steady_clock::time_point now) {
  auto elapsed = now - start_;
  if (elapsed < kLoadWindow) return;
  auto busy = std::max(elapsed - idle_, steady_clock::duration::zero());
  uint32_t share = static_cast<uint32_t>(std::min<int64_t>(1000, 1000 * busy.count() / elapsed.count()));
  // Half the last window, half what came before: one odd window does not move connections.
  uint32_t before = out_->busy.load(std::memory_order_relaxed);
  out_->busy.store((before + share) / 2, std::memory_order_relaxed);
  start_ = now;
  idle_ = {};
}

std::size_t balanceTarget(const LoadView* loops, std::size_t count, std::size_t from) {
  const LoadView& own = loops[from];
  // A loop's only connection takes its load wherever it goes.
  if (own.busy >= kSpreadFrom && own.connections > 1) {
    for (std::size_t j = 0; j < count; ++j)
      if (j != from && loops[j].busy < kSpreadTo) return j;
    return from;
  }
  uint32_t share = own.busy / static_cast<uint32_t>(std::max(1, own.connections));
  // Moving to an empty loop gathers nothing.
  for (std::size_t j = 0; j < from; ++j)
    if (loops[j].connections > 0 && loops[j].busy + share <= kPackUpTo) return j;
  return from;
}

}  // namespace quorvane
