#include "cmd/quorvane/event_loop.h"

#include <pthread.h>
#include <sched.h>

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
// stops the loop from looking, and for a while, twice as long the next time.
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
  EXPECT_FALSE(policy.mayLook(back + LookPolicy::kNoLook - microseconds(1)));
  EXPECT_TRUE(policy.mayLook(back + LookPolicy::kNoLook));

  const clock::time_point t2 = back + LookPolicy::kNoLook;
  EXPECT_FALSE(policy.afterYield(t2, t2 + microseconds(3000)));
  EXPECT_FALSE(policy.mayLook(t2 + microseconds(3000) + 2 * LookPolicy::kNoLook - microseconds(1)));
  EXPECT_TRUE(policy.mayLook(t2 + microseconds(3000) + 2 * LookPolicy::kNoLook));
}

// Waits inside looks, sampled once per gap, stop the loop from looking once they pass a tenth
// of the sampled time; each finding in a row doubles the pause, and a clean window ends that.
TEST(EventLoops, StopLookingWhileTheThreadWaitsForItsCpu) {
  using clock = LookPolicy::clock;
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  LookPolicy policy;
  clock::time_point t{std::chrono::hours(1)};
  // Samples of `look` each, `wait` of it spent waiting, one per gap, until a window is full.
  auto sampleWindow = [&](microseconds look, microseconds wait) {
    for (nanoseconds sampled{0}; sampled < LookPolicy::kWaitWindow; sampled += look) {
      EXPECT_TRUE(policy.sampleDue(t));
      EXPECT_TRUE(policy.mayLook(t));
      policy.looked(t, t + look, wait);
      EXPECT_FALSE(policy.sampleDue(t + look));
      t += LookPolicy::kSampleGap;
    }
  };

  // Under a tenth: a machine of its own, where the loop never stops looking.
  sampleWindow(microseconds(100), microseconds(9));
  sampleWindow(microseconds(100), microseconds(9));
  EXPECT_TRUE(policy.mayLook(t));

  // Over a tenth: a CPU shared with a thread the yields do not reach.
  auto stopped = [&](std::chrono::seconds pause) {
    const clock::time_point at = t - LookPolicy::kSampleGap + microseconds(100);
    EXPECT_FALSE(policy.mayLook(at + pause - microseconds(1))) << pause.count();
    EXPECT_TRUE(policy.mayLook(at + pause)) << pause.count();
    t = at + pause;
  };
  sampleWindow(microseconds(100), microseconds(20));
  stopped(std::chrono::seconds(1));
  sampleWindow(microseconds(100), microseconds(20));
  stopped(std::chrono::seconds(2));
  sampleWindow(microseconds(100), microseconds(20));
  stopped(std::chrono::seconds(4));
  // A clean window, and the next finding pauses for the first length again.
  sampleWindow(microseconds(100), microseconds(0));
  sampleWindow(microseconds(100), microseconds(50));
  stopped(std::chrono::seconds(1));
  for (int i = 0; i < 10; ++i) {
    sampleWindow(microseconds(100), microseconds(100));
    t = t - LookPolicy::kSampleGap + microseconds(100) + LookPolicy::kMaxNoLook;
  }
  sampleWindow(microseconds(100), microseconds(100));
  stopped(LookPolicy::kMaxNoLook);
}

// The scheduler's count of a thread's wait grows while another thread holds its CPU.
TEST(EventLoops, CpuWaitCountsTimeAnotherThreadHeldTheCpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  ASSERT_EQ(sched_getaffinity(0, sizeof one, &one), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &one)) ++cpu;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  const CpuWait wait;
  const auto before = wait.total();
  if (!before) GTEST_SKIP() << "this kernel keeps no scheduler statistics per thread";

  std::atomic<bool> stop{false};
  std::thread hog([&] {
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  for (auto end = std::chrono::steady_clock::now() + milliseconds(100);
       std::chrono::steady_clock::now() < end;) {
  }
  stop = true;
  hog.join();
  pthread_setaffinity_np(pthread_self(), sizeof all, &all);
  const auto after = wait.total();
  ASSERT_TRUE(after);
  EXPECT_GT(*after - *before, milliseconds(1));
}

}  // namespace
}  // namespace quorvane
