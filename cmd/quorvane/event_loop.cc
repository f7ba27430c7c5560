#include "cmd/quorvane/event_loop.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace quorvane {

CpuWait::CpuWait() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

CpuWait::~CpuWait() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::chrono::nanoseconds> CpuWait::total() const {
  // "time-on-CPU time-waiting-to-run timeslices", in nanoseconds.
  char text[96];
  ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, text, sizeof text, 0);
  if (got <= 0) return std::nullopt;
  const char* end = text + got;
  const char* space = std::find(static_cast<const char*>(text), end, ' ');
  long long waited = 0;
  if (space == end || std::from_chars(space + 1, end, waited).ec != std::errc()) return std::nullopt;
  return std::chrono::nanoseconds(waited);
}

void LookPolicy::stopLooking(clock::time_point now) {
  noLookUntil_ = now + noLook_;
  noLook_ = std::min<std::chrono::milliseconds>(noLook_ * 2, kMaxNoLook);
  sampled_ = sampledWait_ = std::chrono::nanoseconds{0};
}

bool LookPolicy::afterYield(clock::time_point before, clock::time_point now) {
  const auto gap = now - before;
  if (gap > kSliceTaken) stopLooking(now);
  return gap <= kYieldedCpu;
}

void LookPolicy::looked(clock::time_point start, clock::time_point end,
                        std::chrono::nanoseconds waited) {
  lastSample_ = start;
  sampled_ += end - start;
  sampledWait_ += waited;
  if (sampled_ < kWaitWindow) return;
  if (std::chrono::duration<double>(sampledWait_) > kWaitShare * std::chrono::duration<double>(sampled_)) {
    stopLooking(end);
    return;
  }
  noLook_ = kNoLook;
  sampled_ = sampledWait_ = std::chrono::nanoseconds{0};
}

void runLoop(boost::asio::io_context& io, bool look) {
  using clock = LookPolicy::clock;
  LookPolicy policy;
  const CpuWait wait;
  bool spin = false;
  while (!io.stopped()) {
    if (io.poll() > 0) continue;
    auto idle = clock::now();
    bool found = false;
    if (look && spin && policy.mayLook(idle)) {
      const auto waitBefore = policy.sampleDue(idle) ? wait.total() : std::nullopt;
      auto now = idle;
      while (now - idle < kLoopSpin) {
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
      if (waitBefore) {
        if (auto waitAfter = wait.total()) policy.looked(idle, clock::now(), *waitAfter - *waitBefore);
      }
    }
    if (!found) {
      io.run_one();
      spin = clock::now() - idle < kLoopSpin;
    }
  }
}

}  // namespace quorvane
