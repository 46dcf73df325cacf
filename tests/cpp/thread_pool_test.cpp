// The worker pool: order, coverage, failures coming back as values, size setting, fork().
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "validator/thread_pool.hpp"

namespace tessark {
namespace {

// Each case gives pool_size_from_setting a setting text and a processor count. Surrounding
// whitespace is accepted, and so are CR, VT and FF. A zero, negative, empty or non-integer text
// falls back to the processor count, and the result is held between one and kMaxPoolThreads, so
// even a value too large for any integer type gives kMaxPoolThreads.
TEST(ThreadPool, SizeSetting) {
  struct Case {
    std::optional<std::string_view> setting;
    std::size_t processors;
    std::size_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 6, 6},
      {std::nullopt, 0, 1},                 // an unknown processor count still gives one thread
      {std::nullopt, 100000, kMaxPoolThreads},
      {"3", 8, 3},
      {" 2\t", 8, 2},
      {"4\n", 8, 4},                         // as written by `echo` into an env file
      {"\r\n\v\f 5 \n", 8, 5},
      {"1", 8, 1},
      {"0", 8, 8},                          // not a usable size: the processor count
      {"-2", 8, 8},
      {"", 8, 8},
      {"four", 8, 8},
      {"3x", 8, 8},
      {"2.5", 8, 8},
      {"100000", 8, kMaxPoolThreads},
      {"99999999999999999999999", 8, kMaxPoolThreads},
  };
  // The streamed text names the failing case, and an unset one prints "(unset)".
  for (const Case& c : cases)
    EXPECT_EQ(pool_size_from_setting(c.setting, c.processors), c.expected)
        << (c.setting ? *c.setting : "(unset)");
}

TEST(ThreadPool, MapKeepsInputOrderForEverySize) {
  // Zero and one test the empty and single-task edges, kInlineBatchSize minus one and
  // kInlineBatchSize sit on that constant's boundary, and the larger counts run through the pool.
  for (std::size_t count : std::vector<std::size_t>{0, 1, kInlineBatchSize - 1, kInlineBatchSize, 1000, 100003}) {
    MapResult<std::size_t> result =
        parallel_map<std::size_t>(count, [](std::size_t i) { return i * 7 + 1; });
    ASSERT_FALSE(result.failure);
    ASSERT_EQ(result.values.size(), count);
    // Each slot must hold i * 7 + 1, so index 3 must hold 22, and a result written to the wrong
    // slot shows up as a mismatch.
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(result.values[i], i * 7 + 1) << i;
  }
}

TEST(ThreadPool, EveryIndexRunsExactlyOnce) {
  std::vector<std::atomic<int>> seen(50000);
  MapResult<int> result = parallel_map<int>(seen.size(), [&](std::size_t i) {
    // fetch_add returns the old count, so a first run returns 1, and a second run of the same
    // index would leave 2 in seen[i].
    return seen[i].fetch_add(1) + 1;
  });
  ASSERT_FALSE(result.failure);
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
}

TEST(ThreadPool, ExceptionComesBackAsFailure) {
  for (std::size_t count : std::vector<std::size_t>{5, 10000}) {
    MapResult<int> result = parallel_map<int>(count, [](std::size_t i) -> int {
      // Only index 3 throws, so the failure must come back as an exception pointer for both the
      // small and the large batch.
      if (i == 3) throw std::runtime_error("task 3 failed");
      return 0;
    });
    ASSERT_TRUE(result.failure) << count;
    try {
      // Rethrowing shows that the stored exception keeps its type and its message.
      std::rethrow_exception(result.failure);
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "task 3 failed");
    }
  }
  // The pool still works afterwards.
  MapResult<int> after = parallel_map<int>(1000, [](std::size_t) { return 1; });
  ASSERT_FALSE(after.failure);
  EXPECT_EQ(std::accumulate(after.values.begin(), after.values.end(), 0), 1000);
}

