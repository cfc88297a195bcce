/*
 * Supplies memory for generated code through mmap in two ways. A region from exec_alloc is filled
 * while read-write and then flipped by exec_seal and exec_unseal; exec_dual instead gives two
 * views of one memfd, so nothing has to be flipped.
 */
#include "plat/exec_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace plat {

size_t exec_page_size() {
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return page;
}

static size_t round_up(size_t n) {
  size_t pg = exec_page_size();
  // With 4096-byte pages, 1 becomes 4096, 4097 becomes 8192 and 0 stays 0.
  return (n + pg - 1) / pg * pg;
}

void* exec_alloc(size_t size) {
  if (!size) return nullptr;
  void* p = mmap(nullptr, round_up(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool exec_dual(size_t size, DualMapping& out) {
  size = round_up(size);
  int fd = memfd_create("code", MFD_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, off_t(size)) == 0;
  void* w = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0) : MAP_FAILED;
  void* x =
      w != MAP_FAILED ? mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED | MAP_NORESERVE, fd, 0) : MAP_FAILED;
  // The mappings keep the memory alive by themselves, so the descriptor is closed on success and
  // failure alike.
  close(fd);
  if (x == MAP_FAILED) {
    if (w != MAP_FAILED) munmap(w, size);
    return false;
  }
  out = DualMapping{static_cast<unsigned char*>(w), static_cast<unsigned char*>(x), size};
  return true;
}

void exec_dual_free(DualMapping& m) {
  if (m.write) munmap(m.write, m.size);
  if (m.exec) munmap(m.exec, m.size);
  // Cleared pointers make a second call do nothing.
  m = DualMapping{};
}

bool exec_seal(void* p, size_t size) { return mprotect(p, round_up(size), PROT_READ | PROT_EXEC) == 0; }

bool exec_unseal(void* p, size_t size) { return mprotect(p, round_up(size), PROT_READ | PROT_WRITE) == 0; }

void exec_free(void* p, size_t size) {
  if (p) munmap(p, round_up(size));
}

}  // namespace plat
