// Room on the machine stack for the core's deepest recursion, whatever stack the calling Python
// thread was given (threading.stack_size accepts 32 KiB).
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

namespace tessark::py {

// Stack the core may use for one query at the deepest nesting it accepts (the grammar's nesting
// bound, then the builder's and the validator's walks), with a margin: the deepest form, query
// bodies nested in EXISTS { ... }, takes about 440 KiB in release builds. Sanitizer builds
// take about three times that.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARK_SANITIZED_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARK_SANITIZED_STACK 1
#endif
#endif
#ifdef TESSARK_SANITIZED_STACK
inline constexpr std::size_t kCoreStackNeed = std::size_t{4} << 20;  // 4 MiB
#else
inline constexpr std::size_t kCoreStackNeed = std::size_t{1} << 20;  // 1 MiB
#endif
// Stack of the helper thread that runs the work when the caller lacks that room.
inline constexpr std::size_t kHelperStackSize = std::size_t{8} << 20;  // 8 MiB

// True when the calling thread's stack has at least `bytes` left below the current frame.
bool stack_room_left(std::size_t bytes) noexcept;

// Runs `run(context)` on a new thread with kHelperStackSize of stack and waits for it; the
// exception it ended with, if any, is returned. A thread that cannot be started gives
// std::bad_alloc.
std::exception_ptr run_on_helper_thread(void (*run)(void*), void* context) noexcept;

// fn() on the calling thread when it has kCoreStackNeed of stack left, else on a helper thread
// (the caller waits; fn must not touch Python objects then). Exceptions reach the caller.
template <typename Fn>
auto with_core_stack(Fn&& fn) -> decltype(fn()) {
  if (stack_room_left(kCoreStackNeed)) return fn();
  using R = decltype(fn());
  struct Context {
    Fn* fn;
    std::optional<R> result;
  } context{&fn, std::nullopt};
  std::exception_ptr failure = run_on_helper_thread(
      [](void* raw) {
        auto* c = static_cast<Context*>(raw);
        c->result.emplace((*c->fn)());
      },
      &context);
  if (failure) std::rethrow_exception(failure);
  return std::move(*context.result);
}

}  // namespace tessark::py
