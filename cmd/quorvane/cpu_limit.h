// The CPU limit of the process's cgroup: how many CPUs' worth of time the kernel lets it use in
// each period, as a container's CPU limit or a systemd unit's CPUQuota= sets it. The service
// sizes its event loops by it, since loops beyond the limit only queue for quota. Read once at
// start-up; holds no state.
#pragma once

#include <optional>
#include <string>

namespace quorvane {

// The limit in CPUs (the quota over its period, 1.5 for "150000 100000"), the smallest set on
// the way from the process's own cgroup up to its hierarchy's root, or nothing when none is set
// or none can be read. The CPU controller of cgroup v1 (cpu.cfs_quota_us, cpu.cfs_period_us)
// is taken where /proc/self/cgroup names one, else the unified hierarchy of v2 (cpu.max).
// Every path is read below `root`, which tests point at a tree of their own.
std::optional<double> cgroupCpuLimit(const std::string& root = "");

}  // namespace quorvane
