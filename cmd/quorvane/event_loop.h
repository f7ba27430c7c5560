// How an event loop's thread runs it: when no handler is ready, a loop that was just busy looks
// for work for a moment before it sleeps in the kernel, yielding its CPU between looks, and
// stops looking for a while once it sees that another thread wants its CPU. The server runs
// one such loop per CPU it may use, each on a thread of its own; a loop's state is its
// thread's own.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/io_context.hpp>

namespace quorvane {

// Runs `io` on the calling thread until it is stopped. When no handler is ready, a loop whose
// last wait was shorter than kLoopSpin keeps looking for that long, yielding the CPU between
// looks, before it sleeps in the kernel: a sleeping loop costs every request's sender a
// wake-up, and under load that, not the request, is what the client waits on. A loop whose
// waits are longer (one that serves fewer than about 10,000 requests a second, or is idle)
// sleeps at once and spends no CPU waiting. LookPolicy says when a loop stops looking; with
// `look` false it never looks, as under a CPU limit, where the time spent looking comes out of
// the quota that requests need.
inline constexpr std::chrono::microseconds kLoopSpin{100};
void runLoop(boost::asio::io_context& io, bool look = true);

// The time the calling thread has spent runnable but waiting for a CPU, from the scheduler's
// statistics of that thread: time other threads ran on its CPU, and time its cgroup spent
// throttled. Made and read on the one thread it measures.
class CpuWait {
 public:
  CpuWait();
  ~CpuWait();
  CpuWait(const CpuWait&) = delete;
  CpuWait& operator=(const CpuWait&) = delete;

  // Nothing where the kernel keeps no such statistics.
  std::optional<std::chrono::nanoseconds> total() const;

 private:
  int fd_;
};

// When a loop looks for work, from how its yields went and how long its thread waited for a
// CPU while it looked. A yield that took longer than kYieldedCpu gave the CPU to another
// thread, which wants it (a client's, on a shared machine): the loop sleeps rather than look
// on. A thread that waited more than kWaitShare of its looking (sampled: at most one look per
// kSampleGap, judged once the samples add up to kWaitWindow), or in one yield for longer than
// kSliceTaken, shares its CPU with threads that its yields do not reach: a CPU-bound program,
// any thread of another session or cgroup (whose scheduling group takes turns with the loop's
// by whole time slices), or its own cgroup's quota running out. Looking would keep such a
// thread from the CPU, and a request that arrives meanwhile waits the slice out, where a
// sleeping loop is woken at once; so the loop does not look again for kNoLook, twice as long
// after each such finding in a row, up to kMaxNoLook. Only the waits inside looks count: a
// sleeping thread's wake-up waits too, and that is no sign of a busy CPU.
class LookPolicy {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr std::chrono::microseconds kYieldedCpu{20};
  static constexpr std::chrono::milliseconds kSliceTaken{1};
  static constexpr std::chrono::milliseconds kSampleGap{1};
  static constexpr std::chrono::milliseconds kWaitWindow{1};
  static constexpr double kWaitShare = 0.1;
  static constexpr std::chrono::seconds kNoLook{1};
  static constexpr std::chrono::seconds kMaxNoLook{32};

  bool mayLook(clock::time_point now) const { return now >= noLookUntil_; }
  // Whether to look on after a yield between the look at `before` and `now`.
  bool afterYield(clock::time_point before, clock::time_point now);
  // Whether the look starting at `now` is to be measured (and given to looked).
  bool sampleDue(clock::time_point now) const { return now - lastSample_ >= kSampleGap; }
  // A look from `start` to `end` in which the thread waited `waited` for its CPU.
  void looked(clock::time_point start, clock::time_point end, std::chrono::nanoseconds waited);

 private:
  void stopLooking(clock::time_point now);

  clock::time_point noLookUntil_ = clock::time_point::min();
  std::chrono::milliseconds noLook_ = kNoLook;
  clock::time_point lastSample_{};
  std::chrono::nanoseconds sampled_{0};
  std::chrono::nanoseconds sampledWait_{0};
};

}  // namespace quorvane
