#include "cmd/quorvane/event_loop.h"

#include <sched.h>

namespace quorvane {

bool LookPolicy::afterYield(clock::time_point before, clock::time_point now) {
  const auto gap = now - before;
  if (gap > kSliceTaken) noLookUntil_ = now + kNoLookAfterSlice;
  return gap <= kYieldedCpu;
}

void runLoop(boost::asio::io_context& io) {
  using clock = LookPolicy::clock;
  LookPolicy policy;
  bool spin = false;
  while (!io.stopped()) {
    if (io.poll() > 0) continue;
    auto idle = clock::now();
    bool found = false;
    if (spin && policy.mayLook(idle)) {
      for (auto now = idle; now - idle < kLoopSpin;) {
        // Any other thread that wants this CPU (the client's, on a shared machine) runs first.
        ::sched_yield();
        auto before = now;
        now = clock::now();
        if (!policy.afterYield(before, now)) break;
        if (io.poll() > 0) {
          found = true;
          break;
        }
      }
    }
    if (!found) {
      io.run_one();
      spin = clock::now() - idle < kLoopSpin;
    }
  }
}

}  // namespace quorvane
