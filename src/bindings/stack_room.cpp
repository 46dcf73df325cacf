// Stack bounds of the calling thread and the helper thread of bindings/stack_room.hpp.
#include "bindings/stack_room.hpp"

#include <pthread.h>

#include <cstdint>
#include <new>

#include "thread_exceptions.hpp"

namespace tessark::py {
namespace {

// The lowest usable address of the calling thread's stack (stacks grow down), found once per
// thread; 0 when the system does not say, and then the stack is taken to have room.
std::uintptr_t stack_low_end() noexcept {
  thread_local std::uintptr_t low_end = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* address = nullptr;
    std::size_t size = 0;
    const int status = pthread_attr_getstack(&attr, &address, &size);
    std::size_t guard = 0;
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    if (status != 0) return std::uintptr_t{0};
    return reinterpret_cast<std::uintptr_t>(address) + guard;
  }();
  return low_end;
}

struct HelperCall {
  void (*run)(void*);
  void* context;
  std::exception_ptr failure;
};

void* helper_main(void* raw) {
  prepare_thread_for_exceptions();
  auto* call = static_cast<HelperCall*>(raw);
  try {
    call->run(call->context);
  } catch (...) {
    call->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool stack_room_left(std::size_t bytes) noexcept {
  const std::uintptr_t low = stack_low_end();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return low == 0 || (here > low && here - low >= bytes);
}

std::exception_ptr run_on_helper_thread(void (*run)(void*), void* context) noexcept {
  HelperCall call{run, context, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::make_exception_ptr(std::bad_alloc());
  pthread_attr_setstacksize(&attr, kHelperStackSize);
  pthread_t thread;
  const int status = pthread_create(&thread, &attr, helper_main, &call);
  pthread_attr_destroy(&attr);
  if (status != 0) return std::make_exception_ptr(std::bad_alloc());
  pthread_join(thread, nullptr);
  return call.failure;
}

}  // namespace tessark::py
