// The processor count a pool starts with: cgroup CPU quotas read from fake /proc and cgroup trees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "validator/cpu_limit.hpp"

namespace tessark {
namespace {

namespace fs = std::filesystem;

TEST(CpuLimit, QuotaTexts) {
  EXPECT_EQ(quota_from_cpu_max("200000 100000\n"), 2u);
  EXPECT_EQ(quota_from_cpu_max("150000 100000"), 2u);  // 1.5 CPUs keep 2 threads busy
  EXPECT_EQ(quota_from_cpu_max("50000 100000"), 1u);
  EXPECT_EQ(quota_from_cpu_max("max 100000\n"), std::nullopt);
  EXPECT_EQ(quota_from_cpu_max(""), std::nullopt);
  EXPECT_EQ(quota_from_cpu_max("0 100000"), std::nullopt);
  EXPECT_EQ(quota_from_cfs("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(quota_from_cfs("400000\n", "100000\n"), 4u);
  EXPECT_EQ(quota_from_cfs("x", "100000"), std::nullopt);
}

// A directory tree standing in for "/", removed at the end of the test.
class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tessark-cgroup-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const std::string& path, const std::string& text) {
    fs::path file = root_ / path.substr(1);
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::optional<std::size_t> quota() { return cgroup_cpu_quota(root_.string()); }
  fs::path root_;
};

TEST_F(CgroupTree, V2QuotaIsTheTightestAlongThePath) {
  write("/proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n");
  write("/proc/self/cgroup", "0::/app/worker\n");
  write("/sys/fs/cgroup/app/worker/cpu.max", "max 100000\n");
  write("/sys/fs/cgroup/app/cpu.max", "300000 100000\n");
  EXPECT_EQ(quota(), 3u);
  write("/sys/fs/cgroup/app/worker/cpu.max", "100000 100000\n");
  EXPECT_EQ(quota(), 1u);
}

TEST_F(CgroupTree, V1QuotaOnTheCpuController) {
  write("/proc/self/mountinfo",
        "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
        "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw shared:5 - cgroup cgroup rw,cpu,cpuacct\n"
        "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n");
  write("/proc/self/cgroup", "4:memory:/job\n2:cpu,cpuacct:/job\n0::/\n");
  write("/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n");
  write("/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n");
  write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(quota(), 3u);
}

TEST_F(CgroupTree, ContainerMountShowsItsOwnGroupAtTheMountPoint) {
  // Without a cgroup namespace the group path names the host's directory, which is what the
  // container sees mounted at /sys/fs/cgroup.
  write("/proc/self/mountinfo", "30 23 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n");
  write("/proc/self/cgroup", "0::/docker/abc\n");
  write("/sys/fs/cgroup/cpu.max", "200000 100000\n");
  EXPECT_EQ(quota(), 2u);
}

TEST_F(CgroupTree, NoQuotaWithoutFilesOrLimits) {
  EXPECT_EQ(quota(), std::nullopt);  // nothing readable at all
  write("/proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
  write("/proc/self/cgroup", "0::/\n");
  EXPECT_EQ(quota(), std::nullopt);  // the root group has no cpu.max
  write("/sys/fs/cgroup/cpu.max", "max 100000\n");
  EXPECT_EQ(quota(), std::nullopt);
}

TEST(CpuLimit, UsableProcessorsIsAtLeastOne) { EXPECT_GE(usable_processors(), 1u); }

}  // namespace
}  // namespace tessark
