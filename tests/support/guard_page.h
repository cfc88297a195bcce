#pragma once
// A block of bytes that ends exactly where an inaccessible page begins, so that reading even
// one byte past it faults at once in any build (no sanitizer needed).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace test_support {

class GuardedBytes {
 public:
  explicit GuardedBytes(size_t n) : n_(n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    body_ = (n + page - 1) / page * page;
    void* m = mmap(nullptr, body_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_ + body_, page, PROT_NONE) != 0) {
      munmap(map_, body_ + page);
      map_ = nullptr;
      return;
    }
    std::memset(map_, 0, body_);
    page_ = page;
  }
  ~GuardedBytes() {
    if (map_) munmap(map_, body_ + page_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // Null when the mapping failed.
  uint8_t* data() const { return map_ ? map_ + body_ - n_ : nullptr; }
  size_t size() const { return n_; }

 private:
  size_t n_, body_ = 0, page_ = 0;
  uint8_t* map_ = nullptr;
};

}  // namespace test_support
