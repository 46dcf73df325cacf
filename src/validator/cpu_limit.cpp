// Processor count from the affinity mask and the cgroup CPU quota; see cpu_limit.hpp.
#include "validator/cpu_limit.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tessark {
namespace {

// Strips spaces, tabs, newlines and carriage returns from both ends, so the newline that ends a
// cgroup file does not spoil parsing.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole trimmed text must be one decimal integer: "100000\n" gives 100000, while "max", "12x"
// and blank text give nothing. "-1" parses to -1 and is rejected later by ceil_ratio.
std::optional<std::int64_t> parse_int(std::string_view text) {
  text = trim(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Rounds up so that a partial CPU still counts as one: 150000/100000 gives (150000+99999)/100000 =
// 2, and 50000/100000 gives 1. A missing, zero or negative value (v1's quota of -1) means no
// quota.
std::optional<std::size_t> ceil_ratio(std::optional<std::int64_t> quota,
                                      std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<std::size_t>((*quota + *period - 1) / *period);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty pieces are kept: "a,,b" gives three parts, text ending in a newline gives an empty last
// part, and empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Entries must match exactly, so "cpu,cpuacct" holds "cpu", but "cpuacct" alone does not.
bool has_item(std::string_view list, std::string_view item) {
  for (std::string_view entry : split(list, ','))
    if (entry == item) return true;
  return false;
}

// An absent limit means unlimited, so the other one wins; otherwise the smaller wins.
std::optional<std::size_t> tighter(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// One cgroup hierarchy mounted in the file system.
struct Hierarchy {
  std::string mount_point;  // where it is mounted
  std::string mount_root;   // the hierarchy's directory shown at the mount point
  bool v2;
};

// The quota along `group` (a path inside the hierarchy) up to the mount point.
std::optional<std::size_t> quota_along(const std::string& root, const Hierarchy& hierarchy,
                                       std::string_view group) {
  // When the mount shows only a subtree, the group path is made relative to it: mount root
  // "/docker/abc" and group "/docker/abc/sub" give "/sub". A root of "/" is left alone, since
  // cutting it would drop the group's leading slash.
  if (group.substr(0, hierarchy.mount_root.size()) == hierarchy.mount_root && hierarchy.mount_root != "/")
    group.remove_prefix(hierarchy.mount_root.size());
  std::string dir = root + hierarchy.mount_point + std::string(group);
  const std::string top = root + hierarchy.mount_point;
  std::optional<std::size_t> limit;
  // Walks from the group's directory up to the mount point, reading a limit at each level, so a
  // tighter quota on an ancestor still counts. A level whose files are missing adds nothing.
  for (;;) {
    while (dir.size() > top.size() && dir.back() == '/') dir.pop_back();
    if (hierarchy.v2) {
      if (auto text = read_file(dir + "/cpu.max")) limit = tighter(limit, quota_from_cpu_max(*text));
    } else {
      auto quota = read_file(dir + "/cpu.cfs_quota_us");
      auto period = read_file(dir + "/cpu.cfs_period_us");
      if (quota && period) limit = tighter(limit, quota_from_cfs(*quota, *period));
    }
    std::size_t slash = dir.rfind('/');
    // Stops after reading the mount point itself. Cutting at max(slash, top) makes the last step
    // land exactly on top: "/sys/fs/cgroup/a/b" becomes "/sys/fs/cgroup/a", then "/sys/fs/cgroup",
    // then the loop returns.
    if (dir.size() <= top.size() || slash == std::string::npos) return limit;
    dir.erase(std::max(slash, top.size()));
  }
}

}  // namespace

std::optional<std::size_t> quota_from_cpu_max(std::string_view text) {
  std::vector<std::string_view> fields = split(trim(text), ' ');
  // "max 100000" is unlimited; anything other than two fields is of the wrong shape.
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  return ceil_ratio(parse_int(fields[0]), parse_int(fields[1]));
}

std::optional<std::size_t> quota_from_cfs(std::string_view quota, std::string_view period) {
  return ceil_ratio(parse_int(quota), parse_int(period));
}

std::optional<std::size_t> cgroup_cpu_quota(const std::string& root) {
  auto groups = read_file(root + "/proc/self/cgroup");
  auto mounts = read_file(root + "/proc/self/mountinfo");
  if (!groups || !mounts) return std::nullopt;
  // mountinfo: "ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPER_OPTIONS"
  std::optional<Hierarchy> v2, v1_cpu;
  for (std::string_view line : split(*mounts, '\n')) {
    std::vector<std::string_view> fields = split(line, ' ');
    auto dash = std::find(fields.begin(), fields.end(), "-");
    // Needs the mount root and mount point before the dash, and file system type, source and super
    // options after it. Blank lines fail this test and are skipped.
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    Hierarchy hierarchy{std::string(fields[4]), std::string(fields[3]), dash[1] == "cgroup2"};
    // Only the first hierarchy of each kind is used.
    if (hierarchy.v2 && !v2) v2 = hierarchy;
    // In v1 the controllers appear among the super options, after the dash.
    if (dash[1] == "cgroup" && has_item(dash[3], "cpu") && !v1_cpu) v1_cpu = hierarchy;
  }
  // /proc/self/cgroup: "ID:CONTROLLERS:PATH"; v2's line is "0::PATH".
  std::optional<std::size_t> limit;
  for (std::string_view line : split(*groups, '\n')) {
    std::size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view group = line.substr(second + 1);
    // The v2 line has ID 0 and an empty controller list.
    if (controllers.empty() && line.substr(0, first) == "0" && v2)
      limit = tighter(limit, quota_along(root, *v2, group));
    else if (has_item(controllers, "cpu") && v1_cpu)
      limit = tighter(limit, quota_along(root, *v1_cpu, group));
  }
  return limit;
}

std::size_t usable_processors() {
  std::size_t count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity call fails, count stays 0 and the fallback below applies.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<std::size_t>(CPU_COUNT(&set));
  // hardware_concurrency may also return 0; the final max covers that.
  if (count == 0) count = std::thread::hardware_concurrency();
  if (std::optional<std::size_t> quota = cgroup_cpu_quota("")) count = std::min(count, *quota);
  return std::max<std::size_t>(count, 1);
}

}  // namespace tessark
