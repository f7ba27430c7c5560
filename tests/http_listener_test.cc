#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "cmd/quorvane/log.h"
#include "cmd/quorvane/server.h"

namespace quorvane {
namespace {

using std::chrono::milliseconds;

TEST(AcceptLoop, PauseDoublesFromFiveMillisecondsToOneSecond) {
  std::string seen;
  milliseconds pause{0};
  for (int i = 0; i < 11; ++i) {
    pause = nextAcceptPause(pause);
    seen += formatPause(pause) + " ";
  }
  EXPECT_EQ(seen, "5ms 10ms 20ms 40ms 80ms 160ms 320ms 640ms 1s 1s 1s ");
}

TEST(AcceptLoop, FailureClasses) {
  EXPECT_EQ(classifyAcceptError(ECONNABORTED), AcceptFailure::kSkip);
  for (int e : {EINTR, EMFILE, ECONNRESET, EAGAIN, ETIMEDOUT, EPROTO})
    EXPECT_EQ(classifyAcceptError(e), AcceptFailure::kTemporary) << e;
  for (int e : {ENFILE, ENOBUFS, ENOMEM, EBADF, EINVAL, ENOTSOCK, EFAULT})
    EXPECT_EQ(classifyAcceptError(e), AcceptFailure::kFatal) << e;
}

// The loops follow the CPUs the process may run on, not the machine's count, and the
// descriptor limit caps them.
TEST(EventLoops, OnePerAllowedCpuCappedByDescriptors) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  auto capped = [&](unsigned cpus) {
    if (files.rlim_cur == RLIM_INFINITY) return cpus;
    return static_cast<unsigned>(std::min<rlim_t>(cpus, std::max<rlim_t>(1, files.rlim_cur / 64)));
  };
  EXPECT_EQ(loopCount(), capped(static_cast<unsigned>(CPU_COUNT(&all))));

  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(loopCount(), 1u);
  if (CPU_COUNT(&all) > 1) {
    int second = first + 1;
    while (!CPU_ISSET(second, &all)) ++second;
    CPU_SET(second, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(loopCount(), capped(2));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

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

TEST(AcceptLoop, SystemMessagesReadInLowerCase) {
  EXPECT_EQ(systemMessage(EADDRINUSE), "address already in use");
  EXPECT_EQ(systemMessage(EACCES), "permission denied");
  EXPECT_EQ(systemMessage(EMFILE), "too many open files");
}

TEST(Logger, LinesStartWithTheLocalDateAndTime) {
  setenv("TZ", "UTC0", 1);
  prepareLogger();
  EXPECT_EQ(formatLogLine(1167652800, "hello"), "2007/01/01 12:00:00 hello\n");
  EXPECT_EQ(formatLogLine(1167652800, "ends\n"), "2007/01/01 12:00:00 ends\n");
  setenv("TZ", "XST-3", 1);
  prepareLogger();
  EXPECT_EQ(formatLogLine(7, "x"), "1970/01/01 03:00:07 x\n");
}

}  // namespace
}  // namespace quorvane
