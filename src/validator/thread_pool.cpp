// The worker pool: one job at a time, claimed in chunks; see thread_pool.hpp.
#include "validator/thread_pool.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "validator/cpu_limit.hpp"

#include "thread_exceptions.hpp"

namespace tessark {
namespace {

// One batch in flight. Lives on the submitting thread's stack; workers reach it only between
// joining (under the pool mutex, while the pool still offers it) and leaving.
struct Job {
  Job(std::size_t count, std::size_t chunk, RangeTask task) : count(count), chunk(chunk), task(task) {}

  std::size_t count;
  std::size_t chunk;
  RangeTask task;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halted{false};  // a task failed or the caller stopped the batch
  bool stopped = false;             // written by the calling thread only
  std::mutex failure_mutex;
  std::exception_ptr failure;  // the first exception, guarded by failure_mutex

  // Asks `stop` (on the calling thread) and halts the batch when it says so.
  void poll(const StopCheck& stop) {
    if (stop.requested != nullptr && !halted.load(std::memory_order_relaxed) &&
        stop.requested(stop.context)) {
      stopped = true;
      halted.store(true, std::memory_order_relaxed);
    }
  }

  // Claims and runs chunks until none are left; never throws. The calling thread passes its
  // StopCheck, asked every kStopPollInterval between chunks.
  void work(const StopCheck* stop = nullptr) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next_poll = stop != nullptr ? Clock::now() + kStopPollInterval : Clock::time_point{};
    while (!halted.load(std::memory_order_relaxed)) {
      if (stop != nullptr && Clock::now() >= next_poll) {
        poll(*stop);
        next_poll = Clock::now() + kStopPollInterval;
        continue;
      }
      std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
      if (begin >= count) return;
      std::size_t end = std::min(count, begin + chunk);
      try {
        task.run(task.context, begin, end);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        halted.store(true, std::memory_order_relaxed);
      }
    }
  }

  PoolOutcome outcome() {
    std::lock_guard lock(failure_mutex);
    return {failure, stopped};
  }
};

class Pool {
 public:
  explicit Pool(std::size_t threads) : wanted_(threads) {}

  std::size_t threads() {
    std::lock_guard lock(mutex_);
    return wanted_;
  }

  // Takes effect for the next batch; surplus workers exit once idle.
  void resize(std::size_t threads) {
    {
      std::lock_guard lock(mutex_);
      wanted_ = threads;
    }
    wake_.notify_all();
  }

  PoolOutcome run(std::size_t count, RangeTask task, const StopCheck& stop) {
    const StopCheck* check = stop.requested != nullptr ? &stop : nullptr;
    std::size_t threads = this->threads();
    if (threads == 1 || count < kInlineBatchSize) {
      Job job{count, check != nullptr ? chunk_size(count, 1) : count, task};
      job.work(check);
      return job.outcome();
    }
    Job job{count, chunk_size(count, threads), task};
    std::lock_guard submit(submit_mutex_);
    {
      std::lock_guard lock(mutex_);
      start_workers();
      job_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    job.work(check);
    std::unique_lock lock(mutex_);
    job_ = nullptr;  // no worker joins from here on
    // Wait for the workers still inside the job, asking `stop` meanwhile (without the lock).
    while (!idle_.wait_for(lock, kStopPollInterval, [&] { return busy_ == 0; })) {
      lock.unlock();
      job.poll(stop);
      lock.lock();
    }
    return job.outcome();
  }

 private:
  static std::size_t chunk_size(std::size_t count, std::size_t threads) {
    // Several chunks per thread even out uneven query costs; small chunks cost an atomic add
    // and keep the caller's stop checks frequent.
    std::size_t chunk = count / (threads * 8);
    return std::clamp<std::size_t>(chunk, 1, 64);
  }

  // Starts workers until there are wanted_ - 1; called with mutex_ held. A worker that cannot
  // be started only makes the pool smaller: the caller always works.
  void start_workers() {
    if (live_ + 1 >= wanted_) return;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setstacksize(&attr, kWorkerStackSize);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    while (live_ + 1 < wanted_) {
      pthread_t thread;
      if (pthread_create(&thread, &attr, &Pool::worker_main, this) != 0) break;
      ++live_;
    }
    pthread_attr_destroy(&attr);
  }

  static void* worker_main(void* raw) {
    prepare_thread_for_exceptions();
    static_cast<Pool*>(raw)->worker_loop();
    return nullptr;
  }

  void worker_loop() {
    std::uint64_t seen = 0;
    for (;;) {
      Job* job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return live_ + 1 > wanted_ || (job_ != nullptr && generation_ != seen); });
        if (live_ + 1 > wanted_) {  // the pool was made smaller: this worker is surplus
          --live_;
          return;
        }
        seen = generation_;
        job = job_;
        ++busy_;
      }
      job->work();
      {
        std::lock_guard lock(mutex_);
        if (--busy_ == 0) idle_.notify_all();
      }
    }
  }

  std::mutex submit_mutex_;  // one batch at a time on the workers
  std::mutex mutex_;         // guards everything below
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::size_t wanted_;    // threads a batch runs on, the caller included
  std::size_t live_ = 0;  // workers started and not exited
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t busy_ = 0;  // workers inside job_->work()
};

