#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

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
