// The memory of one query's syntax tree: nodes are placed one after another in large blocks and
// all freed together when the arena goes, instead of one allocation and one free per node.
// Only trivially destructible objects go into an arena: nothing is destroyed one by one, so
// freeing a tree of any depth is freeing its few blocks. Blocks of the standard size are kept
// for reuse in a small cache of the thread that frees them, so a query costs no heap
// allocation of its own in steady state.
//
// An arena is not thread-safe while it is being filled; once built, what it holds is only read
// and may be read from any thread. The builder fills the arena made current on its thread by an
// `Arena::Scope`.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tessark {

class Arena {
 public:
  Arena() = default;
  // The arena `Arena::make_shared` places in the standard block `*home` (null: none), whose
  // part past the shared count and the arena becomes the first block to fill.
  explicit Arena(void* const* home);
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // `size` bytes aligned to `align` (at most alignof(std::max_align_t)); throws std::bad_alloc.
  void* allocate(std::size_t size, std::size_t align) {
    const std::size_t pad = (align - (used_ & (align - 1))) & (align - 1);
    if (pad + size > room_ - used_) return allocate_in_new_block(size, align);
    void* at = cursor_ + used_ + pad;
    used_ += pad + size;
    return at;
  }

  // A new shared arena that lives, with its shared count, at the start of its own first block:
  // making one takes no heap allocation while the thread's cache has a block.
  static std::shared_ptr<Arena> make_shared();

  // A `T` made from `args` in the arena; its memory goes with the arena.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    return ::new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // A copy of `text` in the arena.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    char* at = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

  // The arena the builder fills on this thread, or null.
  static Arena* current() { return current_; }

  // Makes `arena` the current one of this thread for the scope's lifetime.
  class Scope {
   public:
    explicit Scope(Arena& arena);
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope();

   private:
    Arena* previous_;
  };

  // Standard block size (header included); larger requests get a block of their own.
  static constexpr std::size_t kBlockSize = 8192;
  // Room at the start of a make_shared arena's first block for the shared count and the arena.
  static constexpr std::size_t kHomeRoom = 256;

 private:
  struct Block {
    Block* next;
    std::size_t size;  // bytes, header included
  };

  void* allocate_in_new_block(std::size_t size, std::size_t align);

  // Read at every node the builder places. The build uses TLS descriptors where the compiler
  // has them (meson.build), which make this a load once the module's thread-local block is in
  // place, without claiming the static TLS room that a module loaded by dlopen may not get.
  static inline thread_local Arena* current_ = nullptr;

  Block* blocks_ = nullptr;       // newest first; the block the arena lives in is not listed
  char* cursor_ = nullptr;        // start of the newest block's free part
  std::size_t used_ = 0;          // bytes used from cursor_
  std::size_t room_ = 0;          // bytes available from cursor_
};

}  // namespace tessark