// The process's pool. Never destroyed: workers may still wait on it while the process exits.
// A forked child finds the parent's pool under another pid and builds its own (the old object,
// whose workers did not survive the fork, is abandoned).
// The size set from the program survives fork(): the child's pool starts with it.
std::mutex pool_creation_mutex;
Pool* pool = nullptr;
pid_t pool_pid = 0;
std::optional<std::size_t> chosen_threads;  // set_pool_threads(), guarded by pool_creation_mutex

void lock_creation_before_fork() { pool_creation_mutex.lock(); }
void unlock_creation_after_fork() { pool_creation_mutex.unlock(); }

Pool& current_pool() {
  static const bool fork_handlers = [] {
    // Holding the creation mutex across fork() keeps it consistent in the child.
    pthread_atfork(lock_creation_before_fork, unlock_creation_after_fork,
                   unlock_creation_after_fork);
    return true;
  }();
  (void)fork_handlers;
  std::lock_guard lock(pool_creation_mutex);
  pid_t pid = getpid();
  if (pool == nullptr || pool_pid != pid) {
    pool = new Pool(chosen_threads ? *chosen_threads : default_pool_threads());
    pool_pid = pid;
  }
  return *pool;
}

}  // namespace

std::size_t pool_size_from_setting(std::optional<std::string_view> setting, std::size_t processors) {
  std::size_t fallback = std::clamp<std::size_t>(processors, 1, kMaxPoolThreads);
  if (!setting) return fallback;
  std::string_view text = *setting;
  constexpr std::string_view kWhitespace = " \t\n\r\v\f";
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(kWhitespace)));
  text.remove_suffix(text.size() - (text.find_last_not_of(kWhitespace) + 1));
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
    return fallback;
  if (error == std::errc::result_out_of_range) return kMaxPoolThreads;
  if (value == 0) return fallback;
  return static_cast<std::size_t>(std::min<std::uint64_t>(value, kMaxPoolThreads));
}

std::size_t default_pool_threads() {
  const char* setting = std::getenv("TESSARK_NUM_THREADS");
  return pool_size_from_setting(setting ? std::optional<std::string_view>(setting) : std::nullopt,
                                usable_processors());
}

void set_pool_threads(std::optional<std::size_t> threads) {
  Pool& target = current_pool();
  std::size_t size = default_pool_threads();
  {
    std::lock_guard lock(pool_creation_mutex);
    if (threads) chosen_threads = std::clamp<std::size_t>(*threads, 1, kMaxPoolThreads);
    else chosen_threads.reset();
    if (chosen_threads) size = *chosen_threads;
  }
  target.resize(size);
}

PoolOutcome run_on_pool(std::size_t count, RangeTask task, StopCheck stop) {
  if (count == 0) return {};
  try {
    return current_pool().run(count, task, stop);
  } catch (...) {
    // Starting the pool itself failed (out of memory, a system error from a mutex).
    return {std::current_exception(), false};
  }
}

std::size_t pool_thread_count() { return current_pool().threads(); }

}  // namespace tessark
