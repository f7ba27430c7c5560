// Where a connection is served: how busy a loop reads to the others, and where a connection
// moves between requests.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/quorvane/balance.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

struct Case {
  std::string what;
  std::vector<LoadView> loops;
  std::size_t from;
  std::size_t to;
};

TEST(LoopBalance, WhereAConnectionGoes) {
  const Case cases[] = {
      {"light loops gather on the lowest that serves", {{100, 2}, {100, 3}}, 1, 0},
      {"the last connection of a loop joins a lower one", {{200, 3}, {50, 1}}, 1, 0},
      {"no room below", {{550, 5}, {300, 3}}, 1, 1},
      {"room on the second loop, not the first", {{590, 5}, {200, 2}, {300, 3}}, 2, 1},
      {"an empty loop gathers nothing", {{0, 0}, {100, 2}}, 1, 1},
      {"the lowest loop stays", {{100, 2}, {100, 2}}, 0, 0},
      {"a full loop hands off to the lowest nearly idle", {{900, 9}, {500, 4}, {100, 1}}, 0, 2},
      {"a full loop may hand off to an empty one", {{900, 9}, {0, 0}}, 0, 1},
      {"a full loop with nowhere to go stays", {{900, 9}, {500, 5}}, 0, 0},
      {"a loop's only connection stays however busy", {{950, 1}, {0, 0}}, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(balanceTarget(c.loops.data(), c.loops.size(), c.from), c.to) << c.what;
}

TEST(LoopBalance, ALoopTakesOneArrivalPerGap) {
  LoopLoad load;
  const int64_t gap = std::chrono::nanoseconds(kArrivalGap).count();
  EXPECT_TRUE(load.admit(1000));
  EXPECT_FALSE(load.admit(1000 + gap - 1));
  EXPECT_TRUE(load.admit(1000 + gap));
  EXPECT_FALSE(load.admit(1000 + gap));
}

TEST(LoopBalance, ALoopAsleepForAWindowReadsIdle) {
  LoopLoad load;
  load.busy = 700;
  EXPECT_EQ(load.seen(5'000'000), 700u);
  const int64_t window = std::chrono::nanoseconds(kLoadWindow).count();
  load.sleepingSince = 5'000'000;
  EXPECT_EQ(load.seen(5'000'000 + window / 2), 700u);
  EXPECT_EQ(load.seen(5'000'000 + window), 0u);
}

TEST(LoopBalance, TheMeterPublishesEachWindowHalfAndHalf) {
  LoopLoad load;
  auto t0 = std::chrono::steady_clock::now();
  LoadMeter meter(&load);
  meter.tick(t0 + kLoadWindow / 2);  // not a window yet
  EXPECT_EQ(load.busy.load(), 0u);
  meter.tick(t0 + 10ms);  // busy throughout
  EXPECT_NEAR(load.busy.load(), 500, 1);
  meter.idle(2500us);
  meter.tick(t0 + 15ms);  // busy half the time
  EXPECT_NEAR(load.busy.load(), 500, 1);
  meter.idle(1h);
  meter.tick(t0 + 20ms);  // idle: never below nothing
  EXPECT_NEAR(load.busy.load(), 250, 1);
}

}  // namespace
}  // namespace quorvane
