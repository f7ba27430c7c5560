// How busy each event loop is, and where a connection should be served. Connections are
// handed to the loops in turn as they are accepted, which is right for a few busy clients but
// leaves many light ones spread thinly: every loop then sleeps and wakes for nearly every
// request, and a client on the same machine finds no CPU free. So between requests a
// connection may move, to a lower-numbered loop that has room for it (the work gathers on as
// few loops as carry it comfortably, and the others sleep), or off a loop that is nearly full
// to one that is nearly idle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace quorvane {

// Busy shares are in thousandths of the loop's wall time.
inline constexpr uint32_t kPackUpTo = 600;     // a loop takes moved connections up to this
inline constexpr uint32_t kSpreadFrom = 850;   // a loop this busy hands connections off...
inline constexpr uint32_t kSpreadTo = 400;     // ...to a loop under this
// How long a loop measures before it publishes its share.
inline constexpr std::chrono::microseconds kLoadWindow{1000};
// A loop takes at most one moved connection per this time, so that its published share has
// caught up with one arrival before the next is let in.
inline constexpr std::chrono::microseconds kArrivalGap{3000};
// How often a connection looks for a better loop.
inline constexpr std::chrono::microseconds kBalanceEvery{10000};

// What one loop publishes to the others. Only the loop's own thread writes it, except for the
// arrival slot, which a connection of another loop claims before it moves in.
struct alignas(64) LoopLoad {
  std::atomic<uint32_t> busy{0};
  std::atomic<int64_t> sleepingSince{0};  // steady-clock nanoseconds; 0 while awake
  std::atomic<int32_t> connections{0};
  std::atomic<int64_t> nextArrival{0};

  // The share as another thread should take it: a loop asleep for a window is idle, whatever
  // it measured before it slept.
  uint32_t seen(int64_t nowNs) const;
  // Claims the loop's next arrival slot; false when one was taken within kArrivalGap.
  bool admit(int64_t nowNs);
};

// Measures the busy share of the loop whose thread owns it, window by window.
class LoadMeter {
 public:
  explicit LoadMeter(LoopLoad* out) : out_(out) {}
  // Time the loop spent waiting for work, sleeping or looking.
  void idle(std::chrono::steady_clock::duration d) { idle_ += d; }
  void sleeping(bool asleep);
  // Publishes the share once a window has passed.
  void tick(std::chrono::steady_clock::time_point now);

 private:
  LoopLoad* out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration idle_{};
};

struct LoadView {
  uint32_t busy = 0;
  int32_t connections = 0;
};

// The loop a connection of loop `from` should move to, or `from` to stay. A connection is
// taken to carry its loop's share divided among the loop's connections.
std::size_t balanceTarget(const LoadView* loops, std::size_t count, std::size_t from);

}  // namespace quorvane
