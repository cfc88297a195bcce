// What both compilers' batches share: the region and the names in it.
#include "rec/compiler.h"

#include "plat/exec_memory.h"

namespace rec {

RegionBatch::~RegionBatch() {
  if (owned && base) plat::exec_free(base, size);
}

void* RegionBatch::lookup(const char* name) {
  for (auto& s : symbols)
    if (s.first == name) return s.second;
  return nullptr;
}

}  // namespace rec
