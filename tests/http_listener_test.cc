#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cmd/quorvane/cpu_limit.h"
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

// The loops follow the CPUs the process may run on, not the machine's count; how the limit
// and the descriptors cap that is the pure overload's test.
TEST(EventLoops, OnePerAllowedCpu) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const auto limit = cgroupCpuLimit();
  auto expected = [&](unsigned cpus) { return loopCount(cpus, limit, files.rlim_cur); };
  EXPECT_EQ(loopCount(), expected(static_cast<unsigned>(CPU_COUNT(&all))));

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
    EXPECT_EQ(loopCount(), expected(2));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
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
