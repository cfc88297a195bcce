#pragma once
// Executable memory: pages mapped read-write, filled, then switched to read+execute.
// A region is never writable and executable at once.
#include <cstddef>

namespace plat {

// Maps size bytes (rounded up to whole pages) read-write; null on failure.
void* exec_alloc(size_t size);
// Switches the region to read+execute (false on failure).
bool exec_seal(void* p, size_t size);
// Switches the region back to read-write (false on failure).
bool exec_unseal(void* p, size_t size);
// Code space mapped twice over the same memory: written through one mapping (read-write),
// run through the other (read+execute), so code is added beside running code without
// changing any page's access. Memory is taken only where written.
struct DualMapping {
  unsigned char* write = nullptr;
  unsigned char* exec = nullptr;
  size_t size = 0;
};
// False when the system has no anonymous shared file or address space for it.
bool exec_dual(size_t size, DualMapping& out);
void exec_dual_free(DualMapping& m);
// Unmaps a region made by exec_alloc.
void exec_free(void* p, size_t size);
// The page size the sizes are rounded to.
size_t exec_page_size();

}  // namespace plat
