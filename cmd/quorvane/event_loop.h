// How an event loop's thread runs it: when no handler is ready, a loop that was just busy looks
// for work for a moment before it sleeps in the kernel, yielding its CPU between looks, and
// stops looking for a while once a yield shows that another thread keeps the CPU. The server
// runs one such loop per CPU, each on a thread of its own; a loop's state is its thread's own.
#pragma once

#include <chrono>

#include <boost/asio/io_context.hpp>

namespace quorvane {

// Runs `io` on the calling thread until it is stopped. When no handler is ready, a loop whose
// last wait was shorter than kLoopSpin keeps looking for that long, yielding the CPU between
// looks, before it sleeps in the kernel: a sleeping loop costs every request's sender a
// wake-up, and under load that, not the request, is what the client waits on. A loop whose
// waits are longer (one that serves fewer than about 10,000 requests a second, or is idle)
// sleeps at once and spends no CPU waiting. LookPolicy says when a loop stops looking.
inline constexpr std::chrono::microseconds kLoopSpin{100};
void runLoop(boost::asio::io_context& io);

// When a loop looks for work, from how its yields went. A yield that took longer than
// kYieldedCpu gave the CPU to another thread, which wants it (a client's, on a shared machine):
// the loop sleeps rather than look on. One that took longer than kSliceTaken went to a thread
// that kept the CPU for a time slice (a CPU-bound program): the loop would lose the CPU like
// that at every look, and a request that arrives meanwhile waits the slice out, where a
// sleeping loop is woken at once, so it does not look again for kNoLookAfterSlice.
class LookPolicy {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kYieldedCpu{20};
  static constexpr std::chrono::milliseconds kSliceTaken{1};
  static constexpr std::chrono::seconds kNoLookAfterSlice{1};

  bool mayLook(clock::time_point now) const { return now >= noLookUntil_; }
  // Whether to look on after a yield between the look at `before` and `now`.
  bool afterYield(clock::time_point before, clock::time_point now);

 private:
  clock::time_point noLookUntil_ = clock::time_point::min();
};

}  // namespace quorvane
