// Arena blocks and the per-thread cache of freed standard blocks.
#include "parser/arena.hpp"

#include <cstdlib>
#include <memory>

namespace tessark {

namespace {

// Freed standard blocks kept per thread: enough for the few trees a thread holds at once.
constexpr unsigned kCachedBlocks = 8;

constexpr std::size_t kHeader =
    (sizeof(void*) + sizeof(std::size_t) + alignof(std::max_align_t) - 1) &
    ~(alignof(std::max_align_t) - 1);

// Plain data, so it may be read at any point of the thread's exit; `closed` is set once the
// thread's cache has been emptied for good (blocks freed later go straight to the heap).
struct BlockCache {
  void* head;
  unsigned count;
  bool closed;
};
thread_local BlockCache cache{nullptr, 0, false};

void* next_of(void* block) { return *static_cast<void**>(block); }

// Frees the cached blocks when the thread ends.
struct CacheCloser {
  ~CacheCloser() {
    cache.closed = true;
    while (cache.head != nullptr) {
      void* next = next_of(cache.head);
      std::free(cache.head);
      cache.head = next;
    }
    cache.count = 0;
  }
};

void* take_block(std::size_t size) {
  if (size == Arena::kBlockSize && cache.head != nullptr) {
    void* block = cache.head;
    cache.head = next_of(block);
    --cache.count;
    return block;
  }
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void give_back_block(void* block, std::size_t size) {
  if (size == Arena::kBlockSize && !cache.closed && cache.count < kCachedBlocks) {
    static thread_local CacheCloser closer;  // registered with the thread's first cached block
    (void)closer;
    *static_cast<void**>(block) = cache.head;
    cache.head = block;
    ++cache.count;
    return;
  }
  std::free(block);
}

// Allocates the shared count (with the arena in it) of Arena::make_shared at the start of a
// standard block, which it reports through `home`; the count gives the block back when it goes.
template <typename T>
struct HomeAllocator {
  using value_type = T;
  explicit HomeAllocator(void** home_block) : home(home_block) {}
  template <typename U>
  HomeAllocator(const HomeAllocator<U>& other) : home(other.home) {}

  static bool fits(std::size_t n) { return n <= Arena::kHomeRoom / sizeof(T); }
  T* allocate(std::size_t n) {
    if (!fits(n)) return std::allocator<T>().allocate(n);
    void* block = take_block(Arena::kBlockSize);
    *home = block;
    return reinterpret_cast<T*>(static_cast<char*>(block) + kHeader);
  }
  void deallocate(T* at, std::size_t n) {
    if (!fits(n)) return std::allocator<T>().deallocate(at, n);
    give_back_block(reinterpret_cast<char*>(at) - kHeader, Arena::kBlockSize);
  }
  template <typename U>
  bool operator==(const HomeAllocator<U>&) const { return true; }

  void** home;
};

}  // namespace

Arena::Arena(void* const* home) {
  if (*home == nullptr) return;
  cursor_ = static_cast<char*>(*home) + kHeader + kHomeRoom;
  room_ = kBlockSize - kHeader - kHomeRoom;
}

std::shared_ptr<Arena> Arena::make_shared() {
  void* home = nullptr;
  return std::allocate_shared<Arena>(HomeAllocator<Arena>(&home), &home);
}

Arena::~Arena() {
  while (blocks_ != nullptr) {
    Block* next = blocks_->next;
    give_back_block(blocks_, blocks_->size);
    blocks_ = next;
  }
}

void* Arena::allocate_in_new_block(std::size_t size, std::size_t align) {
  // Standard blocks, which the cache can give, unless the request needs a larger one.
  std::size_t want = kBlockSize;
  if (size + align > want - kHeader) want = kHeader + size + align;
  auto* block = static_cast<Block*>(take_block(want));
  block->next = blocks_;
  block->size = want;
  blocks_ = block;
  cursor_ = reinterpret_cast<char*>(block) + kHeader;
  used_ = 0;
  room_ = want - kHeader;
  return allocate(size, align);
}

Arena::Scope::Scope(Arena& arena) : previous_(current_) { current_ = &arena; }

Arena::Scope::~Scope() { current_ = previous_; }

}  // namespace tessark
