#include "cmd/quorvane/cpu_limit.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "cmd/quorvane/server.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// A file system of its own for each case: the process's /proc/self files and the cgroup files
// the case names, below a fresh directory.
class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/cgroup-tree-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    root_ = dir;
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::map<std::string, std::string>& files) {
    for (const auto& [path, text] : files) {
      fs::path full = root_ + path;
      fs::create_directories(full.parent_path());
      std::ofstream(full) << text;
    }
  }
  std::optional<double> limit() { return cgroupCpuLimit(root_); }

  std::string root_;
};

constexpr char kV1Mounts[] =
    "25 30 0:23 / /sys/fs/cgroup rw,nosuid - tmpfs tmpfs ro,mode=755\n"
    "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "32 25 0:28 / /sys/fs/cgroup/memory rw,nosuid shared:10 - cgroup cgroup rw,memory\n"
    "33 25 0:29 / /sys/fs/cgroup/unified rw,nosuid shared:11 - cgroup2 cgroup2 rw\n";
constexpr char kV1Cgroup[] =
    "5:memory:/kubepods/pod1/c1\n"
    "3:cpu,cpuacct:/kubepods/pod1/c1\n"
    "0::/kubepods/pod1/c1\n";
constexpr char kV2Mounts[] =
    "24 30 0:22 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

TEST_F(CgroupTree, V1QuotaOverPeriod) {
  const std::string dir = "/sys/fs/cgroup/cpu,cpuacct/kubepods/pod1/c1";
  write({{"/proc/self/mountinfo", kV1Mounts},
         {"/proc/self/cgroup", kV1Cgroup},
         {dir + "/cpu.cfs_quota_us", "400000\n"},
         {dir + "/cpu.cfs_period_us", "100000\n"},
         // v2 must not be read while a v1 hierarchy holds the CPU controller.
         {"/sys/fs/cgroup/unified/kubepods/pod1/c1/cpu.max", "100000 100000\n"}});
  EXPECT_EQ(limit(), 4.0);
}

TEST_F(CgroupTree, V2CpuMaxAndTheTightestLimitAbove) {
  write({{"/proc/self/mountinfo", kV2Mounts},
         {"/proc/self/cgroup", "0::/system.slice/quorvane.service\n"},
         {"/sys/fs/cgroup/system.slice/quorvane.service/cpu.max", "max 100000\n"}});
  EXPECT_EQ(limit(), std::nullopt);

  write({{"/sys/fs/cgroup/system.slice/quorvane.service/cpu.max", "600000 100000\n"},
         {"/sys/fs/cgroup/system.slice/cpu.max", "250000 100000\n"}});
  EXPECT_EQ(limit(), 2.5);
}

TEST_F(CgroupTree, NoLimitReadsAsNone) {
  const std::string dir = "/sys/fs/cgroup/cpu,cpuacct/kubepods/pod1/c1";
  write({{"/proc/self/mountinfo", kV1Mounts},
         {"/proc/self/cgroup", kV1Cgroup},
         {dir + "/cpu.cfs_quota_us", "-1\n"},
         {dir + "/cpu.cfs_period_us", "100000\n"},
         {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
         {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}});
  EXPECT_EQ(limit(), std::nullopt);
}

TEST_F(CgroupTree, NothingToReadIsNoLimit) {
  EXPECT_EQ(limit(), std::nullopt);
  write({{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", kV1Mounts}});
  EXPECT_EQ(limit(), std::nullopt);  // no cpu.max at the unified mount
  write({{"/proc/self/cgroup", "garbage\n"}});
  EXPECT_EQ(limit(), std::nullopt);
}

// A container sees its own cgroup as the mount's root, and "/" or the full path as its own.
TEST_F(CgroupTree, ContainerMountShowsItsOwnCgroupAsRoot) {
  write({{"/proc/self/mountinfo",
          "40 35 0:30 /docker/abc /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n"},
         {"/proc/self/cgroup", "0::/docker/abc\n"},
         {"/sys/fs/cgroup/cpu.max", "50000 100000\n"}});
  EXPECT_EQ(limit(), 0.5);
  write({{"/proc/self/cgroup", "0::/\n"}});
  EXPECT_EQ(limit(), 0.5);
  write({{"/proc/self/cgroup", "0::/../other\n"}});
  EXPECT_EQ(limit(), 0.5);
}

TEST_F(CgroupTree, EscapedMountPoint) {
  write({{"/proc/self/mountinfo", "24 30 0:22 / /cg\\040two rw - cgroup2 cgroup2 rw\n"},
         {"/proc/self/cgroup", "0::/a\n"},
         {"/cg two/a/cpu.max", "300000 100000\n"}});
  EXPECT_EQ(limit(), 3.0);
}

// The loop count is the smallest of the CPUs in the mask, the limit rounded up and the
// descriptor rule; a fraction of a CPU still gets a loop.
TEST(EventLoops, CountFollowsMaskLimitAndDescriptors) {
  struct Case {
    unsigned cpus;
    std::optional<double> limit;
    rlim_t files;
    unsigned loops;
  };
  const Case cases[] = {
      {15, std::nullopt, RLIM_INFINITY, 15},
      {15, 4.0, RLIM_INFINITY, 4},
      {15, 2.5, RLIM_INFINITY, 3},
      {15, 0.2, RLIM_INFINITY, 1},
      {4, 16.0, RLIM_INFINITY, 4},  // a limit over the mask
      {15, 8.0, 256, 4},            // descriptors bind first
      {15, std::nullopt, 10, 1},
      {0, std::nullopt, RLIM_INFINITY, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loopCount(c.cpus, c.limit, c.files), c.loops)
        << c.cpus << " CPUs, limit " << (c.limit ? std::to_string(*c.limit) : "none") << ", files "
        << c.files;
  }
}

// Looking spends a whole CPU per loop, which a limit must leave them.
TEST(EventLoops, LookOnlyWhereTheLimitLeavesEachLoopACpu) {
  EXPECT_TRUE(loopsMayLook(std::nullopt, 15));
  EXPECT_TRUE(loopsMayLook(4.0, 4));
  EXPECT_TRUE(loopsMayLook(16.0, 15));
  EXPECT_FALSE(loopsMayLook(2.5, 3));
  EXPECT_FALSE(loopsMayLook(0.5, 1));
}

}  // namespace
}  // namespace quorvane
