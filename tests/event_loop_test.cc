#include "cmd/quorvane/event_loop.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

using std::chrono::milliseconds;

// A loop that was just busy looks for work for a moment before it sleeps; once idle it must
// sleep and spend no CPU, and work posted while it spins or sleeps must still run.
TEST(EventLoops, SleepWhenIdleAndRunWhatArrives) {
  boost::asio::io_context io{1};
  auto guard = boost::asio::make_work_guard(io);
  std::thread loop([&] { runLoop(io); });
  auto cpuTime = [&] {
    clockid_t clock;
    timespec t{};
    EXPECT_EQ(pthread_getcpuclockid(loop.native_handle(), &clock), 0);
    clock_gettime(clock, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  std::atomic<int> ran{0};
  // Back-to-back work, so that the loop's waits are short and it spins between them.
  for (int i = 0; i < 1000; ++i) {
    boost::asio::post(io, [&] { ran.fetch_add(1); });
    while (ran.load() <= i) std::this_thread::yield();
  }
  std::this_thread::sleep_for(milliseconds(50));
  auto before = cpuTime();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_LT(cpuTime() - before, milliseconds(30));

  boost::asio::post(io, [&] { ran.fetch_add(1); });
  while (ran.load() < 1001) std::this_thread::yield();
  io.stop();
  loop.join();
}

// A short yield is another thread's turn and ends the look; only one that took a time slice
// stops the loop from looking, and for a while.
TEST(EventLoops, StopLookingForAWhileAfterLosingATimeSlice) {
  using clock = LookPolicy::clock;
  using std::chrono::microseconds;
  const clock::time_point t0{std::chrono::hours(1)};
  LookPolicy policy;
  EXPECT_TRUE(policy.mayLook(t0));
  EXPECT_TRUE(policy.afterYield(t0, t0 + microseconds(5)));
  EXPECT_TRUE(policy.afterYield(t0, t0 + LookPolicy::kYieldedCpu));
  EXPECT_FALSE(policy.afterYield(t0, t0 + microseconds(300)));
  EXPECT_TRUE(policy.mayLook(t0 + microseconds(300)));

  const clock::time_point t1 = t0 + microseconds(400);
  const clock::time_point back = t1 + microseconds(3000);  // a CPU-bound thread's time slice
  EXPECT_FALSE(policy.afterYield(t1, back));
  EXPECT_FALSE(policy.mayLook(back));
  EXPECT_FALSE(policy.mayLook(back + LookPolicy::kNoLookAfterSlice - microseconds(1)));
  EXPECT_TRUE(policy.mayLook(back + LookPolicy::kNoLookAfterSlice));
}

}  // namespace
}  // namespace quorvane
