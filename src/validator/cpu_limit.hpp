// How many processors this process may keep busy: its CPU affinity, lowered by a CPU quota of
// its control group. A container limited to 2 CPUs on a 64-processor host should start 2
// threads, not 64.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessark {

// Processors in the affinity mask (at least 1), lowered to the cgroup CPU quota when there is one.
std::size_t usable_processors();

// ceil(quota / period) from the text of cgroup v2's cpu.max ("150000 100000" gives 2); nothing
// for "max" (no quota) or text of another shape.
std::optional<std::size_t> quota_from_cpu_max(std::string_view text);

// The same from cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us texts; a quota of -1 is none.
std::optional<std::size_t> quota_from_cfs(std::string_view quota, std::string_view period);

// The tightest CPU quota of the process's control group and its ancestors, v2 and v1 hierarchies
// alike, found through /proc/self/cgroup and /proc/self/mountinfo. Every path is read below
// `root` ("" for the real file system; tests pass a directory tree of their own).
std::optional<std::size_t> cgroup_cpu_quota(const std::string& root);

}  // namespace tessark
