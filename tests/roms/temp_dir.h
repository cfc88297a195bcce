#pragma once
#include "support/temp_dir.h"

namespace roms_test {
using test_support::make_dirs;
using test_support::TempDir;
}  // namespace roms_test