TEST(ThreadPool, BatchesFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // Four threads each run twenty batches at the same time, and each adds its own t, so a value
    // from another thread's batch counts as wrong.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        MapResult<std::size_t> r =
            parallel_map<std::size_t>(2000, [t](std::size_t i) { return i + t; });
        for (std::size_t i = 0; i < r.values.size(); ++i)
          if (r.failure || r.values[i] != i + t) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A child forked after the parent's pool started has none of its workers; its batch must still
// complete (the child builds a pool of its own).
TEST(ThreadPool, BatchInForkedChild) {
  // Running a batch first makes the parent start its pool before the fork.
  ASSERT_FALSE(parallel_map<int>(1000, [](std::size_t) { return 1; }).failure);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    MapResult<std::size_t> r = parallel_map<std::size_t>(5000, [](std::size_t i) { return i; });
    bool ok = !r.failure && r.values.size() == 5000 && r.values[4999] == 4999;
    // _exit ends the child without running the test framework's teardown copied from the parent,
    // and the exit status carries the result.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A stop request ends a long batch early, the batch reports it, and the pool still works.
TEST(ThreadPool, StopCheckEndsABatchEarly) {
  // Watch counts how often the stop callback is polled and reads the number of finished tasks
  // through its pointer.
  struct Watch {
    std::atomic<std::size_t>* done;
    int polls = 0;
  };
  for (std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
    set_pool_threads(threads);
    std::atomic<std::size_t> done{0};
    Watch watch{&done};
    // The capture-less lambda becomes a plain function that gets its state through raw, and it
    // asks for a stop once any task has finished.
    StopCheck stop{&watch, [](void* raw) {
                     auto* w = static_cast<Watch*>(raw);
                     ++w->polls;
                     return w->done->load() > 0;
                   }};
    // At 100 µs a task, a million tasks would run long, so fewer than 100000 finished tasks shows
    // that the batch stopped early.
    const std::size_t count = 1000000;
    MapResult<int> result = parallel_map<int>(count, [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      ++done;
      return 1;
    }, stop);
    EXPECT_TRUE(result.stopped) << threads;
    EXPECT_FALSE(result.failure);
    EXPECT_GE(watch.polls, 1);
    EXPECT_LT(done.load(), count / 10) << threads;  // far from the whole batch
    // The same check, which would now answer true, is passed again, and the test expects all 1000
    // tasks to finish unstopped.
    MapResult<int> after = parallel_map<int>(1000, [](std::size_t) { return 1; }, stop);
    EXPECT_FALSE(after.stopped);
    EXPECT_EQ(std::accumulate(after.values.begin(), after.values.end(), 0), 1000);
  }
  // Resetting to the default keeps later tests from inheriting the last size set here.
  set_pool_threads(std::nullopt);
}

TEST(ThreadPool, SizeSetAtRunTime) {
  set_pool_threads(3);
  EXPECT_EQ(pool_thread_count(), 3u);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  MapResult<int> result = parallel_map<int>(20000, [&](std::size_t) {
    std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
    return 1;
  });
  EXPECT_FALSE(result.failure);
  // Fewer ids than three are allowed, but never more than the size set.
  EXPECT_LE(seen.size(), 3u);
  // The sizes go down, then up, then down, so the pool must both shrink and grow between batches.
  for (std::size_t threads : {std::size_t{1}, std::size_t{4}, std::size_t{2}}) {
    set_pool_threads(threads);
    EXPECT_EQ(pool_thread_count(), threads);
    MapResult<std::size_t> r = parallel_map<std::size_t>(5000, [](std::size_t i) { return i; });
    ASSERT_FALSE(r.failure);
    EXPECT_EQ(r.values[4999], 4999u);
  }
  // A size of zero is raised to one thread, and a size above the maximum is lowered to
  // kMaxPoolThreads.
  set_pool_threads(0);
  EXPECT_EQ(pool_thread_count(), 1u);
  set_pool_threads(kMaxPoolThreads + 5);  // no batch runs, so no worker starts
  EXPECT_EQ(pool_thread_count(), kMaxPoolThreads);
  set_pool_threads(std::nullopt);
  EXPECT_EQ(pool_thread_count(), default_pool_threads());
}

}  // namespace
}  // namespace tessark
