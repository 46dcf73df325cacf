// Per-thread readiness for C++ exceptions.
#pragma once

#include <cxxabi.h>

namespace tessark {

// Makes sure the calling thread has the C++ runtime's per-thread exception state. The runtime
// allocates it on the thread's first throw, and when that allocation fails (memory exhausted,
// the usual moment for a first throw) the C library aborts the process. Called when a pool
// worker starts and on every entry from Python, so that exhaustion later is an ordinary
// std::bad_alloc. Cheap once the state exists.
inline void prepare_thread_for_exceptions() noexcept {
  abi::__cxa_eh_globals* globals = abi::__cxa_get_globals();
  asm volatile("" : : "r"(globals) : "memory");  // keep the call: the function is declared const
}

}  // namespace tessark
