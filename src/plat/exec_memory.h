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
// Unmaps a region made by exec_alloc.
void exec_free(void* p, size_t size);
// The page size the sizes are rounded to.
size_t exec_page_size();

}  // namespace plat
